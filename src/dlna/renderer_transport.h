#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the renderers Morvext plays on say about their own transport: the
// AVTransport TransportState from their LastChange events or, where no
// events come, from GetTransportInfo asked every 2 s. So a TV stopped with
// its own remote shows as stopped.
struct RendererTransport {
  std::string uuid;
  std::string state;             // "PLAYING", "STOPPED", ...; empty until known
  bool fromEvents = false;       // false: polled, or not known yet
  bool playedSincePlay = false;  // PLAYING reported since Morvext last sent Play
  int64_t msSincePlay = -1;      // since Morvext last sent Play; -1: never
  std::string refusal;           // a SetAVTransportURI or Play the renderer refused since
};

// The renderers watched now (any thread). A renderer is watched from the
// first play Morvext sends it until it leaves the network or DLNA stops.
std::vector<RendererTransport> rendererTransports();
