/*
 * Receives web capture sound and pictures as copy-data window messages and starts and stops the
 * program that sends them in external mode. Three message windows feed three handlers, and the
 * current web mode decides whose data is used. Sound goes to the audio worker; a picture is
 * converted straight into a frame store slot and then committed with its time in microseconds. A
 * wait record with a deadline covers the program's start and stop, and the ready message ends it
 * early.
 */
#include "media/capture_input.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/capture_messages.h"
#include "core/log.h"
#include "core/status_lines.h"
#include "media/canvas.h"
#include "media/frame_store.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

constexpr uint16_t kDirectLayout = 28;
constexpr uint16_t kExternalLayout = 3;
constexpr const char* kGlenvixProgram = "Glenvix";
constexpr const char* kGlenvixControlWindow = "MORVEXTCHROMECONTROL";

// The status lines " audiots: %f" and " videots: %f".
std::string timestampLine(const char* name, double value) {
  char text[128];
  std::snprintf(text, sizeof text, " %s: %f", name, value);
  return text;
}

}  // namespace

CaptureInput::CaptureInput(FrameStore& frames, AudioSyncRing& sound)
    : frames_(frames), audio_(frames, sound) {
  frames_.bindSound(SOURCE_WEB, &sound);
}

// The window handlers hold this object, so the windows go first, before the binding and the
// members the handlers use.
CaptureInput::~CaptureInput() {
  destroySinks();
  frames_.bindSound(SOURCE_WEB, nullptr);
}

// Both must name the same ring: the worker pushes sound into it, and the frame store is bound to
// it for the same source.
void CaptureInput::setSound(AudioSyncRing& sound) {
  audio_.setSound(sound);
  frames_.bindSound(SOURCE_WEB, &sound);
}

void CaptureInput::createSinks() {
  // The audio sink stands for all three, which are created and destroyed together, so a second
  // call changes nothing.
  if (audioSink_) return;
  audioSink_ = std::make_unique<platform::MessageWindow>(
      kAudioSinkClass, kAudioSinkTitle,
      [this](const platform::IncomingMessage& m) { return handleAudioSinkMessage(m); });
  directSink_ = std::make_unique<platform::MessageWindow>(
      kDirectPictureSinkClass, kDirectPictureSinkTitle,
      [this](const platform::IncomingMessage& m) { return handleDirectPictureMessage(m); });
  externalSink_ = std::make_unique<platform::MessageWindow>(
      kExternalPictureSinkClass, kExternalPictureSinkTitle,
      [this](const platform::IncomingMessage& m) { return handleExternalPictureMessage(m); });
}

void CaptureInput::destroySinks() {
  audioSink_.reset();
  directSink_.reset();
  externalSink_.reset();
}

bool CaptureInput::launchGlenvix(const std::vector<std::string>& args) {
  if (platform::launchProgram(kGlenvixProgram, args, platform::ShowMode::Normal)) return true;
  if (!glenvixMissingLogged_.exchange(true)) writeLogText("Could not start ", kGlenvixProgram);
  return false;
}

// Gives 1 for a well-formed block even when the current mode ignores it; 0 means another message
// or a bad header.
platform::LResult CaptureInput::handleAudioSinkMessage(const platform::IncomingMessage& message) {
  if (message.message != platform::kMsgCopyData) return 0;
  const auto header = decodeAudioBlockHeader(message.data.data(), message.data.size());
  if (!header || header->version != kAudioBlockVersion || header->zero != 0) return 0;
  const int mode = webMode();
  const std::size_t pcmBytes = message.data.size() - kCaptureHeaderBytes;
  const uint8_t* pcm = message.data.data() + kCaptureHeaderBytes;
  if (mode == WEB_MODE_DIRECT && header->kind < kAudioKindExternal) {
    audio_.queue(header->rateCode, header->timestamp, pcm, pcmBytes);
  } else if (mode == WEB_MODE_EXTERNAL && header->kind == kAudioKindExternal) {
    postStatusLine(0, timestampLine("audiots", header->timestamp));
    // External sound is stamped in microseconds and the worker expects milliseconds: 2500000
    // becomes 2500.0 here, and 2500000 again as the pts.
    audio_.queue(header->rateCode, header->timestamp / 1000.0, pcm, pcmBytes);
  }
  return 1;
}

platform::LResult CaptureInput::handleDirectPictureMessage(
    const platform::IncomingMessage& message) {
  if (message.message != platform::kMsgCopyData || webMode() != WEB_MODE_DIRECT) return 0;
  const auto header = decodeDirectPictureHeader(message.data.data(), message.data.size());
  if (!header || header->first != 0 || header->second != 0) return 0;
  if (header->width < kDirectPictureMinWidth || header->height < kDirectPictureMinHeight) return 0;
  // Whatever size it claims, the picture is read as 1280 x 720: the message
  // must hold that much.
  if (message.data.size() < kDirectPictureMessageBytes) return 0;
  uint8_t* slot =
      frames_.acquireCaptureSlot(SOURCE_WEB, i420Bytes(kDirectPictureWidth, kDirectPictureHeight),
                                 kDirectPictureWidth, kDirectPictureHeight, kLayoutI420);
  if (!slot) return 0;
  // A failed conversion returns before the commit, so a half-written slot is not handed on as a
  // picture.
  if (!directConverter_.convert(message.data.data() + kCaptureHeaderBytes,
                                static_cast<size_t>(kDirectPictureWidth) * 4, true, kDirectLayout,
                                kDirectPictureWidth, kDirectPictureHeight, slot))
    return 0;
  frames_.commitCapturedFrame(SOURCE_WEB, static_cast<int64_t>(header->timestamp * 1000.0));
  return 1;
}

// A ready message counts only in external mode and only when it carries some data, as empty
// messages are answered before its id is looked at.
platform::LResult CaptureInput::handleExternalPictureMessage(
    const platform::IncomingMessage& message) {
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
  const bool accepted = width > 0 && width <= 1280 && height <= 720 && height > 2 &&
                        message.data.size() >= static_cast<std::size_t>(stride) * height;
  if (accepted) {
    // The first stride bytes hold the header and are skipped, so a message of height 720 carries
    // 719 picture rows. The check for height > 2 leaves at least two rows.
    const int32_t rows = static_cast<int32_t>(height - 1);
    const int32_t columns = static_cast<int32_t>(width);
    uint8_t* slot = frames_.acquireCaptureSlot(
        SOURCE_WEB, static_cast<uint32_t>(i420Bytes(columns, rows)), columns, rows, kLayoutI420);
    if (slot && externalConverter_.convert(message.data.data() + stride, stride, true,
                                           kExternalLayout, columns, rows, slot)) {
      frames_.commitCapturedFrame(
          SOURCE_WEB,
          static_cast<int64_t>(static_cast<double>(header->presentationTimeMs) * 1000.0));
    }
  }
  // Posted for a refused picture too, once its header could be decoded.
  postStatusLine(1, timestampLine("videots", static_cast<double>(header->captureTimeMs)));
  return 1;
}

// Refuses while an earlier wait still runs. A wait opened at 5000 for 11000 ms blocks another
// until 15999; from 16000 on, a new one replaces it.
bool CaptureInput::openWaitWindow(const std::string& text, int milliseconds,
                                  const std::string& timeoutText) {
  std::lock_guard lock(wait_.mutex);
  const int64_t now = clockMs();
  if (wait_.open && now < wait_.deadlineMs) return false;
  wait_.open = true;
  wait_.deadlineMs = now + milliseconds;
  wait_.text = text;
  wait_.timeoutText = timeoutText;
  return true;
}

// No timer ends a wait: an expired one is closed here, when somebody asks.
bool CaptureInput::waitWindowOpen() {
  std::lock_guard lock(wait_.mutex);
  if (wait_.open && clockMs() >= wait_.deadlineMs) wait_.open = false;
  return wait_.open;
}

void CaptureInput::closeWaitWindow() {
  std::lock_guard lock(wait_.mutex);
  wait_.open = false;
}

// The wait opens before the launch, so a quick ready message finds it open and can close it. It
// also turns away a second start while the first is still pending. The address and its two numbers
// go as one argument, ending in @4@2.
bool CaptureInput::startGlenvix(const std::string& address) {
  if (!openWaitWindow("Waiting for Chrome to start", 11000, "Chrome start timed out")) return false;
  char parameters[1024];
  std::snprintf(parameters, sizeof parameters, "%s @%d@%d", address.c_str(), 4, 2);
  if (!launchGlenvix({parameters})) {
    // Nothing will send the ready message: do not hold channel requests off.
    closeWaitWindow();
    return false;
  }
  runsWithAddress_.store(true);
  return true;
}

// The exchange clears the flag, so a second stop does not count the same start again. The window
// search also finds a controller that this object did not start.
void CaptureInput::stopGlenvix() {
  // Only a running controller has anything to stop: without one, no program
  // is started and channel requests are not held off for the stop.
  const bool running = runsWithAddress_.exchange(false) ||
                       platform::findWindow(kGlenvixControlWindow, kGlenvixControlWindow) != 0;
  if (!running) return;
  // A new instance started without an address closes a running one and ends.
  launchGlenvix({});
  // A start may still be waiting, and openWaitWindow would refuse the stop's wait until that one
  // had expired; closing it first lets the shorter wait take its place.
  closeWaitWindow();
  openWaitWindow("Waiting for Chrome to stop", 1000, "Chrome stop timed out");
}
