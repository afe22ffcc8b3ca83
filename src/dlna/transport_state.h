#pragma once
#include <cstdint>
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

// Whether a renderer Morvext streams to has gone without saying so (killed,
// unplugged, off the network): its stream connection is gone and it answers
// no GetTransportInfo. A renderer that closed its connection and still
// answers has not gone (stopped with its remote, say). Fed by the watch on
// the UPnP thread with the times of its clock; it reads no clock itself.
class RendererGoneRule {
 public:
  // How often a renderer without a connection is asked, and how long an
  // answer may take: a renderer gone is shown so within 10 s.
  static constexpr int64_t kAskEveryMs = 2000;
  static constexpr int64_t kAnswerWaitMs = 4000;

  // A look at the stream connection (every second). True: ask the renderer
  // now, and call asked.
  bool check(int64_t nowMs, bool streamOpen);
  void asked(int64_t nowMs);
  // Any answer from the renderer (a SOAP fault or an event too).
  void answered();
  // The question failed without an answer (connection refused or reset).
  void unreachable();
  bool gone(int64_t nowMs) const;

 private:
  bool streamOpen_ = true;
  int64_t waitingSinceMs_ = -1;  // the question not answered yet
  int64_t lastAskMs_ = -1;
  bool unreachable_ = false;
};
