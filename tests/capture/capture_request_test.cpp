// Glenvix's command line and the start page it gives the browser.
#include "capture/glenvix/capture_request.h"

#include <gtest/gtest.h>

#include "capture/glenvix/landing_address.h"

namespace {

// The suffix is the last five characters: space, at sign, rate digit, any character, mode digit.
// In " @5z2" the 5 gives rate 50 and the 2 gives mode 2. One accepted digit is enough to cut all
// five, the other value falling back to 60 or 0; with neither accepted, the address keeps them.
TEST(CaptureRequest, SuffixSetsRateAndModeAndIsCutOnlyWhenADigitIsRecognised) {
  const struct {
    const char* line;
    const char* address;
    int rate;
    int mode;
  } cases[] = {
      {"http://a.example/x @6@1", "http://a.example/x", 60, 1},
      {"http://a.example/x @4@2", "http://a.example/x", 40, 2},  // what Morvext sends
      {"http://a.example/x @3@0", "http://a.example/x", 30, 0},
      {"http://a.example/x @5z2", "http://a.example/x", 50, 2},  // any second character
      // One digit outside its set: the default for it, the suffix still cut.
      {"http://a.example/x @9@1", "http://a.example/x", 60, 1},
      {"http://a.example/x @4@7", "http://a.example/x", 40, 0},
      // Both outside: the suffix is part of the address.
      {"http://a.example/x @9@7", "http://a.example/x @9@7", 60, 0},
      {"http://a.example/x @2@3", "http://a.example/x @2@3", 60, 0},
      // Not a suffix: no space before it, no at sign, too short.
      {"http://a.example/x@6@1", "http://a.example/x@6@1", 60, 0},
      {"http://a.example/x #6@1", "http://a.example/x #6@1", 60, 0},
      {"@6@1", "@6@1", 60, 0},
      {" @6@1", "", 60, 1},
      {"http://a.example/", "http://a.example/", 60, 0},
      {"", "", 60, 0},
  };
  for (const auto& c : cases) {
    const CaptureRequest request = parseCaptureRequest(c.line);
    EXPECT_EQ(request.address, c.address) << c.line;
    EXPECT_EQ(request.rate, c.rate) << c.line;
    EXPECT_EQ(request.mode, c.mode) << c.line;
  }
}

TEST(CaptureRequest, ArgumentsJoinWithSpaces) {
  char program[] = "Glenvix";
  char address[] = "http://a.example/x";
  char suffix[] = "@4@2";
  char* argv[] = {program, address, suffix};
  // The suffix arrives as an argument of its own, so the join must put back the space that
  // parseCaptureRequest needs before the at sign.
  EXPECT_EQ(joinedArguments(3, argv), "http://a.example/x @4@2");
  EXPECT_EQ(joinedArguments(1, argv), "");
}

TEST(LandingAddress, QueryValueEncodingAndHost) {
  EXPECT_EQ(percentEncodeQueryValue("AZaz09-._~"), "AZaz09-._~");
  // Encoding goes byte by byte: the single byte 0xe9 becomes %E9, with no conversion to UTF-8
  // first.
  EXPECT_EQ(percentEncodeQueryValue("http://x.example/a b?c=1&d='\xe9'"),
            "http%3A%2F%2Fx.example%2Fa%20b%3Fc%3D1%26d%3D%27%E9%27");
  Settings bundle;
  bundle.httpPort = 8123;
  EXPECT_EQ(landingAddress(bundle, "http://x.example/?a&b"),
            "http://localhost:8123/chromeLandingPageNew.php?url=http%3A%2F%2Fx.example%2F%3Fa%26b");
  // A set vendorHost takes the place of localhost and httpPort: the scheme becomes https and the
  // host keeps its own port.
  Settings vendor;
  vendor.vendorHost = "vendor.example:8443";
  EXPECT_EQ(landingAddress(vendor, "x"), "https://vendor.example:8443/chromeLandingPageNew.php?url=x");
}

TEST(LandingAddress, StartPageKeepsTheEncodedAddressThroughTheDataAddress) {
  // The browser percent-decodes a data address once before running its script, so each percent
  // sign is written as %25: %27 goes in as %2527 and comes out as %27. Left as it was, it would
  // decode to a quote and end the script's string early.
  const std::string argument =
      applicationPageArgument("http://localhost:8080/chromeLandingPageNew.php?url=a%26b%27c");
  EXPECT_EQ(argument,
            "--app=data:text/html, <html><body><script>window.resizeTo(1280, 720); "
            "window.location = 'http://localhost:8080/chromeLandingPageNew.php?url=a%2526b%2527c';"
            "document.title = '--Morvext--'; </script></body></html>");
}

}  // namespace
