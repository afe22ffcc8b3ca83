#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "browser/crash_limit.h"
#include "browser/devtools_pipe.h"
#include "core/window_commands.h"

// The one page of the off-screen browser, steered through DevTools: loads
// addresses, plays mouse input into it, opens pop-ups in the same view and
// reloads a page whose renderer crashed, up to a few times in a short while
// (CrashLimit); then it stops and tells its crash-loop listener.
class PageControl {
 public:
  // writeFd / readFd: the DevTools pipe ends of the started browser.
  PageControl(int writeFd, int readFd);
  // Finds and attaches to the browser's page; false when it does not show
  // up within timeoutMs.
  bool attach(int timeoutMs);
  bool navigate(const std::string& address);
  // Loads a new page whose crashes are counted from none.
  bool navigateAfresh(const std::string& address);
  // Mouse moves, presses and releases, wheel turns, key presses and typed
  // text, as the page would get them from a mouse and a keyboard.
  void mouse(const BrowserCommand& command);
  void wheel(const BrowserCommand& command);
  void key(const BrowserCommand& command);
  void type(const std::string& text);
  // Asks the browser to close itself.
  void closeBrowser();
  bool connected() const;
  // The browser's DevTools, for the commands this class has no words for.
  DevToolsPipe& devTools() { return *pipe_; }
  // Hands the browser's "Tracing." events to LISTENER (none: nullptr). Once
  // this returns, an earlier listener is no longer called.
  using TracingListener = std::function<void(const std::string&, const DevToolsPipe::Json&)>;
  void setTracingListener(TracingListener listener);
  // Called (on the DevTools reader thread; it must not wait long) when the
  // page's renderer crashed once too often and the page is not loaded again.
  void setCrashLoopListener(std::function<void()> listener);

 private:
  void onEvent(const std::string& method, const DevToolsPipe::Json& params,
               const std::string& sessionId);
  void onTarget(const DevToolsPipe::Json& info);
  std::string session();

  std::mutex mutex_;
  std::string targetId_;
  std::string sessionId_;
  std::string currentAddress_;
  std::set<std::string> closedPopups_;
  CrashLimit crashes_;
  std::function<void()> crashLoopListener_;
  std::mutex tracingMutex_;
  TracingListener tracingListener_;
  std::unique_ptr<DevToolsPipe> pipe_;  // last: its reader calls onEvent
};
