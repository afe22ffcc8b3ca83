#pragma once
#include <optional>
#include <string>
#include <string_view>

// The AVTransport TransportState of instance 0 in a LastChange event text
// ("<Event ...><InstanceID val="0"><TransportState val="PLAYING"/>..."), or
// nothing when the event does not carry one (a change of other variables
// only) or cannot be read.
std::optional<std::string> lastChangeTransportState(std::string_view eventText);

// Whether TEXT can be a TransportState value: 1 to 32 upper-case letters and
// underscores ("PLAYING", "PAUSED_PLAYBACK", vendor states alike). Values
// from the network that do not look like one are not kept.
bool plausibleTransportState(std::string_view text);
