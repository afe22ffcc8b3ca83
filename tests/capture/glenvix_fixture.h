#pragma once
// What Glenvix talks to, as the program tests stand in for it: Morvext's
// external picture and audio sinks and the interface shell's window, each
// keeping what arrives; and a program folder of its own with Glenvix,
// Zembrot and hook.so.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture_messages.h"
#include "platform/clock.h"
#include "platform/message_window.h"

namespace glenvix_test {

struct ReceivedBlock {
  AudioBlockHeader header;
  std::size_t messageBytes = 0;
  std::vector<int16_t> samples;
  double arrivedMs = 0;  // preciseClockMs() when it came
};

struct ShellMessage {
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};

class FakeMorvext {
 public:
  FakeMorvext()
      : pictures_(kExternalPictureSinkClass, kExternalPictureSinkTitle,
                  [this](const platform::IncomingMessage& m) { return onPicture(m); },
                  platform::Dispatch::Listener),
        audio_(kAudioSinkClass, kAudioSinkTitle,
               [this](const platform::IncomingMessage& m) { return onAudio(m); },
               platform::Dispatch::Listener),
        shell_("MORVEXT_CUSTOM_UI", "Morvext",
               [this](const platform::IncomingMessage& m) {
                 std::lock_guard lock(mutex_);
                 shellMessages_.push_back({m.message, m.wParam, m.lParam});
                 return platform::LResult{0};
               },
               platform::Dispatch::Listener) {}

  int64_t pictureCount() {
    std::lock_guard lock(mutex_);
    return pictureCount_;
  }
  std::vector<uint8_t> lastPicture() {
    std::lock_guard lock(mutex_);
    return lastPicture_;
  }
  std::vector<std::vector<uint8_t>> readyMessages() {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  std::vector<ReceivedBlock> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  std::vector<ShellMessage> shellMessages() {
    std::lock_guard lock(mutex_);
    return shellMessages_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    pictureCount_ = 0;
    lastPicture_.clear();
    ready_.clear();
    blocks_.clear();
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
  platform::LResult onAudio(const platform::IncomingMessage& message) {
    const auto header = decodeAudioBlockHeader(message.data.data(), message.data.size());
    if (!header) return 0;
    ReceivedBlock block;
    block.header = *header;
    block.messageBytes = message.data.size();
    block.arrivedMs = preciseClockMs();
    block.samples.resize((message.data.size() - kCaptureHeaderBytes) / 2);
    std::memcpy(block.samples.data(), message.data.data() + kCaptureHeaderBytes,
                block.samples.size() * 2);
    std::lock_guard lock(mutex_);
    if (blocks_.size() < 5000) blocks_.push_back(std::move(block));
    return 1;
  }

  std::mutex mutex_;
  int64_t pictureCount_ = 0;
  std::vector<uint8_t> lastPicture_;
  std::vector<std::vector<uint8_t>> ready_;
  std::vector<ReceivedBlock> blocks_;
  std::vector<ShellMessage> shellMessages_;
  platform::MessageWindow pictures_;
  platform::MessageWindow audio_;
  platform::MessageWindow shell_;
};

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

template <typename Check>
bool eventually(Check check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return check();
}

}  // namespace glenvix_test
