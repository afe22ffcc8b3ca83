/*
 * Makes the process's token on first use, writes it to a file for scripts, and checks what
 * requests present against it. Publishing, comparing and the cookie line all go through
 * accessToken(), so they share one value. Cookie headers are split into pairs here, and the values
 * under the token's name go to the same comparison as a bare token.
 */
#include "core/access_token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "platform/paths.h"

namespace {

constexpr std::size_t kTokenBytes = 32;

std::string makeToken() {
  unsigned char bytes[kTokenBytes];
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what is already filled.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A guessable token would open the command API to every web page.
      std::fprintf(stderr, "morvext: no random bytes for the access token: %s\n",
                   std::strerror(errno));
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (const unsigned char byte : bytes) {
    // High half first: byte 0xA7 becomes "a7", so 32 bytes give 64 characters.
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

const std::string& accessToken() {
  // A function-local static is initialised once even when several threads make the first call; the
  // others wait for it.
  static const std::string token = makeToken();
  return token;
}

bool publishAccessToken() {
  const std::string path = platform::accessTokenFilePath();
  // The token must not be readable, or replaceable, by another user: the
  // folder is the runtime folder, checked as the message windows check it.
  if (const std::string problem = platform::prepareRuntimeFolder(); !problem.empty()) {
    writeLogText("The access token file cannot be written: ", problem);
    return false;
  }
  // The file holds a newline after the token, which a reader has to strip: the comparison demands
  // the exact length.
  if (!platform::replaceFileAtomically(path, accessToken() + "\n", /*ownerOnly=*/true)) {
    writeLogText("The access token file cannot be written: ", std::strerror(errno));
    return false;
  }
  writeLogText("Access token for scripts in ", path);
  return true;
}

bool accessTokenMatches(std::string_view given) {
  const std::string& token = accessToken();
  if (given.size() != token.size()) return false;
  // Differing bits are gathered over the whole length instead of returning at the first mismatch,
  // so the time does not show how many leading characters were right.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  }
  return difference == 0;
}

bool cookiesCarryAccessToken(std::string_view cookies) {
  bool carried = false;
  while (!cookies.empty()) {
    const std::size_t end = cookies.find(';');
    const std::string_view pair = trimmed(cookies.substr(0, end));
    // PAIR stays valid here: it views the caller's characters, and only the view COOKIES moves on.
    // Without a further semicolon it becomes empty, which ends the loop.
    cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    if (trimmed(pair.substr(0, equals)) != kAccessTokenCookieName) continue;
    // Every cookie is looked at, so the time taken does not tell which one matched.
    carried = accessTokenMatches(trimmed(pair.substr(equals + 1))) || carried;
  }
  return carried;
}

std::string accessTokenCookieLine() {
  // HttpOnly hides the cookie from page scripts, and SameSite=Strict keeps browsers from sending
  // it with requests other sites cause.
  return "Set-Cookie: " + std::string(kAccessTokenCookieName) + "=" + accessToken() +
         "; SameSite=Strict; Path=/; HttpOnly";
}
