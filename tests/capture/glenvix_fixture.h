#pragma once
// What Glenvix talks to, as the tests stand in for it: Morvext's external
// picture and audio sinks and the interface shell's window, each keeping
// what arrives; the PC's speakers; a program folder of its own with
// Glenvix, Zembrot and hook.so; the flash and beep page.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/fake_capture_sinks.h"
#include "capture/pulse_audio.h"
#include "core/capture_messages.h"
#include "platform/message_window.h"

namespace glenvix_test {

struct ShellMessage {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};

// Morvext's sinks as Glenvix and Zembrot use them (the audio sink and the
// external picture sink), and the interface shell's window.
class FakeMorvext : public test_support::FakeCaptureSinks {
 public:
  FakeMorvext()
      : pictures_(kExternalPictureSinkClass, kExternalPictureSinkTitle,
                  [this](const platform::IncomingMessage& m) { return onPicture(m); },
                  platform::Dispatch::Listener),
        shell_("MORVEXT_CUSTOM_UI", "Morvext",
               [this](const platform::IncomingMessage& m) {
                 std::lock_guard lock(mutex_);
                 shellMessages_.push_back({m.message, m.wParam, m.lParam});
                 return platform::LResult{0};
               },
               platform::Dispatch::Listener) {}

  int64_t externalPictureCount() {
    std::lock_guard lock(mutex_);
    return pictureCount_;
  }
  std::vector<uint8_t> lastExternalPicture() {
    std::lock_guard lock(mutex_);
    return lastPicture_;
  }
  std::vector<std::vector<uint8_t>> readyMessages() {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  std::vector<ShellMessage> shellMessages() {
    std::lock_guard lock(mutex_);
    return shellMessages_;
  }
  void clearExternal() {
    std::lock_guard lock(mutex_);
    pictureCount_ = 0;
    lastPicture_.clear();
    ready_.clear();
    shellMessages_.clear();
  }

 private:
  platform::LResult onPicture(const platform::IncomingMessage& message) {
    std::lock_guard lock(mutex_);
    if (message.dwData == kReadyMessageId) {
      ready_.push_back(message.data);
    } else if (message.dwData == kExternalPictureId) {
      ++pictureCount_;
      lastPicture_ = message.data;
    }
    return 1;
  }

  std::mutex mutex_;
  int64_t pictureCount_ = 0;
  std::vector<uint8_t> lastPicture_;
  std::vector<std::vector<uint8_t>> ready_;
  std::vector<ShellMessage> shellMessages_;
  platform::MessageWindow pictures_;
  platform::MessageWindow shell_;
};

// The loudest sample a sink's monitor carries while the object lives.
class LoudestSample {
 public:
  LoudestSample(capture::PulseConnection& pulse, const std::string& sink, int rate) {
    recorder_ = capture::MonitorRecorder::start(
        pulse, sink + ".monitor", rate, rate / 100,
        [this](const int16_t* frames, int count, double) {
          std::lock_guard lock(mutex_);
          for (int i = 0; i < 2 * count; ++i) peak_ = std::max(peak_, std::abs(static_cast<int>(frames[i])));
        },
        &error_);
  }
  bool recording() const { return recorder_ != nullptr; }
  const std::string& error() const { return error_; }
  int stop() {
    recorder_.reset();
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  int peak_ = 0;
  std::string error_;
  std::unique_ptr<capture::MonitorRecorder> recorder_;
};

// A page that shows LEADCOLOUR for its first LEADSECONDS, then black with a
// white flash and a 1 kHz beep at the start of every second after that,
// the flash drawn when the browser's own output clock says the beep is heard.
inline std::string flashPage(int leadSeconds, const std::string& leadColour) {
  return R"(<!DOCTYPE html><html><head><title>Flash</title></head>
<body style="margin:0;background:)" + leadColour + R"(;overflow:hidden">
<div id=f style="position:absolute;left:0;top:0;width:1280px;height:720px;background:#000"></div>
<script>
const lead = )" + std::to_string(leadSeconds) + R"(;
const c = new AudioContext(); const o = c.createOscillator(); const g = c.createGain();
o.frequency.value = 1000; g.gain.value = 0; o.connect(g); g.connect(c.destination); o.start();
for (let s = lead + 1; s < 300; ++s) { g.gain.setValueAtTime(0.8, s); g.gain.setValueAtTime(0, s + 0.1); }
function frame() {
  const t = c.getOutputTimestamp();
  const heard = t.contextTime + (performance.now() - t.performanceTime) / 1000;
  const phase = heard - Math.floor(heard);
  document.getElementById('f').style.background =
      heard < lead ? ')" + leadColour + R"(' : heard >= lead + 1 && phase < 0.1 ? '#fff' : '#000';
  requestAnimationFrame(frame);
}
frame();
</script></body></html>)";
}

// Blue, green, red of pixel (x, y) of an external picture, y from the top.
struct Bgr {
  int b, g, r;
};
inline Bgr externalPixel(const std::vector<uint8_t>& message, int x, int y) {
  const auto header = decodeExternalPictureHeader(message.data(), message.size());
  if (!header) return {-1, -1, -1};
  const std::size_t stride = externalPictureStride(header->width);
  const std::size_t row = 1 + static_cast<std::size_t>(header->height - 2 - y);
  const uint8_t* p = message.data() + row * stride + 3 * static_cast<std::size_t>(x);
  return {p[0], p[1], p[2]};
}

// A program folder with the three programs and a morvext.conf of the
// test's own (the landing page comes from HTTPPORT on this machine).
inline void makeProgramFolder(const std::filesystem::path& folder, int httpPort) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  for (const char* name : {"Glenvix", "Zembrot", "hook.so"}) {
    fs::copy_file(fs::path(MORVEXT_PROGRAM_DIR) / name, folder / name,
                  fs::copy_options::overwrite_existing);
  }
  std::ofstream(folder / "morvext.conf") << "http_port = " << httpPort << "\n";
}

inline std::string landingPage() {
  std::ifstream in(std::string(MORVEXT_SOURCE_DIR) + "/ui/landing.html");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace glenvix_test
