#include "platform/dialogs.h"

#include <cstdio>
#include <mutex>

#include "platform/desktop.h"
#include "platform/dialogs_qt.h"
#include "platform/main_loop.h"
#include "platform/main_loop_internal.h"

namespace platform {
namespace {

std::mutex sinkMutex;
std::function<void(const std::string&)> messageSink;

void reportWithoutDialog(const std::string& text, const std::string& caption) {
  const std::string line = caption + ": " + text;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(sinkMutex);
    sink = messageSink;
  }
  if (sink) sink(line);
}

// Dialogs belong to the GUI thread; another thread waits for it. Before the
// loop runs (or after it ended) a worker cannot reach the GUI thread, so
// the box is reported as headless instead of waiting for ever.
bool dialogReachable() { return isMainLoopThread() || detail::mainLoopRunning(); }

}  // namespace

void messageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (!isDesktop() || !dialogReachable()) {
    reportWithoutDialog(text, caption);
    return;
  }
  runOnMainLoop([&] { detail::showQtMessageBox(text, caption, icon); });
}

void postMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (!isDesktop() || !dialogReachable()) {
    reportWithoutDialog(text, caption);
    return;
  }
  postToMainLoop([text, caption, icon] { detail::showQtMessageBox(text, caption, icon); });
}

void setMessageBoxSink(std::function<void(const std::string& line)> sink) {
  std::lock_guard lock(sinkMutex);
  messageSink = std::move(sink);
}

std::optional<std::string> chooseFileToOpen(const std::string& title,
                                            const std::string& initialFolder) {
  if (!isDesktop() || !dialogReachable()) return std::nullopt;
  std::optional<std::string> chosen;
  runOnMainLoop([&] { chosen = detail::chooseQtFile(title, initialFolder); });
  return chosen;
}

}  // namespace platform
