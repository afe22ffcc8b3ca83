// Window pictures from a private Xvfb display: what the window shows, also
// when another window covers it (composited), and the damage watch.
#include <gtest/gtest.h>
// After gtest: Xlib defines None, a name gtest uses.
#include <X11/Xlib.h>

#include "capture/window_capture.h"

#include <chrono>
#include <thread>

#include "capture/private_display.h"
#include "capture/x11_connection.h"
#include "platform/clock.h"

namespace {

// Gives each test its own 640 x 480 X server and a connection to it, so the windows of one test
// cannot cover those of another or be found in their place.
class WindowCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    display_ = PrivateDisplay::start(640, 480, &error);
    ASSERT_TRUE(display_) << error;
    connection_ = capture::X11Connection::open(display_->name());
    ASSERT_TRUE(connection_);
  }

  // A new window is stacked above the earlier ones, so a later call with an overlapping place
  // covers them. XSync returns once the server has handled the requests; the further 100 ms let
  // the display settle.
  capture::XWindowId makeWindow(int x, int y, int w, int h, unsigned long colour,
                                const char* title) {
    Display* d = connection_->display();
    const Window window = XCreateSimpleWindow(d, connection_->root(), x, y, static_cast<unsigned>(w),
                                              static_cast<unsigned>(h), 0, 0, colour);
    XStoreName(d, window, title);
    XMapWindow(d, window);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return window;
  }

  // Blue, green, red of the picture's pixel.
  static uint32_t pixel(const capture::WindowPicture& p, int x, int y) {
    // 0x336699 lies in memory as the bytes 99, 66, 33, so the shifts rebuild the colour given to
    // makeWindow.
    const uint8_t* at = p.pixels + y * p.stride + 4 * x;
    return static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[1]) << 8 | at[0];
  }

  std::unique_ptr<PrivateDisplay> display_;
  // Declared after display_ and so destroyed before it: the connection closes while its server
  // still runs.
  std::unique_ptr<capture::X11Connection> connection_;
};

TEST_F(WindowCaptureTest, FindsTheWindowAndTakesItsPictureCutToTheLimit) {
  const auto window = makeWindow(10, 10, 300, 200, 0x336699, "--Morvext--");
  EXPECT_EQ(connection_->findWindowByTitle("--Morvext--"), window);
  // makeWindow sets a title but no process id, yet a search for process 0 has to give this window.
  EXPECT_EQ(connection_->findWindowOfProcess(0), window);
  EXPECT_EQ(connection_->rootOwner(window), window);
  auto capture = capture::WindowCapture::create(*connection_, window, false);
  ASSERT_TRUE(capture);
  ASSERT_TRUE(capture->grab(1280, 720));
  capture::WindowPicture picture = capture->picture();
  EXPECT_EQ(picture.width, 300);
  EXPECT_EQ(picture.height, 200);
  EXPECT_EQ(pixel(picture, 150, 100), 0x336699u);
  ASSERT_TRUE(capture->grab(120, 80));
  picture = capture->picture();
  EXPECT_EQ(picture.width, 120);
  EXPECT_EQ(picture.height, 80);

  // The round trip of XSync has the window gone at the server before the grab that must fail.
  XDestroyWindow(connection_->display(), window);
  XSync(connection_->display(), False);
  EXPECT_FALSE(capture->grab(1280, 720)) << "a window that went away";
}

TEST_F(WindowCaptureTest, CompositedCaptureSeesTheWindowUnderAnotherOne) {
  const auto below = makeWindow(0, 0, 200, 200, 0x00ff00, "below");
  auto capture = capture::WindowCapture::create(*connection_, below, true);
  ASSERT_TRUE(capture);
  ASSERT_TRUE(capture->composited());
  // Created after the capture and above the first window, it covers point (100, 100); pixels read
  // from the screen there would be red, 0xff0000.
  makeWindow(0, 0, 300, 300, 0xff0000, "above");
  ASSERT_TRUE(capture->grab(1280, 720));
  EXPECT_EQ(pixel(capture->picture(), 100, 100), 0x00ff00u);
}

TEST_F(WindowCaptureTest, DamageTellsWhenTheWindowWasDrawnOn) {
  const auto window = makeWindow(0, 0, 100, 100, 0x000000, "drawn");
  auto capture = capture::WindowCapture::create(*connection_, window, false);
  ASSERT_TRUE(capture);
  EXPECT_TRUE(capture->takeDamage()) << "always before the first picture";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Uses up damage left from mapping the window, whatever the result, so that the next call must
  // report none.
  capture->takeDamage();
  EXPECT_FALSE(capture->takeDamage());
  Display* d = connection_->display();
  GC gc = XCreateGC(d, window, 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  XFillRectangle(d, window, gc, 0, 0, 50, 50);
  XFreeGC(d, gc);
  XSync(d, False);
  bool seen = false;
  // The report may arrive some time after the drawing, so it is polled for, with 50 waits of 10 ms
  // at most.
  for (int i = 0; i < 50 && !seen; ++i) {
    seen = capture->takeDamage();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(seen);
  ASSERT_TRUE(capture->grab(1280, 720));
  EXPECT_EQ(pixel(capture->picture(), 10, 10), 0xffffffu);
}

// A picture grabbed a while after the drawing is stamped with the drawing,
// on the clock the receiver compares with, not with the grab.
TEST_F(WindowCaptureTest, DamageTimeTellsWhenTheDrawingWasDone) {
  const auto window = makeWindow(0, 0, 100, 100, 0x000000, "stamped");
  auto capture = capture::WindowCapture::create(*connection_, window, false);
  ASSERT_TRUE(capture);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  capture->takeDamage();
  Display* d = connection_->display();
  GC gc = XCreateGC(d, window, 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  // The two clock readings bracket the drawing: XSync returns only after the server has handled
  // the fill, so the damage time must lie between them, give or take 1 ms.
  const double before = preciseClockMs();
  XFillRectangle(d, window, gc, 0, 0, 50, 50);
  XSync(d, False);
  const double after = preciseClockMs();
  XFreeGC(d, gc);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  ASSERT_TRUE(capture->takeDamage());
  ASSERT_TRUE(capture->grab(1280, 720));
  const double grabbed = preciseClockMs();
  const double drawn = capture::drawnAtMs(capture->lastDamageTime(), grabbed);
  EXPECT_GE(drawn, before - 1.0);
  EXPECT_LE(drawn, after + 1.0);
  // The 40 ms pause before the grab makes this hold for a stamp of the drawing and fail for one of
  // the grab itself.
  EXPECT_LT(drawn, grabbed - 30.0);
}

TEST(PrivateDisplay, GoesAwayWithItsObject) {
  std::string error;
  auto display = PrivateDisplay::start(320, 240, &error);
  ASSERT_TRUE(display) << error;
  EXPECT_EQ(display->name().front(), ':');
  EXPECT_TRUE(display->running());
  // Copied, because the name is still needed after reset() has destroyed the display.
  const std::string name = display->name();
  display.reset();
  EXPECT_FALSE(capture::X11Connection::open(name)) << "Xvfb still answers";
}

}  // namespace
