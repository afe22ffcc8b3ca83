#pragma once
#include <functional>
#include <string>

// UPnP start-up, renderer discovery and configuration. The UPnP stack runs on
// a thread of its own; these calls may come from any thread.
bool dlnaStart(const std::string& friendlyName, const std::string& configText);
bool dlnaStop();
bool dlnaReloadConfig(const std::string& configText);
bool dlnaRefreshRenderers();
bool dlnaSetRenderersChangedCallback(void (*callback)());

// Renderer control: make the renderer with RENDERERID (its UUID) play the
// live stream of OUTPUT (0 to 2), or stop it.
bool dlnaPlay(int output, const std::string& rendererId);
bool dlnaStopRenderer(const std::string& rendererId);

// Called on the UPnP thread when the renderer told to play OUTPUT has really
// started reading its live stream (a GET from the renderer's own host that
// kept reading; probes do not count). The switcher registers it; DLNA does
// not know what starts then.
using LiveReadListener = std::function<void(int output)>;
void setLiveReadListener(LiveReadListener listener);

// Waits until no live-stream response is open any more, at most
// MILLISECONDS: once an output's ring has ended, its readers take the end of
// the stream and go.
void waitForLiveStreamsToEnd(int milliseconds);

// The DLNA state shown in the status document.
void setDlnaStateText(const std::string& text);
std::string dlnaStateText();
