/*
 * Drives one browser page over the DevTools pipe. attach() has to succeed first: it stores the
 * session id under which navigation and input are posted, and without one those methods send
 * nothing. In the other direction the pipe's reader thread enters at onEvent(), which hands trace
 * events to a listener, turns pop-ups into navigations of this page and loads a crashed page again
 * until CrashLimit says stop. Both directions share the session, the current address and the crash
 * count under mutex_; the tracing listener has a lock of its own.
 */
#include "browser/page_control.h"

#include <chrono>
#include <cstdio>
#include <thread>

using Json = DevToolsPipe::Json;

PageControl::PageControl(int writeFd, int readFd) {
  pipe_ = std::make_unique<DevToolsPipe>(
      writeFd, readFd, [this](const std::string& method, const Json& params,
                              const std::string& sessionId) { onEvent(method, params, sessionId); });
}

// Asks again every 50 ms, as the browser may answer before its page target exists; a closed pipe
// ends the wait early.
bool PageControl::attach(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string target;
  while (target.empty() && std::chrono::steady_clock::now() < deadline) {
    if (const auto targets = pipe_->call("Target.getTargets", Json::object())) {
      for (const Json& info : targets->value("targetInfos", Json::array())) {
        if (info.value("type", "") == "page") {
          target = info.value("targetId", "");
          break;
        }
      }
    }
    if (target.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!pipe_->open()) return false;
  }
  if (target.empty()) return false;
  const auto attached =
      pipe_->call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
  if (!attached) return false;
  const std::string session = attached->value("sessionId", "");
  {
    // Stored before discovery is switched on: onTarget() drops every event while targetId_ is
    // empty, and needs it to tell this page from a pop-up.
    std::lock_guard lock(mutex_);
    targetId_ = target;
    sessionId_ = session;
  }
  pipe_->call("Page.enable", Json::object(), session);
  pipe_->call("Inspector.enable", Json::object(), session);
  // Pop-ups show up as new targets; they are closed and opened here instead.
  pipe_->call("Target.setDiscoverTargets", {{"discover", true}});
  return true;
}

// True means sent, not loaded. It posts rather than calls because onEvent() and onTarget() use it
// on the reader thread, which would otherwise wait for an answer that only it can read. The
// address is kept even without a session.
bool PageControl::navigate(const std::string& address) {
  std::string session;
  {
    std::lock_guard lock(mutex_);
    session = sessionId_;
    currentAddress_ = address;
  }
  return !session.empty() && pipe_->post("Page.navigate", {{"url", address}}, session);
}

// Crash reloads and pop-ups go through plain navigate() instead, so that their crashes keep adding
// up.
bool PageControl::navigateAfresh(const std::string& address) {
  {
    std::lock_guard lock(mutex_);
    crashes_.forget();
  }
  return navigate(address);
}

std::string PageControl::session() {
  std::lock_guard lock(mutex_);
  return sessionId_;
}

void PageControl::mouse(const BrowserCommand& command) {
  const std::string session = this->session();
  if (session.empty()) return;
  Json params = {{"x", command.x}, {"y", command.y}};
  switch (command.kind) {
    case BrowserCommandKind::MouseDown:
      params["type"] = "mousePressed";
      params["button"] = "left";
      // The mask of buttons held after the event: 1 is the left one, so a press sends 1 and its
      // release 0.
      params["buttons"] = 1;
      params["clickCount"] = 1;
      break;
    case BrowserCommandKind::MouseUp:
      params["type"] = "mouseReleased";
      params["button"] = "left";
      params["buttons"] = 0;
      params["clickCount"] = 1;
      break;
    case BrowserCommandKind::MouseMove:
      params["type"] = "mouseMoved";
      params["button"] = command.leftHeld ? "left" : "none";
      params["buttons"] = command.leftHeld ? 1 : 0;
      break;
    default:
      return;
  }
  pipe_->post("Input.dispatchMouseEvent", params, session);
}

void PageControl::wheel(const BrowserCommand& command) {
  const std::string session = this->session();
  if (session.empty()) return;
  pipe_->post("Input.dispatchMouseEvent",
              {{"type", "mouseWheel"}, {"x", command.x}, {"y", command.y},
               {"deltaX", command.wheelX}, {"deltaY", command.wheelY}},
              session);
}

void PageControl::key(const BrowserCommand& command) {
  const PageKey* key = pageKeyByCode(command.keyCode);
  const std::string session = this->session();
  if (key == nullptr || session.empty()) return;
  Json down = {{"type", "rawKeyDown"}, {"key", key->name}, {"code", key->domCode},
               {"windowsVirtualKeyCode", key->code}, {"nativeVirtualKeyCode", key->code}};
  // Enter also types its character, which is what submits a form.
  if (key->code == 0x0d) {
    down["type"] = "keyDown";
    down["text"] = "\r";
    down["unmodifiedText"] = "\r";
  }
  // Copied after the Enter case, so the character has to come out again: a release types nothing.
  Json up = down;
  up["type"] = "keyUp";
  up.erase("text");
  up.erase("unmodifiedText");
  pipe_->post("Input.dispatchKeyEvent", down, session);
  pipe_->post("Input.dispatchKeyEvent", up, session);
}

void PageControl::type(const std::string& text) {
  const std::string session = this->session();
  if (session.empty() || text.empty()) return;
  pipe_->post("Input.insertText", {{"text", text}}, session);
}

// Waits at most 2 s and ignores the outcome, since a closing browser may drop the pipe before it
// answers.
void PageControl::closeBrowser() { pipe_->call("Browser.close", Json::object(), "", 2000); }

bool PageControl::connected() const { return pipe_->open(); }

// onEvent() runs the listener under this same lock, so once a null listener is set no call is
// still running; FrameLagProbe's destructor relies on that.
void PageControl::setTracingListener(TracingListener listener) {
  std::lock_guard lock(tracingMutex_);
  tracingListener_ = std::move(listener);
}

void PageControl::setCrashLoopListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  crashLoopListener_ = std::move(listener);
}

void PageControl::onEvent(const std::string& method, const Json& params,
                          const std::string& sessionId) {
  if (method.starts_with("Tracing.")) {
    std::lock_guard lock(tracingMutex_);
    if (tracingListener_) tracingListener_(method, params);
    return;
  }
  if (method == "Target.targetCreated" || method == "Target.targetInfoChanged") {
    onTarget(params.value("targetInfo", Json::object()));
    return;
  }
  if (method == "Inspector.targetCrashed") {
    std::string address;
    bool gaveUp = false;
    std::function<void()> crashLoop;
    {
      std::lock_guard lock(mutex_);
      if (sessionId != sessionId_) return;
      address = currentAddress_;
      // Crashes at 0, 20 and 50 s give up at the third; at 0, 20 and 70 s the first has expired,
      // two remain and the page is loaded again.
      gaveUp = crashes_.crashed(std::chrono::steady_clock::now());
      if (gaveUp) crashLoop = crashLoopListener_;
    }
    if (gaveUp) {
      std::fprintf(stderr,
                   "chromium/chrome: the page's renderer crashed %d times within %d s; the page "
                   "is not loaded again\n",
                   CrashLimit::kCrashes, static_cast<int>(CrashLimit::kWithin.count()));
      // Copied under mutex_ but called without it, so the listener may call methods here that lock
      // it.
      if (crashLoop) crashLoop();
      return;
    }
    std::fprintf(stderr, "chromium/chrome: the page's renderer crashed; loading it again\n");
    if (!address.empty()) {
      navigate(address);
    } else {
      pipe_->post("Page.reload", Json::object(), sessionId);
    }
  }
}

void PageControl::onTarget(const Json& info) {
  const std::string id = info.value("targetId", "");
  const std::string type = info.value("type", "");
  const std::string url = info.value("url", "");
  std::string session;
  {
    std::lock_guard lock(mutex_);
    if (id.empty() || targetId_.empty()) return;
    if (id == targetId_) {
      // Where the page went by itself (links, redirects): a crash reloads it.
      if (!url.empty() && url != "about:blank") currentAddress_ = url;
      return;
    }
    // A pop-up: wait until it knows its address, then open that here.
    if (type != "page" || url.empty() || url == "about:blank" || closedPopups_.count(id)) return;
    // One pop-up can be reported several times; noting its id under the lock gets it closed and
    // opened here just once.
    closedPopups_.insert(id);
    session = sessionId_;
  }
  pipe_->post("Target.closeTarget", {{"targetId", id}});
  navigate(url);
}
