#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/foreground.h"
#include "core/shell_message.h"
#include "core/window_commands.h"
#include "platform/clock.h"
#include "platform/message_window.h"
#include "websocket_test_support.h"
#include "ws_client.h"

namespace {

struct Sent {
  int32_t message;
  uint32_t wParam;
  uint32_t lParam;
  bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Sent& sent) {
  return out << "{" << sent.message << ", " << sent.wParam << ", 0x" << std::hex << sent.lParam
             << std::dec << "}";
}

// Stand-ins for the external browser's window and the foreground target,
// recording what reaches them.
class BrowserControl : public ::testing::Test {
 protected:
  BrowserControl()
      : browser_(kBrowserWindowClass, kBrowserWindowTitle,
                 [this](const platform::IncomingMessage& in) { return record(in); },
                 platform::Dispatch::Listener),
        target_("MORVEXT_TEST_TARGET", "target",
                [this](const platform::IncomingMessage& in) {
                  std::lock_guard lock(mutex_);
                  targetMessages_.push_back(in.message);
                  return platform::LResult{1};
                },
                platform::Dispatch::Listener) {}

  platform::LResult record(const platform::IncomingMessage& in) {
    std::lock_guard lock(mutex_);
    if (in.message != platform::kMsgCopyData || in.dwData != kShellMessageId) return 0;
    auto decoded = ShellCopyDataMessage::decode(in.data.data(), in.data.size());
    if (!decoded || decoded->code != kShellPostMessage) return 0;
    got_.push_back({decoded->param1, decoded->param2, decoded->param3});
    return 1;
  }

  std::vector<Sent> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

  std::mutex mutex_;
  std::vector<Sent> got_;
  std::vector<uint32_t> targetMessages_;
  platform::MessageWindow browser_;
  platform::MessageWindow target_;
};

constexpr uint32_t kMove = 512;
constexpr uint32_t kDown = 513;
constexpr uint32_t kUp = 514;

uint32_t at(uint32_t x, uint32_t y) { return y << 16 | x; }

// A press, a drag and a release become down, move and up with the button
// flag; a message repeating the last one sent (position, buttons and the
// buttons before) sends nothing; other texts send nothing.
TEST_F(BrowserControl, MouseInputBecomesWindowMessagesForTheBrowser) {
  ASSERT_NE(browser_.handle(), 0u);
  setForegroundTarget(target_.handle());

  struct Step {
    const char* text;
    std::optional<Sent> sends;
  };
  const std::vector<Step> steps = {
      {"xmouse:10,20,0", Sent{kMove, 0, at(10, 20)}},
      {"xmouse:10,20,0", std::nullopt},
      {"xmouse:10,20,1", Sent{kDown, 1, at(10, 20)}},
      // The buttons before changed (0 -> 1), so this is not a repeat yet.
      {"xmouse:10,20,1", Sent{kMove, 1, at(10, 20)}},
      {"xmouse:10,20,1", std::nullopt},
      {"xmouse:300,200,1", Sent{kMove, 1, at(300, 200)}},
      {"xmouse:300,200,0", Sent{kUp, 0, at(300, 200)}},
      {"xmouse:300,200,0", Sent{kMove, 0, at(300, 200)}},
      {"xmouse:300,200,0", std::nullopt},
      {"xkeyDown:65", std::nullopt},
      {"xkeyUp:65", std::nullopt},
      {"xclick:1,2,1", std::nullopt},
      {"mouse:1,2,0", std::nullopt},  // its first byte is not part of the text
      {"xmouse:5,six,1", std::nullopt},
      // Outside the 1280 x 720 page: refused, not wrapped into 16 bits.
      {"xmouse:-5,700,0", std::nullopt},
      {"xmouse:65546,20,0", std::nullopt},
      {"xmouse:10,65556,0", std::nullopt},
      {"xmouse:1280,0,0", std::nullopt},
      {"xmouse:0,720,0", std::nullopt},
      {"xmouse:0,0,0", Sent{kMove, 0, at(0, 0)}},
      {"xmouse:1279,719,2", Sent{kDown, 1, at(1279, 719)}},
  };

  WsClient client(websocket_test::serverPort(), "morvext-browsercontrol-protocol",
                  websocket_test::scriptHandshake());
  ASSERT_TRUE(client.connect());
  std::vector<Sent> expected;
  for (const Step& step : steps) {
    ASSERT_TRUE(client.send(step.text));
    if (step.sends) expected.push_back(*step.sends);
  }
  // The messages are handled in order, so the last one arriving means all
  // have been handled.
  const int64_t deadline = clockMs() + 20000;
  while (got().size() < expected.size() && clockMs() < deadline) client.serviceFor(10);
  client.serviceFor(100);
  EXPECT_EQ(got(), expected);
  EXPECT_TRUE(client.messages().empty());  // the channel never answers

  std::lock_guard lock(mutex_);
  ASSERT_FALSE(targetMessages_.empty());
  EXPECT_EQ(targetMessages_[0], platform::kMsgActivate);  // brought forward first
  setForegroundTarget(0);
}

// An external browser whose first mouse message keeps its handler busy
// until the test lets it go (or 8 s pass, within the senders' 10 s wait).
class BlockedBrowser : public ::testing::Test {
 protected:
  BlockedBrowser()
      : browser_(kBrowserWindowClass, kBrowserWindowTitle,
                 [this](const platform::IncomingMessage& in) { return record(in); },
                 platform::Dispatch::Listener) {}
  ~BlockedBrowser() override { release(); }

  platform::LResult record(const platform::IncomingMessage& in) {
    std::unique_lock lock(mutex_);
    if (in.message != platform::kMsgCopyData || in.dwData != kShellMessageId) return 0;
    auto decoded = ShellCopyDataMessage::decode(in.data.data(), in.data.size());
    if (!decoded || decoded->code != kShellPostMessage) return 0;
    got_.push_back({decoded->param1, decoded->param2, decoded->param3});
    if (got_.size() == 1) {
      blocking_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(8), [this] { return released_; });
      blocking_ = false;
    }
    return 1;
  }

  bool waitUntilBlocking() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return blocking_; });
  }
  bool stillBlocking() {
    std::lock_guard lock(mutex_);
    return blocking_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<Sent> got() {
    std::lock_guard lock(mutex_);
    return got_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool blocking_ = false;
  bool released_ = false;
  std::vector<Sent> got_;
  platform::MessageWindow browser_;
};

// A browser that does not answer holds up neither the picture streams nor
// the input sent after it: the thumbnails keep coming while it is busy, and
// afterwards every mouse message queued meanwhile reaches it in order.
TEST_F(BlockedBrowser, PicturesKeepFlowingAndInputWaitsInOrder) {
  ASSERT_NE(browser_.handle(), 0u);
  setForegroundTarget(0);

  WsClient control(websocket_test::serverPort(), "morvext-browsercontrol-protocol",
                   websocket_test::scriptHandshake());
  ASSERT_TRUE(control.connect());
  // A move, or a release when an earlier test left the button held.
  ASSERT_TRUE(control.send("xmouse:7,8,0"));
  ASSERT_TRUE(waitUntilBlocking());

  std::vector<Sent> expected = {{kDown, 1, at(7, 8)}};
  ASSERT_TRUE(control.send("xmouse:7,8,1"));
  for (uint32_t x = 10; x < 40; ++x) {
    ASSERT_TRUE(control.send("xmouse:" + std::to_string(x) + ",9,1"));
    expected.push_back({kMove, 1, at(x, 9)});
  }
  ASSERT_TRUE(control.send("xmouse:39,9,0"));
  expected.push_back({kUp, 0, at(39, 9)});

  WsClient thumbnails(websocket_test::serverPort(), "morvext-thumbstream-protocol",
                      websocket_test::scriptHandshake());
  ASSERT_TRUE(thumbnails.connect());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(thumbnails.send("xjustThumb"));
  ASSERT_TRUE(thumbnails.waitForMessages(4));
  EXPECT_TRUE(stillBlocking()) << "the pictures waited for the browser";

  release();
  const int64_t deadline = clockMs() + 20000;
  while (got().size() < expected.size() + 1 && clockMs() < deadline) control.serviceFor(10);
  control.serviceFor(100);
  std::vector<Sent> received = got();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.front().wParam, 0u);
  EXPECT_EQ(received.front().lParam, at(7, 8));
  received.erase(received.begin());
  EXPECT_EQ(received, expected);
}

// Stand-ins for both browsers' windows, recording the window messages and
// the typed texts that reach each.
class PageInput : public ::testing::Test {
 protected:
  struct Window {
    std::vector<Sent> messages;
    std::vector<std::string> texts;
  };

  platform::MessageWindow::Handler recorder(Window& window) {
    return [this, &window](const platform::IncomingMessage& in) -> platform::LResult {
      std::lock_guard lock(mutex_);
      if (in.message != platform::kMsgCopyData) return 0;
      if (in.dwData == kBrowserTextId) {
        window.texts.emplace_back(in.data.begin(), in.data.end());
        return 1;
      }
      auto decoded = ShellCopyDataMessage::decode(in.data.data(), in.data.size());
      if (in.dwData != kShellMessageId || !decoded || decoded->code != kShellPostMessage) return 0;
      window.messages.push_back({decoded->param1, decoded->param2, decoded->param3});
      return 1;
    };
  }

  std::size_t total(const Window& window) {
    std::lock_guard lock(mutex_);
    return window.messages.size() + window.texts.size();
  }

  // Sends TEXTS on a new connection and waits until EXPECTED messages and
  // texts reached WINDOW (then a little longer for any surplus).
  void sendAll(const std::vector<std::string>& texts, const Window& window, std::size_t expected) {
    WsClient client(websocket_test::serverPort(), "morvext-browsercontrol-protocol",
                    websocket_test::scriptHandshake());
    ASSERT_TRUE(client.connect());
    for (const std::string& text : texts) ASSERT_TRUE(client.send(text));
    const int64_t deadline = clockMs() + 20000;
    while (total(window) < expected && clockMs() < deadline) client.serviceFor(10);
    client.serviceFor(150);
  }

  std::mutex mutex_;
  Window offscreen_;
  Window own_;
};

// Wheel turns, named keys and typed text reach the off-screen browser as
// window messages and text messages in the order sent; what is malformed
// sends nothing. While the own-browser capture's control window exists it
// gets the input instead.
TEST_F(PageInput, WheelKeysAndTextReachTheBrowserThatShowsThePage) {
  platform::MessageWindow offscreen(kBrowserWindowClass, kBrowserWindowTitle, recorder(offscreen_),
                                    platform::Dispatch::Listener);
  ASSERT_NE(offscreen.handle(), 0u);
  setForegroundTarget(0);
  constexpr int32_t kWheel = 522;
  constexpr int32_t kKey = 256;
  const std::string longText = "xtext:" + std::string(1025, 'a');
  sendAll({"xwheel:100,200,0,120", "xwheel:1279,719,-30,-4000", "xwheel:5,5,0,-99999",
           "xwheel:5,5,0,0", "xwheel:1280,5,0,10", "xwheel:5,5,10", "xkey:Enter",
           "xkey:Backspace", "xkey:Shift", "xkey:", "xtext:Grüße 🙂", "xtext:",
           "xtext:bad \xff byte", longText, "xtext:a"},
          offscreen_, 7);
  {
    std::lock_guard lock(mutex_);
    const std::vector<Sent> expected = {
        {kWheel, 120u << 16, at(100, 200)},
        {kWheel, static_cast<uint32_t>(static_cast<uint16_t>(-4000)) << 16 |
                     static_cast<uint16_t>(-30),
         at(1279, 719)},
        // Farther than a message scrolls: the farthest it does.
        {kWheel, static_cast<uint32_t>(static_cast<uint16_t>(-4000)) << 16, at(5, 5)},
        {kKey, 0, 0x0d},
        {kKey, 0, 0x08},
    };
    EXPECT_EQ(offscreen_.messages, expected);
    EXPECT_EQ(offscreen_.texts, (std::vector<std::string>{"Grüße 🙂", "a"}));
  }

  platform::MessageWindow own(kOwnBrowserControlWindow, kOwnBrowserControlWindow, recorder(own_),
                              platform::Dispatch::Listener);
  ASSERT_NE(own.handle(), 0u);
  sendAll({"xwheel:10,20,0,53", "xtext:b"}, own_, 2);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(own_.messages, (std::vector<Sent>{{kWheel, 53u << 16, at(10, 20)}}));
  EXPECT_EQ(own_.texts, (std::vector<std::string>{"b"}));
  EXPECT_EQ(offscreen_.messages.size(), 5u) << "nothing more reached the off-screen browser";
}

}  // namespace
