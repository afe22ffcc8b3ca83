#include "control/offscreen_browser.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "control/web_content_address.h"
#include "core/capture_messages.h"
#include "core/output_reasons.h"
#include "core/settings.h"
#include "platform/message_window.h"
#include "test_support.h"

namespace {

// The browser's word that its page kept crashing becomes output 1's reason
// and the idle page; the next tile's start clears only that reason.
TEST(OffscreenBrowserStatus, APageThatKeptCrashingIsSaidAndTheIdlePageShown) {
  test_support::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  OffscreenBrowser browser;
  browser.openStatusWindow();
  browser.address().set("http://pages.example/heavy.html");
  const platform::WindowHandle status =
      platform::findWindow(kBrowserStatusClass, kBrowserStatusTitle);
  ASSERT_NE(status, 0u);
  EXPECT_EQ(platform::sendCopyData(status, 0, 77, nullptr, 0), 0) << "another message";
  EXPECT_EQ(outputReason(1), "");
  EXPECT_EQ(platform::sendCopyData(status, 0, kPageKeptCrashingId, nullptr, 0), 1);
  EXPECT_EQ(outputReason(1), "The page kept crashing");
  EXPECT_EQ(browser.address().get(), currentSettings().vendorSite + "/ui.html");

  browser.forgetPageCrashes();
  EXPECT_EQ(outputReason(1), "");
  reportOutputReason(1, "The TV went away");
  browser.forgetPageCrashes();
  EXPECT_EQ(outputReason(1), "The TV went away");
  clearOutputReason(1);

  // The page shown on the second TV: its crash is that TV's reason.
  browser.setPageOutput(2);
  EXPECT_EQ(platform::sendCopyData(status, 0, kPageKeptCrashingId, nullptr, 0), 1);
  EXPECT_EQ(outputReason(2), "The page kept crashing");
  EXPECT_EQ(outputReason(1), "");
  browser.forgetPageCrashes();
  EXPECT_EQ(outputReason(2), "");
}

}  // namespace
