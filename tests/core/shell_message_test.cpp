/*
 * Checks the 32-byte message sent to the browser window and the routing done by sendShellMessage.
 * The first test needs no windows: it encodes a message, compares the bytes and decodes them
 * again. The others create real message windows in this process, whose handlers store what arrives
 * in the fixture's vectors, and then look at those vectors after sending. A window must exist
 * before the send, since sending fails when the browser window is absent.
 */
#include "core/shell_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "test_support.h"

namespace {

TEST(ShellCopyDataMessage, EncodesThirtyTwoLittleEndianBytes) {
  // 793 is 0x319, so its bytes are 19 03 00 00; 0x70000 becomes 00 00 07 00.
  const ShellCopyDataMessage message{5, 793, 0x11223344u, 0x70000u, 0};
  const auto bytes = message.encode();
  const std::array<uint8_t, 32> expected = {5, 0, 0, 0, 0x19, 0x03, 0, 0, 0x44, 0x33, 0x22, 0x11,
                                            0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  const auto decoded = ShellCopyDataMessage::decode(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->code, 5);
  EXPECT_EQ(decoded->param1, 793);
  EXPECT_EQ(decoded->param2, 0x11223344u);
  EXPECT_EQ(decoded->param3, 0x70000u);
  // Minus one is four 0xFF bytes in two's complement, so byte 7, the top byte of the second field,
  // shows that the sign survives.
  const auto negative = ShellCopyDataMessage{2, -1, 0, 0, 0}.encode();
  EXPECT_EQ(negative[7], 0xFF);
}

// Stand-in windows of the external browser and the interface shell in this
// process, recording what reaches them.
class ShellWindows : public ::testing::Test {
 protected:
  struct Received {
    uint32_t message;
    std::vector<uint8_t> data;
  };
  // Set before the test body creates its windows, so code that reads the variable finds this
  // fixture's own folder.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }

  std::unique_ptr<platform::MessageWindow> makeWindow(const char* className, const char* title,
                                                      std::vector<Received>& into) {
    // The handler keeps a reference to the vector, which must outlive the window. The fixture's
    // vectors do, because the windows are locals of the test body.
    return std::make_unique<platform::MessageWindow>(
        className, title,
        [this, &into](const platform::IncomingMessage& message) {
          std::lock_guard lock(mutex_);
          into.push_back({message.message, message.data});
          return platform::LResult{1};
        },
        platform::Dispatch::Listener);
  }
  std::vector<Received> browserGot() {
    // Returns a copy made under the handler's lock, so a test can index the result while messages
    // may still arrive.
    std::lock_guard lock(mutex_);
    return browser_;
  }
  std::vector<Received> shellGot() {
    std::lock_guard lock(mutex_);
    return shell_;
  }

  test_support::TempDir runtime_;
  std::mutex mutex_;
  std::vector<Received> browser_;
  std::vector<Received> shell_;
};

TEST_F(ShellWindows, WithoutTheBrowserWindowNothingIsSent) {
  auto shell = makeWindow(kShellWindowClass, "Morvext", shell_);
  // An open shell window is not enough: without the browser window the close request reaches
  // neither.
  EXPECT_FALSE(sendShellMessage(kShellClose, 0, 0, 0, 0));
  EXPECT_FALSE(sendShellMessage(kShellPostMessage, 24, 1, 3, 0));
  EXPECT_TRUE(shellGot().empty());
}

TEST_F(ShellWindows, CloseAlsoClosesTheShellButCodeSevenDoesNot) {
  auto browser = makeWindow(kBrowserWindowClass, kBrowserWindowTitle, browser_);
  auto shell = makeWindow(kShellWindowClass, "any title", shell_);

  EXPECT_TRUE(sendShellMessage(kShellCloseOnly, 0, 0, 0, 0));
  ASSERT_EQ(browserGot().size(), 1u);
  // The close-only code is translated on the way: the browser receives the ordinary close code,
  // read here from the lowest byte of the encoded message.
  EXPECT_EQ(browserGot()[0].data[0], kShellClose);
  EXPECT_TRUE(shellGot().empty());

  EXPECT_TRUE(sendShellMessage(kShellClose, 0, 0, 0, 0));
  ASSERT_EQ(shellGot().size(), 1u);
  EXPECT_EQ(shellGot()[0].message, platform::kMsgClose);
}

TEST_F(ShellWindows, BrowserHomeCarriesTheBrowserWindowsOwnHandle) {
  auto browser = makeWindow(kBrowserWindowClass, kBrowserWindowTitle, browser_);
  EXPECT_TRUE(sendShellMessage(kShellPostMessage, 793, 0, 0x70000, 0));
  ASSERT_EQ(browserGot().size(), 1u);
  const auto message = ShellCopyDataMessage::decode(browserGot()[0].data.data(), browserGot()[0].data.size());
  ASSERT_TRUE(message);
  EXPECT_EQ(browserGot()[0].data.size(), 32u);
  // The caller passed 0 as the second parameter, so the sender must have filled in the handle.
  EXPECT_EQ(message->param2, browser->handle());
  EXPECT_EQ(message->param3, 0x70000u);
}

}  // namespace
