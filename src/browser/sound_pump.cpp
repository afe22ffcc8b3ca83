/*
 * Gives the browser a null sink to play into and forwards what the sink's monitor records as
 * timestamped audio blocks. start builds the chain in order: connection, sink, sender, recorder.
 * Each step needs the one before, and the destructor takes the chain down in reverse.
 */
#include "browser/sound_pump.h"

#include <unistd.h>

#include "core/capture_messages.h"

namespace {

constexpr const char* kSinkPrefix = "morvext_browser_";
constexpr int kBlockMs = 20;
constexpr std::size_t kMaxQueuedBlocks = 50;  // one second

}  // namespace

std::unique_ptr<SoundPump> SoundPump::start(int rate, std::string* error) {
  std::unique_ptr<SoundPump> pump(new SoundPump());
  pump->connection_ = capture::PulseConnection::connect("Morvext web pages", error);
  if (!pump->connection_) return nullptr;
  // Clears sinks left under this prefix before making one named with this process's id.
  pump->connection_->unloadOrphanedNullSinks(kSinkPrefix);
  pump->sinkName_ = kSinkPrefix + std::to_string(getpid());
  const auto module = pump->connection_->loadNullSink(pump->sinkName_, rate, "Morvext_web_pages");
  const auto sink = module ? pump->connection_->sink(pump->sinkName_) : std::nullopt;
  if (!sink) {
    // module_ is not set yet, so the destructor would not unload this sink; it has to be done
    // here.
    if (module) pump->connection_->unloadModule(*module);
    if (error) *error = "cannot make a sound sink for web pages";
    return nullptr;
  }
  pump->module_ = module;
  pump->sender_ = std::make_unique<capture::QueuedSinkSender>(kAudioSinkClass, kAudioSinkTitle,
                                                             kMaxQueuedBlocks);
  // The recorder's callback keeps this bare pointer, so the sender must outlive the recorder.
  capture::QueuedSinkSender* sender = pump->sender_.get();
  // 48000 gives 960 frames a block, 44100 gives 882.
  const int blockFrames = rate * kBlockMs / 1000;
  pump->recorder_ = capture::MonitorRecorder::start(
      *pump->connection_, sink->monitorSource, rate, blockFrames,
      [sender, rate](const int16_t* frames, int count, double firstFrameMs) {
        AudioBlockHeader header;
        header.rateCode = static_cast<uint32_t>(rate);
        header.kind = kAudioKindBrowser;
        header.timestamp = firstFrameMs;
        // Four bytes a frame: two channels of 16 bits.
        sender->post(0, buildAudioBlock(header, frames, static_cast<std::size_t>(count) * 4));
      },
      error);
  if (!pump->recorder_) return nullptr;  // the destructor removes the sink
  return pump;
}

SoundPump::~SoundPump() {
  // The recorder goes first because its callback posts to the sender; the module is unloaded last,
  // once nothing records from its sink.
  recorder_.reset();
  sender_.reset();
  if (connection_ && module_) connection_->unloadModule(*module_);
}
