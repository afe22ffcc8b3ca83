#pragma once
#include <string>

#include "dlna/renderer_transport.h"

// What a renderer action came to: ok, or why not in the interface's words
// ("The TV refused the stream (SOAP 701)", "The TV did not answer", "The TV
// is not known"). The log gets the detail.
struct RendererActionResult {
  bool ok = false;
  std::string reason;
};

// What the engine's outputs ask of DLNA for their TVs: told to play an
// output's stream, told to stop, and what the TVs do on their own. Dlna
// implements it; the engine's tests stand in for it.
class TvControl {
 public:
  virtual ~TvControl() = default;
  // Makes the renderer RENDERERID play the live stream of OUTPUT (1 or 2);
  // answers once the renderer answered Play (or did not).
  virtual RendererActionResult play(int output, const std::string& rendererId) = 0;
  virtual RendererActionResult stop(const std::string& rendererId) = 0;
  // Waits, at most MILLISECONDS, until the readers of the ended streams went.
  virtual void waitForLiveStreamsToEnd(int milliseconds) = 0;
  virtual void setTransportChangeListener(TransportChangeListener listener) = 0;
  // The DLNA state shown in the status document.
  virtual void setStateText(const std::string& text) = 0;
};
