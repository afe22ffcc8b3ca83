/*
 * Checks that the access token is published only into a folder closed to other users, and that a
 * cookie text passes only with the exact cookie name and the whole token. The publishing test
 * works in a temporary runtime folder, while the cookie test compares against the token held in
 * the process and reads no file.
 */
#include "core/access_token.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "access_token_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(AccessToken, IsWrittenForTheUserAloneAndOnlyIntoAPrivateFolder) {
  const test_support::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  const fs::path folder = runtime.path() / "morvext";
  fs::create_directory(folder);

  // A folder others may enter gets no secret.
  fs::permissions(folder,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  // Mode 0755 must make publishing fail before a file appears.
  EXPECT_FALSE(publishAccessToken());
  EXPECT_FALSE(fs::exists(test_support::accessTokenFile(runtime.path())));

  // The same folder at 0700 now succeeds, so its mode alone decided the refusal.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  ASSERT_TRUE(publishAccessToken());
  const fs::path file = test_support::accessTokenFile(runtime.path());
  struct stat info;
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string token = test_support::readAccessToken(file);
  EXPECT_EQ(token, accessToken());
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Exactly one entry means that publishing left no temporary file beside the token.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(AccessToken, IsFoundAmongCookiesOnlyWhole) {
  const std::string token = accessToken();
  EXPECT_TRUE(cookiesCarryAccessToken("morvext_token=" + token));
  EXPECT_TRUE(cookiesCarryAccessToken("a=1;morvext_token=" + token + " ; b=2"));
  // An old cookie of an earlier run beside the new one (another path).
  EXPECT_TRUE(cookiesCarryAccessToken("morvext_token=00; morvext_token=" + token));
  EXPECT_FALSE(cookiesCarryAccessToken(""));
  EXPECT_FALSE(cookiesCarryAccessToken("other_token=" + token));
  // One digit too many, 65, must fail just as 63 do below, so neither a prefix nor a longer value
  // matches.
  EXPECT_FALSE(cookiesCarryAccessToken("morvext_token=" + token + "0"));
  EXPECT_FALSE(cookiesCarryAccessToken("morvext_token=" + token.substr(0, 63)));
  // The name must match from its first letter, not merely end in the right text.
  EXPECT_FALSE(cookiesCarryAccessToken("xmorvext_token=" + token));
}

}  // namespace
