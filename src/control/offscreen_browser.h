#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "control/web_content_address.h"

namespace platform {
class MessageWindow;
}

// The off-screen browser program chromium/chrome, a child of this program:
// started hidden at start-up and again when a web page is wanted while it
// is not running (it died) or does not answer (it hung and is ended). There
// is one for the program; the engine holds it with the address its page
// comes from.
class OffscreenBrowser {
 public:
  OffscreenBrowser();
  OffscreenBrowser(const OffscreenBrowser&) = delete;
  OffscreenBrowser& operator=(const OffscreenBrowser&) = delete;
  ~OffscreenBrowser();

  // Where its page comes from (the redirect page sends it there).
  WebContentAddress& address() { return address_; }

  // Starts it unless its window exists. It is started on the main thread: it
  // ends when the thread that started it ends. The first call also opens the
  // window that hears from it: when its page kept crashing (it stopped
  // loading it), the output showing it says "The page kept crashing" and the
  // idle page is shown.
  void start();
  // Opens that window (once; start does it). It lasts as long as this.
  void openStatusWindow();
  // A new tile starts: a page that kept crashing is no longer the reason.
  void forgetPageCrashes();
  // The live output its page is shown on (1 until a web tile says
  // otherwise): a page that kept crashing is that output's reason.
  void setPageOutput(int output) { pageOutput_.store(output); }
  // Whether this installation has it: a web page can be shown once it is
  // started, also when it is not running now.
  static bool installed();
  // Sends it to its home page (the redirect page); starts it first, waiting
  // up to 30 s for its window, when it is not running or does not answer.
  bool sendHomeStarting();

 private:
  void launchOnMainThread();

  WebContentAddress address_;
  std::mutex startMutex_;  // one start at a time
  std::atomic<int> pid_{0};
  std::atomic<int> pageOutput_{1};
  std::once_flag statusOpened_;
  std::unique_ptr<platform::MessageWindow> statusWindow_;
};
