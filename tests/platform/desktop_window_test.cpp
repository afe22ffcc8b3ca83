#include <gtest/gtest.h>

#include "platform/desktop_window.h"
#include "platform/message_window.h"
#include "platform_test_support.h"

namespace {

using platform_test::ScopedEnv;

// Handles stand for X11 windows by their id, or for message windows that may
// name the X11 window showing them; the two kinds never meet.
TEST(DesktopWindowTest, HandlesStandForDesktopWindowsOneWayOrTheOther) {
  test_support::TempDir runtime;
  ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.str());
  EXPECT_EQ(platform::handleOfDesktopWindow(0x00a00007), 0x00a00007u);
  EXPECT_EQ(platform::handleOfDesktopWindow(0x1fffffff), 0x1fffffffu);
  EXPECT_EQ(platform::handleOfDesktopWindow(0x20000000), 0u);  // not an X11 id
  EXPECT_EQ(platform::desktopWindowOf(0x00a00007), 0x00a00007u);
  EXPECT_EQ(platform::desktopWindowOf(0), 0u);

  platform::MessageWindow window("TEST_SHOWN", "shown", [](const platform::IncomingMessage&) {
    return platform::LResult{0};
  }, platform::Dispatch::Listener);
  ASSERT_NE(window.handle(), 0u);
  EXPECT_NE(window.handle() & platform::kMessageWindowHandleBit, 0u);
  EXPECT_EQ(platform::desktopWindowOf(window.handle()), 0u);  // none named yet
  ASSERT_TRUE(window.attachDesktopWindow(0x00c0001a));
  EXPECT_EQ(platform::desktopWindowOf(window.handle()), 0x00c0001au);
  // Still found as before.
  EXPECT_EQ(platform::findWindow("TEST_SHOWN", "shown"), window.handle());
  // A handle with bit 31 that names no window stands for nothing.
  EXPECT_EQ(platform::desktopWindowOf(window.handle() ^ 1), 0u);
  // Without a display nothing on the desktop can be done.
  ScopedEnv display("DISPLAY", std::nullopt);
  EXPECT_FALSE(platform::activateDesktopWindow(0x00c0001a));
  EXPECT_FALSE(platform::bringWindowToFront(0x00c0001a));
}

}  // namespace
