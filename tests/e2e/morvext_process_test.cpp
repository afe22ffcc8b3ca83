// The main program as a whole: start-up in its program folder, the HTTP
// answer, and every way out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>

#include "access_token_support.h"
#include "core/shell_message.h"
#include "platform/message_window.h"
#include "process_support.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A copy of the staged program folder with its own settings, data folder and
// runtime folder, so several instances never meet.
class MorvextInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    programFolder_ = root_.path() / "program";
    fs::copy(MORVEXT_PROGRAM_DIR, programFolder_, fs::copy_options::recursive);
    // A log left by an earlier run in the staged folder must not pass for ours.
    fs::remove(programFolder_ / "morvext.log");
    fs::create_directories(root_.path() / "data");
    fs::create_directories(root_.path() / "runtime");
    httpPort_ = test_support::freeLoopbackPort();
    writeSettings(httpPort_);
    setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_.path() / "runtime").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }

  void writeSettings(int httpPort) {
    std::ofstream conf(programFolder_ / "morvext.conf");
    conf << "http_port = " << httpPort << "\nwebsocket_port = " << test_support::freeLoopbackPort()
         << "\nheadless = 1\n";
  }

  std::unique_ptr<test_support::ChildProcess> start() {
    return std::make_unique<test_support::ChildProcess>((programFolder_ / "Morvext").string(),
                                                        std::vector<std::string>{});
  }

  std::string logPath() const { return (programFolder_ / "morvext.log").string(); }

  // Start-up is done once the server was initialised and the engine runs.
  bool waitUntilInitialised() { return test_support::waitForFileText(logPath(), "Morvext Initialising...", 30s); }

  test_support::TempDir root_;
  fs::path programFolder_;
  int httpPort_ = 0;
};

TEST_F(MorvextInstance, StartsAnswersHttpAndQuitsCleanlyOnSigterm) {
  auto morvext = start();
  ASSERT_TRUE(morvext->started());
  ASSERT_TRUE(waitUntilInitialised()) << test_support::readWholeFile(logPath());

  const std::string token =
      test_support::readAccessToken(test_support::accessTokenFile(root_.path() / "runtime"));
  ASSERT_EQ(token.size(), 64u);
  const auto answer =
      test_support::exchange(httpPort_, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer,
            "HTTP/1.1 202 OK\nContent-Type: text/html; charset=ISO-8859-1\nContent-Length: 0\n"
            "Set-Cookie: morvext_token=" +
                token + "; SameSite=Strict; Path=/; HttpOnly\n\n\n");

  morvext->signal(SIGTERM);
  EXPECT_EQ(morvext->waitForExit(20s), 0);
  const std::string log = test_support::readWholeFile(logPath());
  EXPECT_NE(log.find("Morvext Closing...\r\n"), std::string::npos) << log;
}

// The reload re-reads DLNAconfig.txt: one device type more there before the
// signal is one more registered after it.
TEST_F(MorvextInstance, SighupReloadsAndKeepsRunning) {
  auto morvext = start();
  ASSERT_TRUE(waitUntilInitialised());
  const std::string registered = "Number of device types registered:";
  // DLNA starts (and logs its device types) after the log has opened.
  ASSERT_TRUE(test_support::waitForFileText(logPath(), registered, 10s))
      << test_support::readWholeFile(logPath());
  const std::string log = test_support::readWholeFile(logPath());
  const auto at = log.rfind(registered);
  ASSERT_NE(at, std::string::npos) << log;
  const int before = std::stoi(log.substr(at + registered.size()));

  const fs::path config = programFolder_ / "DLNAconfig.txt";
  const std::string entries = test_support::readWholeFile(config.string());
  std::ofstream(config) << "Test set\nTest Maker.*\n"
                           "http-get:*:video/mpeg:DLNA.ORG_OP=00\nplain\n\n"
                        << entries;
  morvext->signal(SIGHUP);
  EXPECT_TRUE(test_support::waitForFileText(logPath(), registered + std::to_string(before + 1),
                                            10s))
      << test_support::readWholeFile(logPath());
  EXPECT_FALSE(morvext->waitForExit(500ms)) << "SIGHUP must not end the program";
  EXPECT_TRUE(test_support::exchange(httpPort_, "GET / HTTP/1.1\r\n\r\n"));
  morvext->signal(SIGTERM);
  EXPECT_EQ(morvext->waitForExit(20s), 0);
}

TEST_F(MorvextInstance, ASigtermDuringStartUpQuitsCleanlyToo) {
  // Entering its program folder is the first thing Morvext does after it
  // catches the quit signals; the signal is sent the moment it is seen.
  const fs::path folder = fs::canonical(programFolder_);
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto morvext = start();
    ASSERT_TRUE(morvext->started());
    const std::string cwd = "/proc/" + std::to_string(morvext->pid()) + "/cwd";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::error_code error;
    while (fs::read_symlink(cwd, error) != folder && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50us);
    morvext->signal(SIGTERM);
    EXPECT_EQ(morvext->waitForExit(20s), 0) << "attempt " << attempt;
  }
}

// A stand-in interface shell window that records what reaches it.
class FakeShellWindow {
 public:
  FakeShellWindow()
      : window_(kShellWindowClass, "Morvext interface",
                [this](const platform::IncomingMessage& message) {
                  std::lock_guard lock(mutex_);
                  messages_.push_back(message.message);
                  return platform::LResult{0};
                },
                platform::Dispatch::Listener) {}
  std::vector<uint32_t> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::vector<uint32_t> messages_;
  platform::MessageWindow window_;
};

TEST_F(MorvextInstance, CloseFromTheShellQuitsWithoutClosingTheShellBack) {
  FakeShellWindow shell;
  auto morvext = start();
  ASSERT_TRUE(waitUntilInitialised());
  const auto mainWindow = platform::findWindow(kMainWindowClass, kMainWindowTitle);
  ASSERT_NE(mainWindow, 0u);
  EXPECT_TRUE(platform::sendMessage(mainWindow, platform::kMsgClose, 999, 999));
  EXPECT_EQ(morvext->waitForExit(20s), 0);
  for (uint32_t message : shell.messages()) EXPECT_NE(message, platform::kMsgClose);
  EXPECT_NE(test_support::readWholeFile(logPath()).find("Morvext Closing..."), std::string::npos);
  EXPECT_EQ(platform::findWindow(kMainWindowClass, kMainWindowTitle), 0u);
}

TEST_F(MorvextInstance, TrayQuitAlsoClosesTheShell) {
  FakeShellWindow shell;
  auto morvext = start();
  ASSERT_TRUE(waitUntilInitialised());
  const auto mainWindow = platform::findWindow(kMainWindowClass, kMainWindowTitle);
  ASSERT_NE(mainWindow, 0u);
  constexpr uint32_t kCommandMessage = 0x0111;
  platform::sendMessage(mainWindow, kCommandMessage, 2026, 0);
  EXPECT_EQ(morvext->waitForExit(20s), 0);
  const auto messages = shell.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), platform::kMsgClose), messages.end());
}

// An interface the vendor server sends with a broken stamp: after the last
// attempt's box the program quits as a quit signal makes it, through the
// shutdown (which closes the interface shell), and returns 0 from main.
TEST_F(MorvextInstance, AnInterfaceThatCannotBeHadEndsTheProgramThroughItsShutdown) {
  std::ofstream(programFolder_ / "content" / "UI.stamp") << "notdigit";
  FakeShellWindow shell;
  auto morvext = start();
  ASSERT_TRUE(morvext->started());
  // Thirty attempts, a second apart.
  EXPECT_EQ(morvext->waitForExit(90s), 0);
  const auto messages = shell.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), platform::kMsgClose), messages.end());
}

TEST_F(MorvextInstance, SecondInstanceOnABusyPortEndsWithAnError) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(httpPort_));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 1), 0);

  auto morvext = start();
  const auto code = morvext->waitForExit(30s);
  close(fd);
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
}

// A runtime folder someone else made or can change ends the start at once:
// exit code 1 and one line on standard error that names the folder.
TEST_F(MorvextInstance, ARuntimeFolderThatIsNotOursStopsTheStartWithAnError) {
  const fs::path runtime = root_.path() / "runtime";
  const fs::path folder = runtime / "morvext";
  const fs::path elsewhere = root_.path() / "elsewhere";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"another owner",
       [&] {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0700);
         ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
       }},
      {"open to others",
       [&] {
         fs::create_directory(folder);
         chmod(folder.c_str(), 0777);
       }},
      {"a symbolic link",
       [&] {
         fs::create_directory(elsewhere);
         chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, folder);
       }},
      {"a file", [&] { std::ofstream(folder) << "x"; }},
  };
  const fs::path errors = root_.path() / "stderr.txt";
  for (const Case& hostile : cases) {
    fs::remove_all(folder);
    fs::remove_all(elsewhere);
    hostile.make();
    fs::remove(logPath());
    test_support::ChildProcess morvext(
        "/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", (programFolder_ / "Morvext").string(),
                    errors.string()});
    EXPECT_EQ(morvext.waitForExit(20s), 1) << hostile.what;
    const std::string text = test_support::readWholeFile(errors.string());
    EXPECT_NE(text.find(folder.string()), std::string::npos) << hostile.what << ": " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << hostile.what << ": " << text;
  }
  fs::remove_all(folder);
}

}  // namespace
