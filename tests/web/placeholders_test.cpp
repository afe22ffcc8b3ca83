#include "web/placeholders.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The code stays for what reads it; the label is what people are shown.
TEST(PagePlaceholders, VersionCodeAndTheSplashsVersionLabel) {
  std::string page = "[MORVEXTVERSION] [MORVEXTRELEASE] [MORVEXTRELEASE]";
  replacePagePlaceholders(page);
  const std::string label = kVersionLabelText;
  EXPECT_EQ(page, std::string("[") + kProgramVersionCode + "] [" + label + "] [" + label + "]");
  EXPECT_TRUE(label.starts_with("version ")) << label;
}

}  // namespace
