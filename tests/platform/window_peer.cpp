// A second process for the platform tests.
//   window_peer window CLASS TITLE listener|mainloop OUTFILE
//     registers a message window; records what arrives in OUTFILE (plain
//     messages) and OUTFILE.bin (copy-data bytes); a close ends it.
//   window_peer args OUTFILE ARG...
//     writes its working folder, MORVEXT_SHOW and its arguments to OUTFILE,
//     NUL-separated, and exits with code 7.
//   window_peer signals OUTFILE
//     runs a headless main loop and writes which signal handlers ran, and
//     whether on the main thread.
//   window_peer desktop OUTFILE
//     the same on the desktop loop (with whatever display the environment
//     names), after using every part of the desktop shell, with a main-loop
//     window of class TEST_DESKTOP.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>

#include "peer_protocol.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/main_loop.h"
#include "platform/message_window.h"
#include "platform/paths.h"

namespace {

void append(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

int runWindow(const std::string& className, const std::string& title, bool onMainLoop,
              const std::string& outFile) {
  std::mutex mutex;
  std::condition_variable closed;
  bool done = false;
  auto finish = [&] {
    if (onMainLoop) {
      platform::quitMainLoop(0);
      return;
    }
    std::lock_guard lock(mutex);
    done = true;
    closed.notify_all();
  };
  platform::MessageWindow window(
      className, title,
      [&](const platform::IncomingMessage& message) -> platform::LResult {
        const std::string where = platform::isMainLoopThread() ? "main" : "other";
        if (message.message == platform::kMsgCopyData) {
          std::string bytes(message.data.begin(), message.data.end());
          platform::replaceFileAtomically(outFile + ".bin", bytes);
          append(outFile, "copy " + std::to_string(message.wParam) + " " +
                              std::to_string(message.dwData) + " " + where);
          return peer::copyDataResult(message.data.data(), message.data.size(), message.dwData);
        }
        append(outFile, "plain " + std::to_string(message.message) + " " +
                            std::to_string(message.wParam) + " " +
                            std::to_string(message.lParam) + " " + where);
        if (message.message == peer::kMsgCallBack) {
          const auto answer = platform::sendMessage(static_cast<platform::WindowHandle>(message.wParam),
                                                    peer::kMsgCalledBack, 0, message.lParam);
          return answer ? *answer + 1 : -1;
        }
        if (message.message == platform::kMsgClose) finish();
        return peer::plainResult(message.lParam);
      },
      onMainLoop ? platform::Dispatch::MainLoop : platform::Dispatch::Listener);
  if (window.handle() == 0) return 3;
  if (onMainLoop) return platform::runMainLoop({});
  std::unique_lock lock(mutex);
  closed.wait(lock, [&] { return done; });
  return 0;
}

int runArgs(int argc, char** argv) {
  std::string text;
  char cwd[4096];
  text += getcwd(cwd, sizeof cwd) ? cwd : "?";
  text += '\0';
  const char* show = std::getenv("MORVEXT_SHOW");
  text += show ? show : "(unset)";
  text += '\0';
  for (int i = 3; i < argc; ++i) {
    text += argv[i];
    text += '\0';
  }
  std::ofstream(argv[2], std::ios::binary) << text;
  return 7;
}

int runSignals(const std::string& outFile) {
  auto where = [] { return std::string(platform::isMainLoopThread() ? "main" : "other"); };
  platform::MainLoopHandlers handlers;
  handlers.onReloadSignal = [&] { append(outFile, "reload " + where()); };
  handlers.onQuitSignal = [&] {
    append(outFile, "quit " + where());
    platform::quitMainLoop(0);
  };
  platform::postToMainLoop([&] { append(outFile, "ready"); });
  return platform::runMainLoop(handlers);
}

int runDesktop(const std::string& outFile) {
  platform::chooseDesktopMode(false);
  if (!platform::isDesktop()) return 4;
  auto where = [] { return std::string(platform::isMainLoopThread() ? "main" : "other"); };
  platform::DesktopShell& shell = platform::desktopShell();
  shell.createSplash();
  shell.setSplashAlpha(0, true);
  shell.createPanel([] {});
  platform::MessageWindow window(
      "TEST_DESKTOP", "desktop",
      [&](const platform::IncomingMessage& message) {
        append(outFile, "plain " + std::to_string(message.message) + " " + where());
        return peer::plainResult(message.lParam);
      });
  if (window.handle() == 0) return 3;

  int ticks = 0;
  std::thread worker;
  platform::MainLoopHandlers handlers;
  handlers.onTimer = [&] {
    ++ticks;
    shell.setSplashAlpha(static_cast<uint8_t>(ticks * 8), ticks < 10);
    if (ticks == 5) {
      shell.showVersionLabel("version");
      shell.addTrayIcon("Morvext", [](int) {});
      shell.showPanel(true);
      shell.movePanel(0, -100);
      // Shell calls and waited work from another thread reach the GUI thread.
      worker = std::thread([&] {
        shell.setPanelText("line 1\r\nline 2");
        bool ranOnMain = false;
        platform::runOnMainLoop([&] { ranOnMain = platform::isMainLoopThread(); });
        append(outFile, ranOnMain ? "waited main" : "waited other");
        // A box posted from a thread that must keep running: it goes on
        // while the box is still open on the GUI thread.
        platform::postMessageBox("Input not supported:", "INPUT_CHANNEL_VLC_1");
        append(outFile, "posted box returned");
      });
    }
    if (ticks == 20) {
      shell.hideSplash();
      shell.removeTrayIcon();
      shell.showPanel(false);
      shell.refreshDesktop();
      append(outFile, "ticks " + where());
    }
  };
  handlers.onQuitSignal = [&] {
    append(outFile, "quit " + where());
    platform::quitMainLoop(0);
  };
  const int code = platform::runMainLoop(handlers);
  if (worker.joinable()) worker.join();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "window" && argc == 6) {
    return runWindow(argv[2], argv[3], std::string(argv[4]) == "mainloop", argv[5]);
  }
  if (mode == "args" && argc >= 3) return runArgs(argc, argv);
  if (mode == "signals" && argc == 3) return runSignals(argv[2]);
  if (mode == "desktop" && argc == 3) return runDesktop(argv[2]);
  std::fprintf(stderr, "usage: window_peer window|args|signals ...\n");
  return 2;
}
