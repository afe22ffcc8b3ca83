#pragma once
// The real renderers the tests play on, each with a home and XDG folders of
// its own, and their AVTransport service over SOAP.
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "dlna/namespace_support.h"
#include "peer_process.h"
#include "stream_probe.h"

namespace e2e_dlna {

using WallTime = std::chrono::system_clock::time_point;

inline Environment ownHome(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  for (const char* folder : {"config", "cache", "data", "runtime"}) fs::create_directories(home / folder);
  fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_RUNTIME_DIR", (home / "runtime").string()},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""},
          {"DBUS_SESSION_BUS_ADDRESS", ""}};
}

inline std::string xmlElement(const std::string& xml, const std::string& name) {
  const auto start = xml.find("<" + name + ">");
  if (start == std::string::npos) return "";
  const auto from = start + name.size() + 2;
  const auto end = xml.find("</" + name + ">", from);
  return end == std::string::npos ? "" : xml.substr(from, end - from);
}

// A renderer's AVTransport service.
struct AvTransport {
  int port;
  std::string controlPath;
  std::string serviceType;

  std::string call(const char* action, const std::string& arguments = "") const {
    return ns_support::soapCall(port, controlPath, serviceType, action,
                                "<InstanceID>0</InstanceID>" + arguments)
        .body;
  }
  std::string state() const {
    return xmlElement(call("GetTransportInfo"), "CurrentTransportState");
  }
  std::string currentUri() const { return xmlElement(call("GetMediaInfo"), "CurrentURI"); }
  std::string relativeTime() const { return xmlElement(call("GetPositionInfo"), "RelTime"); }
};

// gmediarender decoding for real, its pictures going into VIDEOPIPE (a
// GStreamer pipeline description whose sink should keep time), the sound
// into AUDIOPIPE (by default a sink that keeps time); its log is
// gmediarender.log in ROOT.
inline std::unique_ptr<PeerProcess> startGmediarenderWithVideoPipe(
    const std::filesystem::path& root, const std::string& name, const std::string& uuid, int port,
    const std::string& videoPipe,
    const std::string& audioPipe = "audioconvert ! fakesink sync=true") {
  return std::make_unique<PeerProcess>(
      std::vector<std::string>{"gmediarender", "-I", "v0", "-p", std::to_string(port), "-f", name,
                               "-u", uuid, "--gstout-videopipe", videoPipe,
                               "--gstout-audiopipe", audioPipe,
                               "--logfile", (root / "gmediarender.log").string()},
      (root / "gmediarender.out").string(), ownHome(root / "gmediarender-home"));
}

// gmediarender decoding for real at the stream's own pace: pictures at
// FRAMERATE (a GStreamer fraction; one every two seconds unless given)
// become JPEGs in FRAMES.
inline std::unique_ptr<PeerProcess> startGmediarender(const std::filesystem::path& root,
                                                      const std::string& name,
                                                      const std::string& uuid, int port,
                                                      const std::filesystem::path& frames,
                                                      const std::string& framerate = "1/2") {
  std::filesystem::create_directories(frames);
  return startGmediarenderWithVideoPipe(
      root, name, uuid, port,
      "videoconvert ! videorate ! video/x-raw,framerate=" + framerate +
          " ! jpegenc ! multifilesink sync=true location=" + (frames / "f%04d.jpg").string());
}

// The mean colour of the middle of a picture (a quarter of each side), as
// red, green and blue.
inline std::optional<std::array<int, 3>> middleColour(const std::filesystem::path& picture,
                                                     const std::filesystem::path& folder) {
  const std::filesystem::path pixel = folder / "pixel.rgb";
  std::filesystem::remove(pixel);
  runToEnd({"ffmpeg", "-v", "error", "-y", "-i", picture.string(), "-vf",
            "crop=iw/4:ih/4,scale=1:1", "-f", "rawvideo", "-pix_fmt", "rgb24", pixel.string()},
           (folder / "pixel.out").string());
  const std::string bytes = fileText(pixel.string());
  if (bytes.size() != 3) return std::nullopt;
  return std::array<int, 3>{static_cast<uint8_t>(bytes[0]), static_cast<uint8_t>(bytes[1]),
                            static_cast<uint8_t>(bytes[2])};
}

// The renderer's Nth picture (one every two seconds of the stream, unless
// it was started with another frame rate).
inline std::filesystem::path framePath(const std::filesystem::path& frames, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "f%04d.jpg", index);
  return frames / name;
}

inline bool nearColour(const std::optional<std::array<int, 3>>& colour, std::array<int, 3> want) {
  if (!colour) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs((*colour)[i] - want[i]) > 40) return false;
  return true;
}

inline std::string colourText(const std::optional<std::array<int, 3>>& colour) {
  if (!colour) return "no picture";
  return std::to_string((*colour)[0]) + "," + std::to_string((*colour)[1]) + "," +
         std::to_string((*colour)[2]);
}

// Whether a picture the renderer writes into FRAMES from now on shows
// COLOUR within SECONDS; *SEEN is the last one looked at. FOLDER holds the
// scratch files.
inline bool rendererShowsColour(const std::filesystem::path& frames,
                                const std::filesystem::path& folder, std::array<int, 3> colour,
                                int seconds, std::optional<std::array<int, 3>>* seen) {
  const auto written = [&] {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(frames), {}));
  };
  const int from = written();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const int last = written() - 1;
    if (last > from) {
      *seen = middleColour(framePath(frames, last - 1), folder);
      if (nearColour(*seen, colour)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

inline AvTransport gmediarenderTransport(int port) {
  return {port, "/upnp/control/rendertransport1", "urn:schemas-upnp-org:service:AVTransport:1"};
}

// The time stamp of the first line of gmediarender's log after byte FROM
// that contains TEXT ("INFO  [2026-12-22 04:47:00.974298 | transport] ...").
inline std::optional<WallTime> gmediarenderLogTime(const std::string& log, std::size_t from,
                                                   const std::string& text) {
  const auto at = log.find(text, from);
  if (at == std::string::npos) return std::nullopt;
  const auto lineStart = log.rfind('\n', at);
  const auto bracket = log.find('[', lineStart == std::string::npos ? 0 : lineStart);
  std::tm stamp{};
  long micros = 0;
  if (bracket == std::string::npos ||
      std::sscanf(log.c_str() + bracket + 1, "%d-%d-%d %d:%d:%d.%ld", &stamp.tm_year,
                  &stamp.tm_mon, &stamp.tm_mday, &stamp.tm_hour, &stamp.tm_min, &stamp.tm_sec,
                  &micros) != 7) {
    return std::nullopt;
  }
  stamp.tm_year -= 1900;
  stamp.tm_mon -= 1;
  stamp.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&stamp)) +
         std::chrono::microseconds(micros);
}

inline std::optional<WallTime> modificationTime(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return WallTime(std::chrono::duration_cast<WallTime::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Rygel's GStreamer playbin renderer with only that plugin. Without a display
// or a sound device its automatic sinks would pick a console or framebuffer
// sink (one of which crashes here), so the ranks make it choose the fake
// sinks, which still decode and keep time.
inline constexpr int kRygelPort = 49600;

inline std::unique_ptr<PeerProcess> startRygel(const std::filesystem::path& root,
                                               const std::string& title) {
  const std::filesystem::path home = root / "rygel-home";
  Environment environment = ownHome(home);
  // Its user configuration in its own home: rygel reads that one (its "-c"
  // option did not take the plugin's title here).
  const std::filesystem::path config = home / "config" / "rygel.conf";
  std::ofstream(config) << "[general]\nipv6=false\nenable-transcoding=false\n"
                           "media-engine=librygel-media-engine-gst.so\ninterface=v0\nport="
                        << kRygelPort
                        << "\nlog-level=*:4\nallow-upload=false\nallow-deletion=false\n"
                           "acl-fallback-policy=true\n"
                           "[Playbin]\nenabled=true\ntitle="
                        << title
                        << "\n[MediaExport]\nenabled=false\n[Tracker]\nenabled=false\n"
                           "[Tracker3]\nenabled=false\n[LMS]\nenabled=false\n"
                           "[External]\nenabled=false\n[MPRIS]\nenabled=false\n"
                           "[GstLaunch]\nenabled=false\n[Ruih]\nenabled=false\n";
  environment["GST_PLUGIN_FEATURE_RANK"] = "fakevideosink:MAX,fakeaudiosink:MAX";
  // The interface and port also as options, so they hold even where the
  // file is not read.
  return std::make_unique<PeerProcess>(
      std::vector<std::string>{"rygel", "-n", "v0", "-p",
                               std::to_string(kRygelPort), "-d", "MediaExport"},
      (root / "rygel.out").string(), environment);
}

inline AvTransport rygelTransport() {
  return {kRygelPort, "/Control/Playbin/RygelAVTransport",
          "urn:schemas-upnp-org:service:AVTransport:2"};
}

}  // namespace e2e_dlna
