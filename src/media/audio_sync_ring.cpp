#include "media/audio_sync_ring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/server_context.h"
#include "core/status_lines.h"
#include "media/canvas.h"
#include "platform/clock.h"

namespace {

// The most silence a start alignment puts before the first sound: a picture
// further ahead of its sound than this comes from a clock the sound does not
// share.
constexpr int64_t kMaxStartSilenceUs = 2000000;
// The most the second picture moves a reader: the first picture stands at
// most four periods off the pictures' time line.
constexpr int64_t kMaxStartRefineUs = 4 * 16667;
// The player stamps a source's first sound up to about a picture period and
// a sound block off its first picture, differently in every run, when both
// begin at the same moment of the media. Starts closer than this are taken
// as the same moment; a larger difference is the media's own and is kept.
constexpr int64_t kSameStartUs = 50000;

// The middle of COUNT moves (whole sample frames, as every move is).
int64_t medianMove(const std::atomic<int64_t>* stored, int count) {
  int64_t moves[std::max(kFollowPictures, kStartTimeLinePictures)];
  for (int i = 0; i < count; ++i) moves[i] = stored[i].load(std::memory_order_relaxed);
  std::nth_element(moves, moves + count / 2, moves + count);
  return moves[count / 2];
}

// The ring bytes of US microseconds of sound at the output rate, in whole
// sample frames.
int64_t bytesFor(int64_t us) {
  const double rate = serverContext().audioSampleRate.load(std::memory_order_relaxed);
  return 4 * static_cast<int64_t>(static_cast<double>(us) / 1000000.0 * rate);
}

int64_t usFor(int64_t bytes) {
  const double rate = serverContext().audioSampleRate.load(std::memory_order_relaxed);
  return rate > 0 ? static_cast<int64_t>(static_cast<double>(bytes / 4) * 1000000.0 / rate) : 0;
}

int32_t wrapPosition(int64_t pos) {
  pos %= kAudioRingBytes;
  if (pos < 0) pos += kAudioRingBytes;
  return static_cast<int32_t>(pos);
}

}  // namespace

AudioSyncRing::AudioSyncRing() {
  for (int r = 0; r < kAudioReaders; ++r) {
    readPos[r].store(0);
    readTotal[r].store(0);
    silenceOwed[r].store(0);
    startState[r].store(StartAligned);
    startPicturePts[r].store(-1);
    startMoveCount[r].store(0);
    followMoveCount[r].store(0);
    aheadCount[r].store(0);
    behindCount[r].store(0);
  }
  for (int i = 0; i < kAudioRingEntries; ++i) {
    ts[i].store(-1, std::memory_order_relaxed);
    totalAt[i].store(0, std::memory_order_relaxed);
  }
}

// The data bytes are not zeroed: a reader only ever reads bytes written after
// the reset, and zeroing them would race with readers still pulling.
void AudioSyncRing::reset() {
  writePos.store(0, std::memory_order_relaxed);
  writeTotal.store(0, std::memory_order_release);
  for (int r = 0; r < kAudioReaders; ++r) {
    readPos[r].store(0, std::memory_order_relaxed);
    readTotal[r].store(0, std::memory_order_relaxed);
    silenceOwed[r].store(0, std::memory_order_relaxed);
    startState[r].store(StartWaiting, std::memory_order_relaxed);
    startPicturePts[r].store(-1, std::memory_order_relaxed);
    followMoveCount[r].store(0, std::memory_order_relaxed);
    aheadCount[r].store(0, std::memory_order_relaxed);
    behindCount[r].store(0, std::memory_order_relaxed);
  }
  for (int i = 0; i < kAudioRingEntries; ++i) {
    ts[i].store(-1, std::memory_order_relaxed);
    totalAt[i].store(0, std::memory_order_relaxed);
  }
  tsHead.store(-1, std::memory_order_release);
  noVideo.store(1, std::memory_order_relaxed);
  videoPts.store(-1, std::memory_order_relaxed);
  firstVideoPts.store(-1, std::memory_order_relaxed);
  firstSoundPts.store(-1, std::memory_order_relaxed);
  videoWallMs.store(0, std::memory_order_relaxed);
  syncMode.store(0, std::memory_order_relaxed);
  held.store(0, std::memory_order_release);
  soundEndAfterHold.store(-1, std::memory_order_relaxed);
}

void AudioSyncRing::hold() { held.store(1, std::memory_order_release); }

void AudioSyncRing::resumeAfterHold(int64_t untilPts, int64_t shiftUs) {
  // Every block of the time line before the pause moves, the ones played
  // already included: the blocks stay in pts order, and the block a reader
  // stood in keeps its place under it. A picture shown before the pause and
  // the sound after it are then apart by the time that passed since minus
  // the pause, which is what the drift correction expects.
  if (shiftUs > 0) {
    for (int i = 0; i < kAudioRingEntries; ++i) {
      const int64_t pts = ts[i].load(std::memory_order_relaxed);
      if (pts >= 0 && pts <= untilPts) ts[i].store(pts + shiftUs, std::memory_order_relaxed);
    }
  }
  // Where the sound before the pause ends, on the moved time line: the
  // player's own stamps move by its pause, which is not exactly this one.
  const int32_t head = tsHead.load(std::memory_order_acquire);
  if (head >= 0) {
    const int64_t lastBytes = writeTotal.load(std::memory_order_relaxed) -
                              totalAt[head].load(std::memory_order_relaxed);
    soundEndAfterHold.store(ts[head].load(std::memory_order_relaxed) + usFor(lastBytes),
                            std::memory_order_relaxed);
  }
  held.store(0, std::memory_order_release);
}

// The first block after a pause continues the ring's sound without a seam
// in time: where the player's stamps left a gap, that much silence comes
// first; where they overlap, the sound already there is not given twice.
void AudioSyncRing::joinAfterHold(const uint8_t*& bytes, int32_t& length, int64_t& pts) {
  const int64_t end = soundEndAfterHold.exchange(-1, std::memory_order_relaxed);
  if (end < 0) return;
  const int64_t gap = pts - end;
  if (gap > 0 && gap <= kMostSeamUs) {
    static constexpr uint8_t kSilence[4096] = {};
    pushTimestamp(end);
    for (int64_t left = bytesFor(gap); left > 0; left -= static_cast<int64_t>(sizeof kSilence))
      write(kSilence, static_cast<int32_t>(std::min<int64_t>(left, sizeof kSilence)));
  } else if (gap < 0 && gap >= -kMostSeamUs) {
    const int32_t overlap = static_cast<int32_t>(std::min<int64_t>(bytesFor(-gap), length));
    bytes += overlap;
    length -= overlap;
    pts = end;
  }
}

void AudioSyncRing::setSyncMode(bool on) { syncMode.store(on ? 1 : 0, std::memory_order_relaxed); }

void AudioSyncRing::pushAudio(int kind, const uint8_t* bytes, int32_t length, int64_t pts) {
  if (kind != soundKind() || bytes == nullptr || length <= 0) return;
  joinAfterHold(bytes, length, pts);
  if (length <= 0) return;
  pushTimestamp(pts);
  write(bytes, length);
  hasData.store(1, std::memory_order_release);
}

void AudioSyncRing::pushTimestamp(int64_t pts) {
  if (tsHead.load(std::memory_order_relaxed) < 0)
    firstSoundPts.store(pts, std::memory_order_relaxed);
  int32_t head = tsHead.load(std::memory_order_relaxed) + 1;
  if (head >= kAudioRingEntries || head < 0) head = 0;
  ts[head].store(pts, std::memory_order_relaxed);
  totalAt[head].store(writeTotal.load(std::memory_order_relaxed), std::memory_order_relaxed);
  tsHead.store(head, std::memory_order_release);
}

void AudioSyncRing::write(const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return;
  // A block larger than the ring keeps only its newest bytes.
  if (length > kAudioRingBytes) {
    bytes += length - kAudioRingBytes;
    length = kAudioRingBytes;
  }
  int32_t pos = writePos.load(std::memory_order_relaxed);
  int32_t first = length;
  if (pos + length > kAudioRingBytes) first = kAudioRingBytes - pos;
  std::memcpy(data + pos, bytes, static_cast<size_t>(first));
  if (first < length) std::memcpy(data, bytes + first, static_cast<size_t>(length - first));
  writePos.store(wrapPosition(static_cast<int64_t>(pos) + length), std::memory_order_relaxed);
  writeTotal.fetch_add(length, std::memory_order_release);
}

void AudioSyncRing::setVideoPts(int64_t pts) {
  videoWallMs.store(lastClockMs.load(std::memory_order_relaxed), std::memory_order_relaxed);
  videoPts.store(pts, std::memory_order_relaxed);
  if (noVideo.load(std::memory_order_relaxed) != 0)
    firstVideoPts.store(pts, std::memory_order_relaxed);
  noVideo.store(0, std::memory_order_release);
}

int64_t AudioSyncRing::totalAtPts(int64_t pts) const {
  // The newest block that starts at or before PTS; blocks come in pts order.
  int index = tsHead.load(std::memory_order_acquire);
  int earliest = -1;
  for (int n = 0; n < kAudioRingEntries && index >= 0; ++n) {
    const int64_t entry = ts[index].load(std::memory_order_relaxed);
    if (entry < 0) break;
    if (entry <= pts) return totalAt[index].load(std::memory_order_relaxed) + bytesFor(pts - entry);
    earliest = index;
    index = index == 0 ? kAudioRingEntries - 1 : index - 1;
  }
  if (earliest < 0) return 0;
  return totalAt[earliest].load(std::memory_order_relaxed) -
         bytesFor(ts[earliest].load(std::memory_order_relaxed) - pts);
}

void AudioSyncRing::alignReaderStart(int reader, int64_t picturePts, int64_t pictureStreamUs,
                                     int64_t nextSoundStreamUs) {
  if (reader < 0 || reader >= kAudioReaders) return;
  // Without sync the ring is plain first in, first out.
  if (syncMode.load(std::memory_order_relaxed) != 1) return;
  const auto state = static_cast<StartState>(startState[reader].load(std::memory_order_acquire));
  // Only the player's stamps of one moment differ; the web capture stamps
  // pictures and sound on the same clock as they play, so a first sound and
  // a first picture near each other are still different moments.
  const bool playerStamps = soundKind() == CHANNEL_PLAYER;
  if (state == StartAligned && playerStamps) return;
  const int64_t first = firstVideoPts.load(std::memory_order_relaxed);
  if (noVideo.load(std::memory_order_acquire) != 0 || first < 0 || picturePts < first) return;
  if (state != StartWaiting && picturePts <= startPicturePts[reader].load()) return;
  if (tsHead.load(std::memory_order_acquire) < 0) return;  // no sound yet: wait for it

  const int64_t startGap =
      firstSoundPts.load(std::memory_order_relaxed) - first +
      (playerStamps ? playerPictureAfterSound.load(std::memory_order_relaxed) : 0);
  const int64_t soundShift =
      playerStamps && startGap > -kSameStartUs && startGap < kSameStartUs ? startGap : 0;
  int64_t total = totalAtPts(picturePts + soundShift + (nextSoundStreamUs - pictureStreamUs));
  // Not past what has arrived.
  const int64_t written = writeTotal.load(std::memory_order_acquire);
  if (total > written) total = written - written % 4;

  if (state == StartRefining) {
    const int32_t count = startMoveCount[reader].load(std::memory_order_relaxed);
    startMoves[reader][count].store(total - readTotal[reader].load(std::memory_order_relaxed),
                                    std::memory_order_relaxed);
    startPicturePts[reader].store(picturePts, std::memory_order_relaxed);
    startMoveCount[reader].store(count + 1, std::memory_order_relaxed);
    if (count + 1 < kStartTimeLinePictures) return;
    moveReaderOntoTimeLine(medianMove(startMoves[reader], kStartTimeLinePictures), reader);
    startState[reader].store(StartAligned, std::memory_order_release);
    return;
  }
  if (state == StartAligned) {
    const int32_t count = followMoveCount[reader].load(std::memory_order_relaxed);
    followMoves[reader][count].store(total - readTotal[reader].load(std::memory_order_relaxed),
                                     std::memory_order_relaxed);
    startPicturePts[reader].store(picturePts, std::memory_order_relaxed);
    if (count + 1 < kFollowPictures) {
      followMoveCount[reader].store(count + 1, std::memory_order_relaxed);
      return;
    }
    followMoveCount[reader].store(0, std::memory_order_relaxed);
    const int64_t move = medianMove(followMoves[reader], kFollowPictures);
    if (std::abs(move) > bytesFor(kFollowMinUs)) moveReaderOntoTimeLine(move, reader);
    return;
  }
  // A picture further ahead of its sound than this comes from a clock the
  // sound does not share: the reader then starts with the first sound.
  if (total < -bytesFor(kMaxStartSilenceUs)) total = 0;
  silenceOwed[reader].store(total < 0 ? -total : 0, std::memory_order_relaxed);
  readPos[reader].store(total < 0 ? 0 : wrapPosition(total), std::memory_order_relaxed);
  readTotal[reader].store(total, std::memory_order_relaxed);
  aheadCount[reader].store(0, std::memory_order_relaxed);
  behindCount[reader].store(0, std::memory_order_relaxed);
  startPicturePts[reader].store(picturePts, std::memory_order_relaxed);
  startMoveCount[reader].store(0, std::memory_order_relaxed);
  startState[reader].store(StartRefining, std::memory_order_release);
}

void AudioSyncRing::moveReaderOntoTimeLine(int64_t move, int reader) {
  const int64_t most = bytesFor(kMaxStartRefineUs);
  // A move of more than the first picture can be off is no timing of ours.
  if (move < 0 && -move <= most) moveReaderBack(-move, reader);
  if (move > 0 && move <= most) moveReaderForward(move, reader);
}

void AudioSyncRing::setPlayerPictureAfterSound(int64_t us) {
  playerPictureAfterSound.store(us, std::memory_order_relaxed);
}

bool AudioSyncRing::readReady(int32_t length, int reader) {
  if (reader < 0 || reader >= kAudioReaders) return false;
  int64_t head = tsHead.load(std::memory_order_acquire);
  int64_t shownPts = videoPts.load(std::memory_order_relaxed);
  if (syncMode.load(std::memory_order_relaxed) == 1 &&
      noVideo.load(std::memory_order_acquire) == 0 && shownPts >= 0 && head >= 0) {
    int64_t expected =
        shownPts + (clockMs() - videoWallMs.load(std::memory_order_relaxed)) * 1000;
    int found = -1;
    int index = static_cast<int>(head);
    for (int n = 0; n < kAudioRingEntries; ++n) {
      int64_t entry = ts[index].load(std::memory_order_relaxed);
      if (entry < 0) return false;
      if (entry < expected) {
        found = index;
        break;
      }
      index = index == 0 ? kAudioRingEntries - 1 : index - 1;
    }
    if (found < 0) return false;
    double rate = serverContext().audioSampleRate.load(std::memory_order_relaxed);
    int64_t offsetBytes = bytesFor(expected - ts[found].load(std::memory_order_relaxed));
    int64_t total = readTotal[reader].load(std::memory_order_relaxed);
    int64_t diff = total - offsetBytes - totalAt[found].load(std::memory_order_relaxed);
    int64_t tolerance =
        static_cast<int64_t>(static_cast<float>(rate) / 44100.0f * 24000.0f);
    if (diff > 0) {
      if (diff > tolerance) {
        if (aheadCount[reader].fetch_add(1, std::memory_order_relaxed) + 1 > 9) {
          seekBack(diff, reader);
          aheadCount[reader].store(0, std::memory_order_relaxed);
        }
      } else {
        aheadCount[reader].store(0, std::memory_order_relaxed);
      }
    } else {
      if (total - diff > writeTotal.load(std::memory_order_acquire) - length) return false;
      if (diff < -tolerance) {
        if (behindCount[reader].fetch_add(1, std::memory_order_relaxed) + 1 > 9) {
          seekForward(-diff, reader);
          behindCount[reader].store(0, std::memory_order_relaxed);
        }
      } else {
        behindCount[reader].store(0, std::memory_order_relaxed);
      }
    }
  }
  return writeTotal.load(std::memory_order_acquire) - readTotal[reader].load(std::memory_order_relaxed) >=
         length;
}

// The reader plays AMOUNT bytes of silence before the sound it reaches next,
// and its total moves back by that much. The silence is owed to this reader
// alone: zeroing the shared data would also silence the other readers.
void AudioSyncRing::seekBack(int64_t amount, int reader) {
  char line[96];
  std::snprintf(line, sizeof line, " alb seek bwd (%d): %lld",
                backwardSeeks.fetch_add(1, std::memory_order_relaxed),
                static_cast<long long>(amount));
  postStatusLine(3, line);
  moveReaderBack(amount, reader);
}

void AudioSyncRing::seekForward(int64_t amount, int reader) {
  char line[96];
  std::snprintf(line, sizeof line, " alb seek fwd (%d): %lld",
                forwardSeeks.fetch_add(1, std::memory_order_relaxed),
                static_cast<long long>(amount));
  postStatusLine(2, line);
  moveReaderForward(amount, reader);
}

void AudioSyncRing::moveReaderBack(int64_t amount, int reader) {
  silenceOwed[reader].fetch_add(amount, std::memory_order_relaxed);
  readTotal[reader].fetch_sub(amount, std::memory_order_relaxed);
}

void AudioSyncRing::moveReaderForward(int64_t amount, int reader) {
  int64_t owed = silenceOwed[reader].load(std::memory_order_relaxed);
  int64_t cancelled = owed < amount ? owed : amount;
  silenceOwed[reader].store(owed - cancelled, std::memory_order_relaxed);
  readPos[reader].store(
      wrapPosition(static_cast<int64_t>(readPos[reader].load(std::memory_order_relaxed)) +
                   (amount - cancelled)),
      std::memory_order_relaxed);
  readTotal[reader].fetch_add(amount, std::memory_order_relaxed);
}

void AudioSyncRing::copyReader(int from, int to, int64_t behindUs) {
  if (from < 0 || from >= kAudioReaders || to < 0 || to >= kAudioReaders) return;
  readPos[to].store(readPos[from].load(std::memory_order_relaxed), std::memory_order_relaxed);
  readTotal[to].store(readTotal[from].load(std::memory_order_relaxed), std::memory_order_relaxed);
  silenceOwed[to].store(silenceOwed[from].load(std::memory_order_relaxed),
                        std::memory_order_relaxed);
  startPicturePts[to].store(startPicturePts[from].load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
  for (int i = 0; i < kStartTimeLinePictures; ++i)
    startMoves[to][i].store(startMoves[from][i].load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
  startMoveCount[to].store(startMoveCount[from].load(std::memory_order_relaxed),
                           std::memory_order_relaxed);
  startState[to].store(startState[from].load(std::memory_order_relaxed), std::memory_order_relaxed);
  followMoveCount[to].store(0, std::memory_order_relaxed);
  if (behindUs <= 0) return;
  const int64_t amount = bytesFor(behindUs);
  const int64_t total = readTotal[to].load(std::memory_order_relaxed);
  if (silenceOwed[to].load(std::memory_order_relaxed) == 0 && total - amount >= 0) {
    const int64_t pos = readPos[to].load(std::memory_order_relaxed);
    readPos[to].store(wrapPosition(pos - amount), std::memory_order_relaxed);
    readTotal[to].store(total - amount, std::memory_order_relaxed);
  } else {
    moveReaderBack(amount, to);
  }
}

void AudioSyncRing::read(int32_t length, uint8_t* target, int reader) {
  if (reader < 0 || reader >= kAudioReaders || length <= 0 || target == nullptr) return;
  int64_t owed = silenceOwed[reader].load(std::memory_order_relaxed);
  int32_t silent = static_cast<int32_t>(owed < length ? owed : length);
  if (silent > 0) {
    std::memset(target, 0, static_cast<size_t>(silent));
    silenceOwed[reader].store(owed - silent, std::memory_order_relaxed);
  }
  int32_t rest = length - silent;
  int32_t pos = readPos[reader].load(std::memory_order_relaxed);
  int32_t first = rest;
  if (pos + rest > kAudioRingBytes) first = kAudioRingBytes - pos;
  std::memcpy(target + silent, data + pos, static_cast<size_t>(first));
  if (first < rest) std::memcpy(target + silent + first, data, static_cast<size_t>(rest - first));
  readPos[reader].store(wrapPosition(static_cast<int64_t>(pos) + rest), std::memory_order_relaxed);
  readTotal[reader].fetch_add(length, std::memory_order_relaxed);
}

bool AudioSyncRing::readerGivesSound(int32_t length, int reader) {
  if (reader < 0 || reader >= kAudioReaders || hasData.load(std::memory_order_acquire) != 1)
    return false;
  if (held.load(std::memory_order_acquire) != 0) return false;
  if (syncMode.load(std::memory_order_relaxed) == 1) {
    // Sound starts with its picture.
    if (startState[reader].load(std::memory_order_acquire) == StartWaiting) return false;
    // The silence an aligned start put before the first sound plays out
    // whole, so the first sound comes exactly where its picture is.
    const int64_t total = readTotal[reader].load(std::memory_order_relaxed);
    if (total < 0) return writeTotal.load(std::memory_order_acquire) - total >= length;
  }
  return readReady(length, reader);
}

void AudioSyncRing::pullAudio(int output, float* samples, int frameCount) {
  if (samples == nullptr || frameCount <= 0) return;
  float* left = samples;
  float* right = samples + frameCount;
  if (!audioEnabled()) {
    std::memset(samples, 0, sizeof(float) * 2 * static_cast<size_t>(frameCount));
    return;
  }
  // Each encoder thread pulls into its own scratch.
  static thread_local uint8_t scratch[4 * kAudioPullMaxFrames];
  int frames = frameCount < kAudioPullMaxFrames ? frameCount : kAudioPullMaxFrames;
  int32_t bytes = 4 * frames;
  if (readerGivesSound(bytes, output))
    read(bytes, scratch, output);
  else
    std::memset(scratch, 0, static_cast<size_t>(bytes));
  const float factor = audioGain() * volume();
  constexpr float kScale = 1.0f / 32768.0f;
  for (int i = 0; i < frames; ++i) {
    int16_t l = 0;
    int16_t r = 0;
    std::memcpy(&l, scratch + 4 * i, 2);
    std::memcpy(&r, scratch + 4 * i + 2, 2);
    left[i] = static_cast<float>(l) * kScale * factor;
    right[i] = static_cast<float>(r) * kScale * factor;
  }
  for (int i = frames; i < frameCount; ++i) left[i] = right[i] = 0.0f;
}

void AudioSyncRing::setAudioEnabled(bool on) {
  audioOn.store(on ? 1 : 0, std::memory_order_release);
}
bool AudioSyncRing::audioEnabled() const { return audioOn.load(std::memory_order_acquire) != 0; }
void AudioSyncRing::setAudioGain(float value) { gain.store(value, std::memory_order_relaxed); }
float AudioSyncRing::audioGain() const { return gain.load(std::memory_order_relaxed); }
void AudioSyncRing::setVolume(float value) {
  volumeFactor.store(value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value, std::memory_order_relaxed);
}
float AudioSyncRing::volume() const { return volumeFactor.load(std::memory_order_relaxed); }
void AudioSyncRing::setSoundKind(int kind) { acceptedKind.store(kind, std::memory_order_relaxed); }
int AudioSyncRing::soundKind() const { return acceptedKind.load(std::memory_order_relaxed); }
