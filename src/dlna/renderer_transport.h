#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What the renderers Morvext plays on say about their own transport: the
// AVTransport TransportState from their LastChange events or, where no
// events come, from GetTransportInfo asked every 2 s. So a TV stopped with
// its own remote shows as stopped.
struct RendererTransport {
  std::string uuid;
  int output = -1;               // the output it was told to play; -1: none (stopped)
  std::string state;             // "PLAYING", "STOPPED", ...; empty until known
  bool fromEvents = false;       // false: polled, or not known yet
  bool playedSincePlay = false;  // PLAYING reported since Morvext last sent Play
  int64_t msSincePlay = -1;      // since Morvext last sent Play; -1: never
  std::string refusal;           // a SetAVTransportURI or Play the renderer refused since
  int refusalCode = 0;           // its UPnP error code (701, ...); 0: none or not known
  // Why its last play failed, in the interface's words ("The TV did not
  // answer"); empty when it did not.
  std::string failure;
  // Its stream connection is gone and it answers no GetTransportInfo.
  bool gone = false;
};

// Called on the UPnP thread whenever a watched renderer's TransportState
// changes (its events or a poll's answer), with its UUID and the new state.
// The switcher registers it (a TV paused with its own remote); DLNA does not
// know what follows. A renderer is watched from the first play Morvext sends
// it until it leaves the network or DLNA stops.
using TransportChangeListener =
    std::function<void(const std::string& uuid, const std::string& state)>;
