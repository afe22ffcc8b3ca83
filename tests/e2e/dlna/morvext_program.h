#pragma once
// The real Morvext program, started from a copy of the staged program folder
// with DLNA on the namespace's v0, and the way the interface drives it: the
// command API and "/devices.json" on its HTTP server.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access_token_support.h"
#include "peer_process.h"
#include "process_support.h"
#include "stream_probe.h"

namespace e2e_dlna {

inline std::string base64Encoded(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<uint8_t>(bytes[i + 2]);
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    text += left > 2 ? kAlphabet[group & 63] : '=';
  }
  return text;
}

// The launch the interface sends for a local file tile picked for a device.
inline std::string launchText(const std::string& filePath, const std::string& deviceField) {
  return "cmd=play&PL&playcmd=PL=VLC&PL&playexe=PL=Local&PL&playparams=PL=" + filePath +
         "&PL&playname=PL=Green film&PL&playwintitle=PL= &PL&playaudio=PL= &PL&playvideo=PL= "
         "&PL&playon=PL=" + deviceField;
}

// The launch the interface sends for a web page tile ("CHROME").
inline std::string webLaunchText(const std::string& address, const std::string& deviceField) {
  return "cmd=play&PL&playcmd=PL=CHROME&PL&playexe=PL=Remote&PL&playparams=PL=" + address +
         "&PL&playname=PL=Test page&PL&playwintitle=PL= &PL&playaudio=PL= &PL&playvideo=PL= "
         "&PL&playon=PL=" + deviceField;
}

// "Stop on this device": the same launch form without a tile.
inline std::string stopText(const std::string& deviceId) {
  return "cmd=play&PL&playcmd=PL= &PL&playexe=PL= &PL&playparams=PL= &PL&playname=PL= "
         "&PL&playwintitle=PL= &PL&playaudio=PL= &PL&playvideo=PL= &PL&playon=PL=STOP_" +
         deviceId;
}

// The renderer's entry in "/devices.json", as the document spells it.
inline std::string deviceEntry(const std::string& label, const std::string& id, bool playing) {
  return std::string("\"label\" : \"") + label + "\"," +
         (playing ? "\"class\" : \"devicesPlaying\",\"label2\" : \"testing\","
                  : "\"class\" : \"devices\",") +
         "\"idx\" : \"" + id + "\"";
}

class MorvextProgram {
 public:
  // ROOT: an empty folder of the test's own.
  // EXTRA: further environment changes for the program (and what it starts).
  // STAGED: the program folder it copies.
  // EXTRASETTINGS: more lines of its morvext.conf.
  explicit MorvextProgram(const std::filesystem::path& root, const Environment& extra = {},
                          const std::filesystem::path& staged = MORVEXT_PROGRAM_DIR,
                          const std::string& extraSettings = "")
      : root_(root) {
    namespace fs = std::filesystem;
    programFolder_ = root / "program";
    fs::copy(staged, programFolder_, fs::copy_options::recursive);
    // A log left by an earlier run in the staged folder must not pass for ours.
    fs::remove(programFolder_ / "morvext.log");
    fs::create_directories(root / "data");
    fs::create_directories(root / "runtime");
    runtime_ = root / "runtime";
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    httpPort_ = test_support::freeLoopbackPort();
    websocketPort_ = test_support::freeLoopbackPort();
    std::ofstream(programFolder_ / "morvext.conf")
        << "http_port = " << httpPort_ << "\nwebsocket_port = " << websocketPort_
        << "\nheadless = 1\ndlna_interface = v0\n" << extraSettings;
    Environment environment{{"XDG_DATA_HOME", (root / "data").string()},
                            {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                            {"DISPLAY", ""},
                            {"WAYLAND_DISPLAY", ""}};
    for (const auto& [name, value] : extra) environment[name] = value;
    process_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{(programFolder_ / "Morvext").string()},
        (root / "morvext.out").string(), environment, programFolder_.string());
  }

  PeerProcess& process() { return *process_; }
  const std::filesystem::path& programFolder() const { return programFolder_; }
  const std::filesystem::path& runtimeFolder() const { return runtime_; }
  int websocketPort() const { return websocketPort_; }
  std::string logText() const { return fileText((programFolder_ / "morvext.log").string()); }
  bool waitUntilInitialised() {
    return test_support::waitForFileText((programFolder_ / "morvext.log").string(),
                                         "Morvext Initialising...", std::chrono::seconds(30));
  }

  // The token the program wrote for scripts (waits for it; empty when none
  // came).
  std::string accessToken() const {
    if (accessToken_.empty()) {
      accessToken_ = test_support::readAccessToken(test_support::accessTokenFile(runtime_));
    }
    return accessToken_;
  }

  // The body of a GET on the program's HTTP server, sent as a script sends
  // it; empty when it did not answer.
  std::string get(const std::string& path) const {
    const auto answer =
        test_support::exchange(httpPort_, "GET " + path + " HTTP/1.1\r\n" +
                                              test_support::scriptHeaders(accessToken()) + "\r\n");
    if (!answer) return "";
    const auto headEnd = answer->find("\n\n");
    if (headEnd == std::string::npos) return "";
    std::size_t length = std::string::npos;
    const auto lengthAt = answer->find("Content-Length: ");
    if (lengthAt != std::string::npos && lengthAt < headEnd) {
      length = std::stoul(answer->substr(lengthAt + 16));
    }
    return answer->substr(headEnd + 2, length);
  }

  std::string command(const std::string& commandText) const {
    return get("/API/" + base64Encoded(commandText));
  }
  std::string devices() const { return get("/devices.json"); }

  // Records what the TV is shown for DURATION ("Record now", then "Stop and
  // save"); the recording's path, empty when none was saved.
  std::filesystem::path record(std::chrono::milliseconds duration) const {
    namespace fs = std::filesystem;
    const fs::path folder = programFolder_ / "Recordings";
    auto recordings = [&] {
      std::vector<fs::path> found;
      std::error_code error;
      // A recording's title is kept beside it in a file of its own.
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".ts") found.push_back(entry.path());
      }
      return found;
    };
    const std::vector<fs::path> before = recordings();
    if (command("cmd=recordNowPressed") != "OK") return {};
    std::this_thread::sleep_for(duration);
    if (command("cmd=stopPressed") != "OK") return {};
    for (const fs::path& path : recordings()) {
      if (std::find(before.begin(), before.end(), path) == before.end()) return path;
    }
    return {};
  }

  // The id the document gives the renderer labelled LABEL while it is idle.
  std::string idleDeviceIdOf(const std::string& label) const {
    const std::string document = devices();
    std::string before = deviceEntry(label, "", false);
    before.pop_back();  // the id's closing quote
    const auto at = document.find(before);
    if (at == std::string::npos) return "";
    const auto start = at + before.size();
    return document.substr(start, document.find('"', start) - start);
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path programFolder_;
  std::filesystem::path runtime_;
  int httpPort_ = 0;
  int websocketPort_ = 0;
  mutable std::string accessToken_;
  std::unique_ptr<PeerProcess> process_;
};

}  // namespace e2e_dlna
