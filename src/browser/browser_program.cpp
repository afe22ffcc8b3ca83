#include "browser/browser_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "browser/chromium_arguments.h"
#include "browser/frame_lag_probe.h"
#include "browser/page_control.h"
#include "browser/picture_pump.h"
#include "browser/sound_pump.h"
#include "core/window_commands.h"
#include "capture/private_display.h"
#include "core/capture_messages.h"
#include "core/settings.h"
#include "core/shell_message.h"
#include "platform/message_window.h"
#include "platform/process.h"
#include "platform/sound_device.h"

namespace {

constexpr int kPageWidth = 1280;
constexpr int kPageHeight = 720;
constexpr int kAttachTimeoutMs = 30000;
constexpr int kWindowTimeoutMs = 15000;
constexpr const char* kFirstPage =
    "data:text/html,<html><body style='background:black'></body></html>";

void say(const std::string& text) { std::fprintf(stderr, "chromium/chrome: %s\n", text.c_str()); }

std::string homeAddress() {
  // The main program's settings, as Morvext reads them.
  loadSettings();
  return "http://localhost:" + std::to_string(currentSettings().httpPort) +
         "/webcontentredirect.html";
}

constexpr const char* kProfilePrefix = "morvext-browser-";
constexpr int kProfileRemovalAttempts = 20;  // 100 ms apart

std::string temporaryFolder() {
  const char* base = std::getenv("TMPDIR");
  return base && *base ? base : "/tmp";
}

// Profiles of browsers that were killed before they could remove theirs:
// "morvext-browser-<pid>-XXXXXX" whose process no longer runs.
void removeOrphanedProfiles() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(temporaryFolder(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kProfilePrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::strlen(kProfilePrefix), nullptr, 10);
    struct stat info {};
    if (pid <= 0 || lstat(entry.path().c_str(), &info) != 0 || info.st_uid != geteuid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// A profile folder of its own, removed at the end.
class ProfileFolder {
 public:
  ProfileFolder() {
    removeOrphanedProfiles();
    std::string pattern =
        temporaryFolder() + "/" + kProfilePrefix + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  // Chromium's last helper processes may still write into the folder for a
  // moment after chromium itself ended, so its removal is tried again.
  ~ProfileFolder() {
    if (path_.empty()) return;
    for (int attempt = 0; attempt < kProfileRemovalAttempts; ++attempt) {
      std::error_code error;
      std::filesystem::remove_all(path_, error);
      if (!std::filesystem::exists(path_, error)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ProfileFolder(const ProfileFolder&) = delete;
  ProfileFolder& operator=(const ProfileFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The chromium process; stopped (and reaped) with this object.
class Chromium {
 public:
  ~Chromium() {
    if (page) page->closeBrowser();
    if (pid > 0) platform::stopHelper(pid, 3000);
    page.reset();
  }
  int pid = 0;
  std::unique_ptr<PageControl> page;
};

std::optional<int> startChromium(const std::string& display, const std::string& sink,
                                 const std::string& profile, int& writeEnd, int& readEnd) {
  int toBrowser[2];
  int fromBrowser[2];
  if (pipe2(toBrowser, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(fromBrowser, O_CLOEXEC) != 0) {
    close(toBrowser[0]);
    close(toBrowser[1]);
    return std::nullopt;
  }
  platform::HelperOptions options;
  options.program = "chromium";
  options.args = chromiumArguments(profile, kFirstPage, kPageWidth, kPageHeight, geteuid() == 0);
  // Whatever chromium keeps outside its profile (its crash database, caches,
  // the folder of its single-instance socket, which a killed chromium leaves
  // behind) goes into the profile folder too, never into the user's own
  // folders or the system's temporary folder.
  std::error_code ignored;
  std::filesystem::create_directories(profile + "/tmp", ignored);
  options.environment = {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + profile + "/config",
                         "XDG_CACHE_HOME=" + profile + "/cache", "TMPDIR=" + profile + "/tmp"};
  if (!sink.empty()) options.environment.push_back("PULSE_SINK=" + sink);
  // The DevTools pipe: the browser reads fd 3 and writes fd 4.
  options.passFds = {{toBrowser[0], 3}, {fromBrowser[1], 4}};
  const std::optional<int> pid = platform::startHelper(options);
  close(toBrowser[0]);
  close(fromBrowser[1]);
  if (!pid) {
    close(toBrowser[1]);
    close(fromBrowser[0]);
    return std::nullopt;
  }
  writeEnd = toBrowser[1];
  readEnd = fromBrowser[0];
  return pid;
}

std::atomic<bool> closeRequested{false};

// Tells the main program that the page kept crashing; it shows its idle
// page. Sent from a thread of its own: the DevTools reader must go on.
void tellPageKeptCrashing() {
  std::thread([] {
    const platform::WindowHandle status =
        platform::findWindow(kBrowserStatusClass, kBrowserStatusTitle);
    if (status == 0 || !platform::sendCopyData(status, 0, kPageKeptCrashingId, nullptr, 0))
      say("could not tell the main program that the page kept crashing");
  }).detach();
}

platform::LResult onMessage(const platform::IncomingMessage& message, PageControl& page,
                            const std::string& home) {
  if (message.message != platform::kMsgCopyData) return 0;
  const BrowserCommand command =
      decodeBrowserCommand(message.dwData, message.data.data(), message.data.size());
  switch (command.kind) {
    case BrowserCommandKind::Close:
      closeRequested = true;
      return 1;
    case BrowserCommandKind::Home:
      page.navigateAfresh(home);
      return 1;
    case BrowserCommandKind::Show:
      return 1;  // nothing to show off-screen
    case BrowserCommandKind::MouseMove:
    case BrowserCommandKind::MouseDown:
    case BrowserCommandKind::MouseUp:
      page.mouse(command);
      return 1;
    case BrowserCommandKind::Wheel:
      page.wheel(command);
      return 1;
    case BrowserCommandKind::Key:
      page.key(command);
      return 1;
    case BrowserCommandKind::Text:
      page.type(command.text);
      return 1;
    case BrowserCommandKind::Ignore:
      break;
  }
  return 0;
}

}  // namespace

int runOffscreenBrowser() {
  // Signals are taken in the wait below; helpers start with their own.
  sigset_t signals;
  sigemptyset(&signals);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, sig);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Never outlive the main program: it ending ends this one.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;

  const std::string home = homeAddress();
  std::string error;
  const auto display = PrivateDisplay::start(kPageWidth, kPageHeight, &error);
  if (!display) {
    say(error);
    return 1;
  }
  const std::optional<int> deviceRate = platform::defaultSoundOutputRate();
  const int rate = deviceRate == 48000 ? 48000 : 44100;
  std::unique_ptr<SoundPump> sound = SoundPump::start(rate, &error);
  if (!sound) say("no sound server (" + error + "); web pages have no sound");

  ProfileFolder profile;
  if (profile.path().empty()) {
    say("cannot make a profile folder");
    return 1;
  }
  Chromium chromium;
  int writeEnd = -1;
  int readEnd = -1;
  const std::optional<int> pid = startChromium(display->name(), sound ? sound->sinkName() : "",
                                               profile.path(), writeEnd, readEnd);
  if (!pid) {
    say("cannot start chromium (is the chromium package installed?)");
    return 1;
  }
  chromium.pid = *pid;
  chromium.page = std::make_unique<PageControl>(writeEnd, readEnd);
  if (!chromium.page->attach(kAttachTimeoutMs)) {
    say("chromium did not open its page");
    return 1;
  }
  chromium.page->setCrashLoopListener(tellPageKeptCrashing);
  FrameLagProbe frameLag(*chromium.page);
  PicturePump pictures(display->name(), [&frameLag] { return frameLag.heldBackMs(); });
  if (!pictures.waitForWindow(kWindowTimeoutMs)) {
    say("chromium's window did not appear");
    return 1;
  }
  PageControl& page = *chromium.page;
  auto window = std::make_unique<platform::MessageWindow>(
      kBrowserWindowClass, kBrowserWindowTitle,
      [&page, &home](const platform::IncomingMessage& message) {
        return onMessage(message, page, home);
      },
      platform::Dispatch::Listener);
  if (window->handle() == 0) {
    say("cannot register the browser window");
    return 1;
  }

  int code = 0;
  const timespec tick{0, 200 * 1000 * 1000};
  while (!closeRequested) {
    siginfo_t info;
    if (sigtimedwait(&signals, &info, &tick) > 0) break;
    if (getppid() != parent) break;
    if (!platform::helperRunning(chromium.pid) || !page.connected()) {
      say("chromium ended");
      chromium.pid = 0;
      code = 1;
      break;
    }
    if (!display->running()) {
      say("the private display ended");
      code = 1;
      break;
    }
  }
  // No longer found, then everything in the reverse order of its start.
  window.reset();
  return code;
}
