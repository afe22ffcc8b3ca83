/*
 * Packs float stereo packets into 16-bit audio blocks and works out when their frames were played.
 * PacketTimeline turns arrival times into steady start times. AudioBlockBuilder gathers packets
 * behind room left for a header, and fills that header in only when the block is finished.
 */
#include "capture/glenvix/audio_blocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/capture_messages.h"

int16_t floatToPcm16(float sample) {
  const double scaled = std::trunc(static_cast<double>(sample) * 32767.0);
  // Written as a negation so that a NaN, which fails every comparison, lands here too and becomes
  // silence. In range, 0.5 gives 16383 and -1.0 gives -32767.
  if (!(scaled > -32768.0)) return scaled < 0 ? -32768 : 0;  // below the range, or not a number
  if (scaled > 32767.0) return 32767;
  return static_cast<int16_t>(scaled);
}

double PacketTimeline::firstFrameMs(int frameCount, double arrivedMs) {
  constexpr double kMostEarlyMs = 40.0;
  const double lengthMs = 1000.0 * frameCount / rate_;
  const double latestStart = arrivedMs - lengthMs;
  // At 48000, 480 frames last 10 ms: arriving at 100 they start at 90 and the next packet is due
  // at 100. If that arrives at 115, its bound is 105 and 100 stands; at 108 the bound is 98, so
  // the time is set back to 98.
  if (!started_ || nextMs_ > latestStart || nextMs_ < latestStart - kMostEarlyMs) {
    nextMs_ = latestStart;
    started_ = true;
  }
  const double start = nextMs_;
  nextMs_ += lengthMs;
  return start;
}

AudioBlockBuilder::AudioBlockBuilder(uint32_t rateCode, Send send)
    : rateCode_(rateCode), send_(std::move(send)), fill_(kCaptureHeaderBytes) {
  for (auto& buffer : buffers_) buffer.reserve(kAudioBlockLimitBytes);
  buffers_[current_].assign(kCaptureHeaderBytes, 0);
}

void AudioBlockBuilder::finishBlock() {
  std::vector<uint8_t>& block = buffers_[current_];
  AudioBlockHeader header;
  header.rateCode = rateCode_;
  header.kind = kAudioKindExternal;
  header.totalSize = static_cast<uint32_t>(fill_);
  header.timestamp = blockStartMicros_;
  encodeAudioBlockHeader(header, block.data());
  // The receiver gets a reference to a reused buffer, whose contents last until three more blocks
  // have been sent.
  send_(block);
  ++sent_;
  current_ = (current_ + 1) % buffers_.size();
  buffers_[current_].assign(kCaptureHeaderBytes, 0);
  fill_ = kCaptureHeaderBytes;
}

void AudioBlockBuilder::addPacket(const float* frames, int frameCount, double firstFrameMicros) {
  // With the 32-byte header this is 5872 frames, which fill an empty block exactly.
  constexpr int kMostFrames = static_cast<int>((kAudioBlockLimitBytes - kCaptureHeaderBytes) / 4);
  const double microsPerFrame =
      rateCode_ > 0 ? 1e6 / static_cast<double>(rateCode_) : 0.0;
  // A packet longer than a whole block goes in pieces, so no block passes
  // the limit.
  while (frameCount > 0) {
    const int count = std::min(frameCount, kMostFrames);
    const std::size_t bytes = static_cast<std::size_t>(count) * 4;
    // Packets of 480 frames take 1920 bytes: twelve bring the block to 23072, and the thirteenth
    // sends it. A part-filled block waits for a later packet.
    if (fill_ + bytes > kAudioBlockLimitBytes) {
      finishBlock();
      blockStartMicros_ = firstFrameMicros;
    }
    // The first block follows no finished one, so its time is set here.
    if (!started_) {
      blockStartMicros_ = firstFrameMicros;
      started_ = true;
    }
    std::vector<uint8_t>& block = buffers_[current_];
    block.resize(fill_ + bytes);
    uint8_t* out = block.data() + fill_;
    for (int i = 0; i < 2 * count; ++i) {
      const int16_t value = floatToPcm16(frames[i]);
      std::memcpy(out + 2 * i, &value, 2);
    }
    fill_ += bytes;
    frames += 2 * count;
    frameCount -= count;
    // Moves the time on, so a block begun by the next piece is stamped with that piece's own first
    // frame.
    firstFrameMicros += microsPerFrame * count;
  }
}
