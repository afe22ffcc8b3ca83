#pragma once
#include <string>
#include <string_view>

// The secret of this run that every request changing something, and every
// WebSocket handshake, must carry: 32 random bytes as 64 hexadecimal
// characters, made once per process. Browsers get it as a cookie, scripts
// read it from a file only the user can read and send it as a header.

inline constexpr std::string_view kAccessTokenCookieName = "morvext_token";
inline constexpr std::string_view kAccessTokenHeaderName = "X-Morvext-Token";

// The token; made on the first call (from any thread).
const std::string& accessToken();

// Writes the token to platform::accessTokenFilePath() with mode 0600, inside
// a runtime folder that must be this user's. False (with the reason logged)
// when it cannot be written.
bool publishAccessToken();

// Whether GIVEN is the token, compared in constant time.
bool accessTokenMatches(std::string_view given);

// Whether a Cookie header value ("a=1; morvext_token=...") carries the token.
bool cookiesCarryAccessToken(std::string_view cookies);

// "Set-Cookie: morvext_token=<token>; SameSite=Strict; Path=/; HttpOnly".
std::string accessTokenCookieLine();
