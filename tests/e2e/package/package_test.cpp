// The Debian package as a user gets it: built, checked by lintian and apt,
// unpacked into a scratch root and started there by an unprivileged user
// with a fresh home, which plays a tile on gmediarender and leaves the
// unpacked tree as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "access_token_support.h"
#include "e2e/dlna/morvext_program.h"
#include "e2e/dlna/renderer_peers.h"
#include "process_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e_dlna::Environment;
using e2e_dlna::PeerProcess;
using e2e_dlna::runToEnd;
using ns_support::waitUntil;

constexpr const char* kRendererUuid = "5a0e3c1e-0000-4000-8000-0000000dbe01";
constexpr const char* kRendererName = "Den TV (package)";
constexpr int kRendererPort = 49497;
constexpr int kHttpPort = 8080;  // the installed default: the home is fresh

std::string fileText(const fs::path& path) { return test_support::readWholeFile(path.string()); }

// A uid and gid no account uses: the unprivileged user, without an entry in
// the system's user list to make or remove.
uid_t unusedUid() {
  for (uid_t uid = 61234; uid < 62000; ++uid) {
    if (!getpwuid(uid)) return uid;
  }
  return 0;
}

// Every entry under ROOT with its type, mode, size and modification time.
std::map<std::string, std::string> treeState(const fs::path& root) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    state[entry.path().lexically_relative(root).string()] =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return state;
}

// A datagram socket standing in for the service manager's notify socket.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    chmod(path.c_str(), 0777);  // the user sends to it
  }
  ~NotifySocket() { close(fd_); }
  // What came so far, all datagrams one after the other.
  std::string received() {
    char buffer[4096];
    for (ssize_t got; (got = recv(fd_, buffer, sizeof buffer, 0)) > 0;) text_.append(buffer, got);
    return text_;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  std::string text_;
};

class Package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ns_support::inTestNamespace() || geteuid() != 0) return;
    root_ = new test_support::TempDir;
    const fs::path root = root_->path();
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    runToEnd({"cpack", "--config", std::string(MORVEXT_BINARY_DIR) + "/CPackConfig.cmake", "-B",
              (root / "cpack").string()},
             (root / "cpack.out").string(), 180s);
    for (const auto& entry : fs::directory_iterator(root / "cpack")) {
      if (entry.path().extension() == ".deb") deb_ = entry.path();
    }
    if (deb_.empty()) return;
    runToEnd({"dpkg-deb", "-x", deb_.string(), (root / "unpacked").string()},
             (root / "unpack.out").string());
  }

  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  void SetUp() override {
    if (!ns_support::inTestNamespace()) FAIL() << "run it through tests/run_in_namespace.sh";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start the package as another user";
    ASSERT_FALSE(deb_.empty()) << fileText(root_->path() / "cpack.out");
    ASSERT_TRUE(fs::exists(launcher())) << fileText(root_->path() / "unpack.out");
  }

  static fs::path launcher() { return root_->path() / "unpacked" / "usr" / "bin" / "morvext"; }

  // A fresh home and runtime folder owned by UID.
  static fs::path freshHome(const std::string& name, uid_t uid) {
    const fs::path home = root_->path() / name;
    fs::create_directories(home / "runtime");
    for (const fs::path& folder : {home, home / "runtime"}) {
      chown(folder.c_str(), uid, uid);
      chmod(folder.c_str(), 0700);
    }
    return home;
  }

  // The unpacked launcher started as UID with HOME, headless as the user
  // service runs it.
  static std::unique_ptr<PeerProcess> startAsUser(uid_t uid, const fs::path& home,
                                                  const fs::path& output, Environment extra) {
    Environment environment{{"HOME", home.string()},
                            {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                            {"XDG_DATA_HOME", ""},
                            {"XDG_CONFIG_HOME", ""},
                            {"DISPLAY", ""},
                            {"WAYLAND_DISPLAY", ""},
                            {"DBUS_SESSION_BUS_ADDRESS", ""},
                            {"MORVEXT_HEADLESS", "1"},
                            {"MORVEXT_PROGRAM_FOLDER", ""},
                            {"MORVEXT_INSTALL_FOLDER", ""}};
    for (const auto& [name, value] : extra) environment[name] = value;
    const std::string id = std::to_string(uid);
    return std::make_unique<PeerProcess>(
        std::vector<std::string>{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                 "--", launcher().string()},
        output.string(), environment, home.string());
  }

  static inline test_support::TempDir* root_ = nullptr;
  static inline fs::path deb_;
};

TEST_F(Package, LintianFindsNoErrorTheMenuEntryIsValidAndAptResolvesItsDependencies) {
  const fs::path root = root_->path();
  const auto lintian = runToEnd({"lintian", deb_.string()}, (root / "lintian.out").string(), 180s);
  const std::string findings = fileText(root / "lintian.out");
  EXPECT_TRUE(lintian.has_value()) << findings;
  EXPECT_EQ(findings.find("\nE: "), std::string::npos) << findings;
  EXPECT_NE(findings.rfind("E: ", 0), 0u) << findings;

  // Only the local package lists are read: the package and whatever it
  // needs must be installable from them.
  const auto apt = runToEnd({"apt-get", "install", "--simulate", "-q", deb_.string()},
                            (root / "apt.out").string(), 120s);
  const std::string plan = fileText(root / "apt.out");
  EXPECT_EQ(apt, 0) << plan;
  EXPECT_NE(plan.find("Inst morvext "), std::string::npos) << plan;

  const fs::path desktopEntry =
      root / "unpacked" / "usr" / "share" / "applications" / "org.morvext.Morvext.desktop";
  const auto valid = runToEnd({"desktop-file-validate", desktopEntry.string()},
                              (root / "desktop.out").string());
  EXPECT_EQ(valid, 0) << fileText(root / "desktop.out");
  for (const char* size : {"16x16", "32x32", "48x48", "256x256"}) {
    EXPECT_TRUE(fs::exists(root / "unpacked" / "usr" / "share" / "icons" / "hicolor" / size /
                           "apps" / "morvext.png"))
        << size;
  }

  const auto control = runToEnd({"dpkg-deb", "-f", deb_.string(), "Depends"},
                                (root / "depends.out").string());
  const std::string depends = fileText(root / "depends.out");
  ASSERT_EQ(control, 0) << depends;
  for (const char* needed : {"chromium", "xvfb", "pulseaudio | pipewire-pulse", "libvlc5",
                             "libqt6webenginecore6", "libsystemd0"}) {
    EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
  }
}

TEST_F(Package, TheUnpackedLauncherRunsAsAUserPlaysATileAndWritesNothingIntoTheTree) {
  const fs::path root = root_->path();
  const uid_t uid = unusedUid();
  ASSERT_NE(uid, 0u);
  const fs::path home = freshHome("home", uid);
  const auto treeBefore = treeState(root / "unpacked");

  // A film the user may read: solid green with a tone.
  fs::create_directories(root / "media");
  const std::string film = (root / "media" / "green-film.ts").string();
  runToEnd({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "color=c=0x20C030:s=1280x720:r=30:d=40", "-f", "lavfi", "-i", "sine=f=440:d=40",
            "-c:v", "libx264", "-preset", "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a",
            "ac3", "-f", "mpegts", film},
           (root / "media" / "ffmpeg.out").string());
  ASSERT_TRUE(fs::exists(film)) << fileText(root / "media" / "ffmpeg.out");
  chmod((root / "media").c_str(), 0755);
  chmod(film.c_str(), 0644);
  const fs::path frames = root / "frames";
  auto renderer = e2e_dlna::startGmediarender(root, kRendererName, kRendererUuid, kRendererPort, frames);

  // As the user service starts it: a notify socket, standard error a journal
  // stream (its device and inode).
  NotifySocket notify(root / "notify.sock");
  const fs::path output = root / "morvext.out";
  { std::ofstream create(output); }
  struct stat outputInfo {};
  ASSERT_EQ(stat(output.c_str(), &outputInfo), 0);
  auto morvext = startAsUser(uid, home, output,
                             {{"NOTIFY_SOCKET", (root / "notify.sock").string()},
                              {"JOURNAL_STREAM", std::to_string(outputInfo.st_dev) + ":" +
                                                     std::to_string(outputInfo.st_ino)}});
  const fs::path folder = home / ".local" / "share" / "Morvext" / "program";
  const auto diagnostics = [&] {
    return "output:\n" + fileText(output) + "\nmorvext.log:\n" + fileText(folder / "morvext.log");
  };

  // Ready once the interface answers.
  ASSERT_TRUE(waitUntil([&] { return notify.received().find("READY=1") != std::string::npos; }, 60))
      << diagnostics();
  const std::string token =
      test_support::readAccessToken(test_support::accessTokenFile(home / "runtime"));
  ASSERT_FALSE(token.empty()) << diagnostics();
  const auto get = [&](const std::string& path) {
    return test_support::exchange(kHttpPort, "GET " + path + " HTTP/1.1\r\n" +
                                                 test_support::scriptHeaders(token) + "\r\n")
        .value_or("");
  };
  EXPECT_EQ(get("/index.html").rfind("HTTP/1.1 2", 0), 0u) << diagnostics();

  // The user's program folder, made at this first start; the log reached
  // the journal without its carriage returns.
  EXPECT_TRUE(fs::exists(folder / "StreamConfig.txt"));
  EXPECT_TRUE(fs::exists(folder / "morvext.conf"));
  EXPECT_TRUE(fs::exists(folder / "morvext.log"));
  struct stat folderInfo {};
  ASSERT_EQ(stat(folder.c_str(), &folderInfo), 0);
  EXPECT_EQ(folderInfo.st_uid, uid);
  EXPECT_NE(fileText(output).find("Morvext Initialising...\n"), std::string::npos) << diagnostics();
  EXPECT_EQ(fileText(output).find('\r'), std::string::npos) << diagnostics();
  // What the program writes there itself the journal gets once.
  const std::string said = fileText(output);
  const std::string where = "The interface is at http://";
  EXPECT_EQ(said.find(where), said.rfind(where)) << diagnostics();

  // A second start of the same user hands over instead of a second server.
  const auto second = runToEnd({"setpriv", "--reuid=" + std::to_string(uid),
                                "--regid=" + std::to_string(uid), "--clear-groups", "--", "env",
                                "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_DATA_HOME",
                                "HOME=" + home.string(),
                                "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                "MORVEXT_HEADLESS=1", launcher().string()},
                               (root / "second.out").string());
  EXPECT_EQ(second, 1) << fileText(root / "second.out");
  EXPECT_NE(fileText(root / "second.out").find("Morvext is already running"), std::string::npos)
      << fileText(root / "second.out");
  EXPECT_TRUE(morvext->running());

  // A tile plays on the TV.
  const std::string entry = e2e_dlna::deviceEntry("Den TV ", kRendererUuid, false);
  ASSERT_TRUE(waitUntil([&] { return get("/devices.json").find(entry) != std::string::npos; }, 30))
      << get("/devices.json") << diagnostics();
  const std::string launch = e2e_dlna::launchText(film, kRendererUuid);
  const std::string answer = get("/API/" + e2e_dlna::base64Encoded(launch));
  EXPECT_NE(answer.find("\nOK"), std::string::npos) << answer;
  std::optional<std::array<int, 3>> seen;
  EXPECT_TRUE(e2e_dlna::rendererShowsColour(frames, root, {0x20, 0xC0, 0x30}, 60, &seen))
      << e2e_dlna::colourText(seen) << diagnostics();
  get("/API/" + e2e_dlna::base64Encoded(e2e_dlna::stopText(kRendererUuid)));

  // A clean quit ends with 0 (the unit does not restart it) and the
  // unpacked tree is as it was.
  morvext->signal(SIGTERM);
  EXPECT_EQ(morvext->waitForExit(30s), 0) << diagnostics();
  renderer.reset();
  EXPECT_EQ(treeState(root / "unpacked"), treeBefore);
}

TEST_F(Package, APortAlreadyTakenEndsTheProgramWithOne) {
  const uid_t uid = unusedUid();
  ASSERT_NE(uid, 0u);
  struct Case {
    int port;
    const char* said;
  } cases[] = {{kHttpPort, "its web server: port 8080 is in use"},
               {9000, "its WebSocket server: port 9000 is in use"}};
  for (const Case& c : cases) {
    const std::string name = "busy-" + std::to_string(c.port);
    const fs::path home = freshHome(name, uid);
    const int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;  // the test's own connections may still wait on the port
    setsockopt(busy, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(c.port));
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.port;
    ASSERT_EQ(listen(busy, 4), 0);
    const fs::path output = root_->path() / (name + ".out");
    auto morvext = startAsUser(uid, home, output, {});
    const auto code = morvext->waitForExit(60s);
    close(busy);
    EXPECT_EQ(code, 1) << fileText(output);
    EXPECT_NE(fileText(output).find(c.said), std::string::npos) << fileText(output);
  }
}

}  // namespace
