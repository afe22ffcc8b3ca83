#pragma once
#include <string>
#include <string_view>

// The live stream of each TV output has its own address: output 1 at
// "/0/MorvextLiveStream.mp4", output 2 at "/1/MorvextLiveStream.mp4".
constexpr int kFirstTvOutput = 1;
constexpr int kLastTvOutput = 2;
std::string liveStreamPath(int output);
// The output a request path reads: 2 for a path in "/1/", 1 for any other
// (renderers that rewrite the address still get the first TV's stream).
int liveStreamOutputOfPath(std::string_view path);

// The stream address renderers are told to play for OUTPUT.
std::string liveStreamUrl(const std::string& address, int port, int output);

// The DIDL-Lite description of OUTPUT's live stream for a renderer whose
// device type has DIDLVARIANT: "managed04r0" and "managed04" give the
// managed template (restricted "0" and "1"), anything else the plain one.
// The protocolInfo and URL go in as they are. The document is never cut.
std::string liveStreamDidl(const std::string& didlVariant, const std::string& protocolInfo,
                           const std::string& url, int output);
