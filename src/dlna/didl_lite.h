#pragma once
#include <string>

// The stream address renderers are told to play.
std::string liveStreamUrl(const std::string& address, int port);

// The DIDL-Lite description of the live stream for a renderer whose device
// type has DIDLVARIANT: "managed04r0" and "managed04" give the managed
// template (restricted "0" and "1"), anything else the plain one. The
// protocolInfo and URL go in as they are. The document is never cut.
std::string liveStreamDidl(const std::string& didlVariant, const std::string& protocolInfo,
                           const std::string& url);
