#pragma once
// One test's world for the interface shell: a private desktop and sound
// server, a home, data and runtime folder of its own, a stand-in system
// opener, and the shell (started by a real Morvext, or on its own), which
// the test watches through X11, its DevTools server and its window.
#include <gtest/gtest.h>
#include <signal.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <map>
#include <sstream>
#include <string>

#include "core/shell_message.h"
#include "desktop_session.h"
#include "devtools_client.h"
#include "platform/desktop_window.h"
#include "platform/message_window.h"
#include "test_support.h"

namespace e2e_shell {

namespace fs = std::filesystem;

inline std::string fileText(const fs::path& path) { return test_support::readWholeFile(path.string()); }

// The renderer processes of the shell: Qt WebEngine forks them from its
// zygote helper, so they are helper processes whose parent is a helper too.
inline std::vector<pid_t> renderersOf(pid_t shell) {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
      const auto close = stat.rfind(')');
      if (pid <= 0 || close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 2));
      std::string state;
      fields >> state >> parents[pid];
    }
    closedir(proc);
  }
  auto helper = [](pid_t pid) {
    return fileText("/proc/" + std::to_string(pid) + "/cmdline").find("QtWebEngineProcess") !=
           std::string::npos;
  };
  std::vector<pid_t> renderers;
  for (const auto& [pid, parent] : parents) {
    if (parent != shell && parents.count(parent) && parents[parent] == shell && helper(parent) &&
        helper(pid)) {
      renderers.push_back(pid);
    }
  }
  return renderers;
}

class ShellSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"Xvfb", "pulseaudio"}) {
      if (!programInstalled(program)) GTEST_SKIP() << program << " is not installed";
    }
    const fs::path root = root_.path();
    for (const char* folder : {"runtime", "home/.config", "data", "bin", "out"}) {
      fs::create_directories(root / folder);
    }
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    // The desktop's folders, as a desktop session sets them up.
    std::ofstream(root / "home/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n";
    // The system opener, replaced by one that writes down what it was given.
    const fs::path opener = root / "bin/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root / "opened.txt").string()
                          << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    setenv("PATH", ((root / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    devToolsPort_ = test_support::freeLoopbackPort();
    setenv("QTWEBENGINE_REMOTE_DEBUGGING", std::to_string(devToolsPort_).c_str(), 1);
  }

  void TearDown() override {
    if (shell_) shell_->stop();
    if (const pid_t pid = shellPid(); pid > 0) kill(pid, SIGKILL);  // started by Morvext
    if (morvext_) morvext_->stop();
  }

  bool startDesktop(int width, int height, bool windowManager) {
    desktop_ = std::make_unique<DesktopSession>(root_.path() / "out", width, height, windowManager);
    if (!desktop_->ready()) return false;
    sound_ = std::make_unique<SoundSession>(root_.path() / "out");
    return sound_->ready();
  }

  // Morvext on the desktop, from a copy of the program folder; it launches
  // the shell itself. Its external browser is left out: nothing here needs it.
  // ENVIRONMENT: changes for its environment.
  void startMorvext(bool headless = false, const e2e_dlna::Environment& environment = {}) {
    programFolder_ = root_.path() / "program";
    fs::copy(MORVEXT_PROGRAM_DIR, programFolder_, fs::copy_options::recursive);
    for (const char* leftOver : {"morvext.log", "console.log", "cache", "chromium"}) {
      fs::remove_all(programFolder_ / leftOver);
    }
    httpPort_ = test_support::freeLoopbackPort();
    std::ofstream(programFolder_ / "morvext.conf")
        << "http_port = " << httpPort_ << "\nwebsocket_port = " << test_support::freeLoopbackPort()
        << "\ndlna_interface = v0\n" << (headless ? "headless = 1\n" : "");
    morvext_ = std::make_unique<PeerProcess>(std::vector<std::string>{(programFolder_ / "Morvext").string()},
                                             (root_.path() / "out/morvext.out").string(),
                                             environment, programFolder_.string());
  }

  // The shell on its own, showing ADDRESS (in the folder "shell").
  void startShellAlone(const std::string& address) {
    programFolder_ = root_.path() / "shell";
    fs::create_directories(programFolder_);
    shell_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{std::string(MORVEXT_PROGRAM_DIR) + "/MorvextUI/MorvextUI",
                                 "--MorvextPlayer", address},
        (root_.path() / "out/shell.out").string(), e2e_dlna::Environment{}, programFolder_.string());
  }

  std::string interfaceAddress() const {
    return "http://localhost:" + std::to_string(httpPort_) + "/index.html";
  }
  fs::path logPath() const { return programFolder_ / "morvext.log"; }
  std::string morvextLog() const { return fileText(logPath()); }
  fs::path consoleLogPath() const { return programFolder_ / "console.log"; }

  platform::WindowHandle shellWindow() const { return platform::findWindow(kShellWindowClass); }
  pid_t shellPid() const {
    const auto window = shellWindow();
    return window ? static_cast<pid_t>(platform::windowProcessId(window)) : 0;
  }
  // The shell's desktop window as the shell names it (it may be made anew).
  Window shellX() const { return platform::desktopWindowOf(shellWindow()); }
  bool shellRunning(pid_t pid) const { return pid > 0 && kill(pid, 0) == 0 && !zombie(pid); }

  // Waits for the shell's window and its page at ADDRESS.
  bool waitForShell(const std::string& address, std::chrono::milliseconds limit = 60s) {
    if (!waitUntil([&] { return shellWindow() != 0; }, limit)) return false;
    return waitUntil([&] { return page(address).has_value(); }, limit);
  }

  std::optional<BrowserTarget> page(const std::string& addressPrefix) const {
    return DevTools(devToolsPort_).pageAt(addressPrefix);
  }
  // Runs EXPRESSION in the page at the address; empty when that failed.
  std::string run(const std::string& addressPrefix, const std::string& expression) const {
    const auto target = page(addressPrefix);
    if (!target) return "";
    return DevTools(devToolsPort_).evaluate(*target, expression).value_or("");
  }
  std::string mainPageUrl() const {
    const auto pages = DevTools(devToolsPort_).pages();
    return pages.empty() ? "" : pages.front().url;
  }

  static bool zombie(pid_t pid) {
    const std::string stat = fileText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
  }

  test_support::TempDir root_;
  std::unique_ptr<DesktopSession> desktop_;
  std::unique_ptr<SoundSession> sound_;
  std::unique_ptr<PeerProcess> morvext_;
  std::unique_ptr<PeerProcess> shell_;
  fs::path programFolder_;
  int httpPort_ = 0;
  int devToolsPort_ = 0;
};

}  // namespace e2e_shell
