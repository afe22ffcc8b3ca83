#include "capture/glenvix/pc_sound_relay.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "capture/glenvix/audio_blocks.h"
#include "capture/glenvix/sound_guard.h"
#include "capture/pulse_audio.h"
#include "capture/sink_sender.h"
#include "core/capture_messages.h"
#include "platform/clock.h"

namespace {

constexpr int kPacketsPerSecond = 100;  // 10 ms packets from the recording
constexpr std::size_t kMostWaitingPackets = 300;  // 3 s while Morvext is busy

struct Packet {
  std::vector<float> frames;
  double firstFrameMicros = 0;
};

class PacketQueue {
 public:
  explicit PacketQueue(int rate) : timeline_(rate) {}
  void push(const float* frames, int count, double arrivedMs) {
    {
      std::lock_guard lock(mutex_);
      if (packets_.size() >= kMostWaitingPackets) packets_.pop_front();
      const double firstFrameMs = timeline_.firstFrameMs(count, arrivedMs);
      packets_.push_back({std::vector<float>(frames, frames + 2 * count), firstFrameMs * 1000.0});
    }
    wake_.notify_one();
  }
  // Waits up to TIMEOUTMS for packets; all that wait, oldest first.
  std::deque<Packet> take(int timeoutMs) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !packets_.empty(); });
    std::deque<Packet> taken;
    taken.swap(packets_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Packet> packets_;
  PacketTimeline timeline_;
};

void say(const std::string& text) { std::fprintf(stderr, "Glenvix: %s\n", text.c_str()); }

}  // namespace

PcSoundRelay::PcSoundRelay() { thread_ = std::thread([this] { run(); }); }

PcSoundRelay::~PcSoundRelay() {
  stop();
  thread_.join();
}

void PcSoundRelay::run() {
  std::string error;
  auto pulse = capture::PulseConnection::connect("Glenvix", &error);
  if (!pulse) {
    finished_ = true;  // no sound server: pictures only
    return;
  }
  pulse->unloadOrphanedNullSinks(kRelaySinkPrefix);
  const auto output = pulse->defaultSink();
  if (!output || output->rate <= 0) {
    say("no default sound output; the TV gets no sound");
    finished_ = true;
    return;
  }
  const std::string relaySink = kRelaySinkPrefix + std::to_string(getpid());
  // Floats as the server mixes them, so that loud passages reach the
  // conversion to 16 bits unclipped.
  const auto module = pulse->loadNullSink(relaySink, output->rate, "Morvext-TV-sound", "float32le");
  if (!module) {
    say("cannot make a sound output of its own; the TV gets no sound");
    finished_ = true;
    return;
  }
  {
    const SoundGuard guard(relaySink);
    PacketQueue packets(output->rate);
    capture::SinkSender audioSink(kAudioSinkClass, kAudioSinkTitle);
    AudioBlockBuilder builder(static_cast<uint32_t>(output->rate),
                              [&audioSink](const std::vector<uint8_t>& block) {
                                // Waits until Morvext has taken it.
                                audioSink.send(0, block);
                              });
    auto recorder = capture::MonitorRecorder::startFloat(
        *pulse, relaySink + ".monitor", output->rate, output->rate / kPacketsPerSecond,
        // Timed from their arrival: the recorder's own times follow the
        // server's latency figures, which start far off.
        [&packets](const float* frames, int count, double) {
          packets.push(frames, count, preciseClockMs());
        },
        &error);
    // Recording first, then the PC's streams come over: nothing is lost.
    std::unique_ptr<capture::SinkDiversion> diversion;
    if (recorder) diversion = capture::SinkDiversion::start(*pulse, output->name, relaySink, &error);
    if (!recorder || !diversion) say(error + "; the TV gets no sound");
    while (recorder && diversion && !stopping_) {
      for (const Packet& packet : packets.take(50)) {
        builder.addPacket(packet.frames.data(), static_cast<int>(packet.frames.size() / 2),
                          packet.firstFrameMicros);
      }
    }
    // The streams go back to the PC's output before anything else.
    diversion.reset();
    recorder.reset();
    pulse->unloadModule(*module);
  }
  finished_ = true;
}

void removeOrphanedRelaySinks() {
  std::string error;
  auto pulse = capture::PulseConnection::connect("Glenvix", &error);
  if (pulse) pulse->unloadOrphanedNullSinks(kRelaySinkPrefix);
}
