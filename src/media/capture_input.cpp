/*
 * Receives captured sound and pictures as copy-data window messages and passes on those that suit
 * the current web mode: sound goes to the capture audio queue, pictures into SOURCE_WEB slots of
 * the frame store. Each handler checks the mode, the header and the sizes before it copies
 * anything. The rest starts and stops the controller program and keeps one timed wait around both,
 * which the ready message, a failed launch or its deadline ends.
 */
#include "media/capture_input.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/capture_messages.h"
#include "core/log.h"
#include "core/status_lines.h"
#include "media/capture_audio.h"
#include "media/frame_store.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

// The same codes as kLayoutRGBA and kLayoutBGR, by which drawPicture tells the pixel order.
constexpr uint16_t kDirectLayout = 28;
constexpr uint16_t kExternalLayout = 3;
constexpr const char* kGlenvixProgram = "Glenvix";
constexpr const char* kGlenvixControlWindow = "MORVEXTCHROMECONTROL";

std::atomic<int> g_webMode{WEB_MODE_NONE};
// Live to the end of the process: never destroyed by the exit handlers,
// which may already have torn down the window layer.
platform::MessageWindow* g_audioSink = nullptr;
platform::MessageWindow* g_directSink = nullptr;
platform::MessageWindow* g_externalSink = nullptr;

// No timer runs for the deadline: expiry is noticed only when openWaitWindow or waitWindowOpen
// compares it with the clock. The mutex guards all the fields.
struct WaitWindow {
  std::mutex mutex;
  bool open = false;
  int64_t deadlineMs = 0;
  std::string text;         // stored, not shown
  std::string timeoutText;  // stored, not shown
};
WaitWindow g_wait;
// Set by a successful launch with an address and cleared by stopGlenvix; it does not notice a
// program that ends by itself.
std::atomic<bool> g_runsWithAddress{false};
std::atomic<bool> g_glenvixMissingLogged{false};

// The status lines " audiots: %f" and " videots: %f".
std::string timestampLine(const char* name, double value) {
  char text[128];
  std::snprintf(text, sizeof text, " %s: %f", name, value);
  return text;
}

bool launchGlenvix(const std::vector<std::string>& args) {
  if (platform::launchProgram(kGlenvixProgram, args, platform::ShowMode::Normal)) return true;
  // The exchange lets only the first failure write the log line, however often a launch is tried.
  if (!g_glenvixMissingLogged.exchange(true)) writeLogText("Could not start ", kGlenvixProgram);
  return false;
}

}  // namespace

int webMode() { return g_webMode.load(); }
void setWebMode(int mode) { g_webMode.store(mode); }

void createCaptureSinks() {
  // The three sinks are created and deleted together, so one pointer stands for all and a second
  // call does nothing.
  if (g_audioSink) return;
  g_audioSink = new platform::MessageWindow(kAudioSinkClass, kAudioSinkTitle,
                                            handleAudioSinkMessage);
  g_directSink = new platform::MessageWindow(kDirectPictureSinkClass, kDirectPictureSinkTitle,
                                             handleDirectPictureMessage);
  g_externalSink = new platform::MessageWindow(
      kExternalPictureSinkClass, kExternalPictureSinkTitle, handleExternalPictureMessage);
}

void destroyCaptureSinks() {
  delete g_audioSink;
  delete g_directSink;
  delete g_externalSink;
  g_audioSink = g_directSink = g_externalSink = nullptr;
}

platform::LResult handleAudioSinkMessage(const platform::IncomingMessage& message) {
  if (message.message != platform::kMsgCopyData) return 0;
  const auto header = decodeAudioBlockHeader(message.data.data(), message.data.size());
  if (!header || header->version != kAudioBlockVersion || header->zero != 0) return 0;
  const int mode = webMode();
  const std::size_t pcmBytes = message.data.size() - kCaptureHeaderBytes;
  const uint8_t* pcm = message.data.data() + kCaptureHeaderBytes;
  // Direct sound carries milliseconds and external sound microseconds, hence the division below:
  // 2000000 becomes 2000 ms, which the audio worker turns back into 2000000 us. A block that does
  // not suit the mode is dropped but still answered with 1.
  if (mode == WEB_MODE_DIRECT && header->kind < kAudioKindExternal) {
    queueCaptureAudio(header->rateCode, header->timestamp, pcm, pcmBytes);
  } else if (mode == WEB_MODE_EXTERNAL && header->kind == kAudioKindExternal) {
    postStatusLine(0, timestampLine("audiots", header->timestamp));
    queueCaptureAudio(header->rateCode, header->timestamp / 1000.0, pcm, pcmBytes);
  }
  return 1;
}

platform::LResult handleDirectPictureMessage(const platform::IncomingMessage& message) {
  if (message.message != platform::kMsgCopyData || webMode() != WEB_MODE_DIRECT) return 0;
  const auto header = decodeDirectPictureHeader(message.data.data(), message.data.size());
  if (!header || header->first != 0 || header->second != 0) return 0;
  if (header->width < kDirectPictureMinWidth || header->height < kDirectPictureMinHeight) return 0;
  // Whatever size it claims, the picture is read as 1280 x 720: the message
  // must hold that much.
  if (message.data.size() < kDirectPictureMessageBytes) return 0;
  // The slot is filled before commitCapturedFrame is called with the time scaled from ms to us.
  // Without a slot the picture is dropped.
  uint8_t* slot = acquireCaptureSlot(SOURCE_WEB, kDirectPictureBytes, kDirectPictureWidth,
                                     kDirectPictureHeight, kDirectLayout);
  if (!slot) return 0;
  std::memcpy(slot, message.data.data() + kCaptureHeaderBytes, kDirectPictureBytes);
  commitCapturedFrame(SOURCE_WEB, static_cast<int64_t>(header->timestamp * 1000.0));
  return 1;
}

platform::LResult handleExternalPictureMessage(const platform::IncomingMessage& message) {
  if (message.message != platform::kMsgCopyData || webMode() != WEB_MODE_EXTERNAL) return 0;
  if (message.data.empty()) return 1;
  if (message.dwData == kReadyMessageId) {
    closeWaitWindow();
    return 1;
  }
  if (message.dwData != kExternalPictureId) return 0;
  const auto header = decodeExternalPictureHeader(message.data.data(), message.data.size());
  if (!header) return 1;
  const uint32_t width = header->width;
  const uint32_t height = header->height;
  const uint32_t stride = externalPictureStride(width);
  // The height test also keeps height - 1 below from wrapping, and the size test covers all rows,
  // so the copy stays inside the message.
  const bool accepted = width > 0 && width <= 1280 && height <= 720 && height > 2 &&
                        message.data.size() >= static_cast<std::size_t>(stride) * height;
  if (accepted) {
    const uint32_t bytes = stride * (height - 1);
    uint8_t* slot = acquireCaptureSlot(SOURCE_WEB, bytes, static_cast<int32_t>(width),
                                       static_cast<int32_t>(height - 1), kExternalLayout);
    if (slot) {
      // The header is read from the start of the data, inside the first row, so the copy begins
      // one row in: a message of 720 rows gives a picture of 719.
      std::memcpy(slot, message.data.data() + stride, bytes);
      commitCapturedFrame(SOURCE_WEB,
                          static_cast<int64_t>(static_cast<double>(header->presentationTimeMs) * 1000.0));
    }
  }
  // Posted for refused pictures too. It shows the capture time, while the frame is committed under
  // its presentation time.
  postStatusLine(1, timestampLine("videots", static_cast<double>(header->captureTimeMs)));
  return 1;
}

bool openWaitWindow(const std::string& text, int milliseconds, const std::string& timeoutText) {
  std::lock_guard lock(g_wait.mutex);
  const int64_t now = clockMs();
  // A wait that is still running refuses the new one; an expired one is simply replaced.
  if (g_wait.open && now < g_wait.deadlineMs) return false;
  g_wait.open = true;
  g_wait.deadlineMs = now + milliseconds;
  g_wait.text = text;
  g_wait.timeoutText = timeoutText;
  return true;
}

bool waitWindowOpen() {
  std::lock_guard lock(g_wait.mutex);
  if (g_wait.open && clockMs() >= g_wait.deadlineMs) g_wait.open = false;
  return g_wait.open;
}

void closeWaitWindow() {
  std::lock_guard lock(g_wait.mutex);
  g_wait.open = false;
}

bool startGlenvix(const std::string& address) {
  // The wait is opened before the launch, so a second call in the next 11 seconds is refused
  // unless something closes the wait first.
  if (!openWaitWindow("Waiting for Chrome to start", 11000, "Chrome start timed out")) return false;
  char parameters[1024];
  // The address and both numbers travel as one argument: "page" becomes "page @4@2".
  std::snprintf(parameters, sizeof parameters, "%s @%d@%d", address.c_str(), 4, 2);
  if (!launchGlenvix({parameters})) {
    // Nothing will send the ready message: do not hold channel requests off.
    closeWaitWindow();
    return false;
  }
  g_runsWithAddress.store(true);
  return true;
}

void stopGlenvix() {
  // Only a running controller has anything to stop: without one, no program
  // is started and channel requests are not held off for the stop.
  const bool running = g_runsWithAddress.exchange(false) ||
                       platform::findWindow(kGlenvixControlWindow, kGlenvixControlWindow) != 0;
  if (!running) return;
  // A new instance started without an address closes a running one and ends.
  launchGlenvix({});
  // A start still being waited for would make openWaitWindow refuse, so it is closed first. The
  // new wait then holds off startGlenvix for up to a second.
  closeWaitWindow();
  openWaitWindow("Waiting for Chrome to stop", 1000, "Chrome stop timed out");
}

bool glenvixRunsWithAddress() { return g_runsWithAddress.load(); }
