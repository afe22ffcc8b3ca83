#pragma once
// How the tests get in as a script does: the token a Morvext writes into its
// runtime folder, and the header lines that carry it with an own Host.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace test_support {

// The token file of a Morvext that runs with XDG_RUNTIME_DIR = RUNTIME.
inline std::filesystem::path accessTokenFile(const std::filesystem::path& runtime) {
  return runtime / "morvext" / "token";
}

// The token in FILE (without its line end), waiting up to 30 s for the file
// to appear; empty when it does not.
inline std::string readAccessToken(const std::filesystem::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::string token;
    if (std::ifstream in(file); in && std::getline(in, token) && !token.empty()) return token;
    if (std::chrono::steady_clock::now() > deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The header lines (each ending in CR LF) of a script's request with TOKEN.
inline std::string scriptHeaders(const std::string& token) {
  return "Host: 127.0.0.1\r\nX-Morvext-Token: " + token + "\r\n";
}

}  // namespace test_support
