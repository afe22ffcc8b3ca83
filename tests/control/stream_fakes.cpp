// Stand-ins for the stream engine, the web server's content address, the
// off-screen browser's start and the DLNA state: they record what the
// channels ask.
#include <atomic>
#include <mutex>

#include "call_log.h"
#include "control/offscreen_browser.h"
#include "control/outputs.h"
#include "control/web_content_address.h"
#include "core/settings.h"
#include "core/shell_message.h"
#include "stream/frame_clock.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_log;
std::atomic<bool> g_started[3];
std::atomic<bool> g_playing[3];
}  // namespace

namespace calls {
void record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_log.push_back(call);
}
std::vector<std::string> taken() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> log;
  log.swap(g_log);
  return log;
}
void setOutputStarted(int output, bool started) { g_started[output].store(started); }
void setRendererPlaying(int output, bool playing) { g_playing[output].store(playing); }
}  // namespace calls

void setOutputRenderer(int output, int rendererIndex) {
  calls::record("setOutputRenderer(" + std::to_string(output) + "," +
                std::to_string(rendererIndex) + ")");
}
void startOutput(int output) {
  calls::record("startOutput(" + std::to_string(output) + ")");
  g_started[output].store(true);
}
void stopOutput(int output) {
  calls::record("stopOutput(" + std::to_string(output) + ")");
  g_started[output].store(false);
  g_playing[output].store(false);
}
void requestRendererPlay(int output) {
  calls::record("requestRendererPlay(" + std::to_string(output) + ")");
}
bool isStarted(int output) { return g_started[output].load(); }
std::string outputRendererId(int output) { return output == 1 ? "uuid:tv" : ""; }
bool isRendererPlaying(int output) { return g_playing[output].load(); }
void restartFrameClock() { calls::record("restartFrameClock"); }
void zeroOutputCanvases(int output) {
  calls::record("zeroOutputCanvases(" + std::to_string(output) + ")");
}
void setWebContentAddress(const std::string& url) {
  calls::record("setWebContentAddress(" + url + ")");
}
std::string idlePageAddress() { return currentSettings().vendorSite + "/ui.html"; }
void setDlnaStateText(const std::string& text) {
  calls::record("setDlnaStateText(" + text + ")");
}

// The browser is never started here: the home message goes to a window a
// test may have registered, as the real one does when the browser runs.
bool sendBrowserHomeStartingBrowser() { return sendBrowserHome(); }
void startOffscreenBrowser() {}
