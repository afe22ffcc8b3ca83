#include "stream/muxer_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/log.h"
#include "core/output_reasons.h"
#include "core/settings.h"
#include "media/audio_sync_ring.h"
#include "platform/paths.h"
#include "stream/audio_encoder.h"
#include "stream/byte_rate_floor.h"
#include "stream/library_failure.h"
#include "stream/live_stream_ring.h"
#include "stream/recording.h"
#include "stream/video_encoder.h"

namespace {

// A live picture is encoded at most this often; the last encoding stands
// for the rest of its periods (a picture after a stall of the machine).
constexpr int kMostRepeatedPeriods = 15;

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using SinkBytes = const uint8_t*;
#else
using SinkBytes = uint8_t*;
#endif

// A failed write is said at once; the file keeps what was written before it
// (nothing after a gap).
void writeRecordingFile(MuxerOutput& muxer, SinkBytes bytes, int length) {
  if (muxer.fileError != 0) return;
  if (std::fwrite(bytes, 1, static_cast<std::size_t>(length), muxer.file) ==
      static_cast<std::size_t>(length))
    return;
  muxer.fileError = errno != 0 ? errno : EIO;
  writeLogText("Writing the recording failed: ", std::strerror(muxer.fileError));
  reportOutputReason(kRecordingOutput, recordingFailureReason(muxer.fileError));
}

// Closes the file, keeping the first error of its writes.
void closeRecordingFile(MuxerOutput& muxer) {
  if (std::fflush(muxer.file) != 0 && muxer.fileError == 0) muxer.fileError = errno;
  if (std::fclose(muxer.file) != 0 && muxer.fileError == 0) muxer.fileError = errno;
  muxer.file = nullptr;
  if (muxer.fileError != 0)
    reportOutputReason(kRecordingOutput, recordingFailureReason(muxer.fileError));
}

// Live bytes into the output's ring, with the key frames that begin in them
// marked once they are there.
void writeToRing(MuxerOutput& muxer, const uint8_t* bytes, int length) {
  LiveStreamRing& ring = *muxer.ring;
  KeyFrameScanner::KeyFrame keyFrames[8];
  const int found = muxer.keyFrameScanner.scan(bytes, static_cast<std::size_t>(length),
                                               ring.written, keyFrames, 8);
  liveRingWrite(ring, bytes, length);
  for (int i = 0; i < found; ++i) {
    liveRingMarkKeyFrame(ring, keyFrames[i].position,
                         muxer.keyFrameNumberBase + keyFrames[i].number);
  }
}

bool writesLiveRing(const MuxerOutput& muxer) { return !muxer.file && muxer.ring; }

// Where the muxer's bytes go: the file when there is one, else the ring.
int sinkWrite(void* opaque, SinkBytes bytes, int length) {
  MuxerOutput& muxer = *static_cast<MuxerOutput*>(opaque);
  muxer.bytesTotal += length;
  muxer.bytesSincePicture += length;
  if (muxer.file) {
    writeRecordingFile(muxer, bytes, length);
  } else if (muxer.ring) {
    writeToRing(muxer, bytes, length);
  }
  return 0;
}

// Tops the live stream up to its floor byte rate after a picture standing for
// COUNT frame periods. Only at a packet boundary (the muxer's buffer can end
// inside a packet when a large picture filled it).
void topUpToFloor(MuxerOutput& muxer, int count) {
  if (!writesLiveRing(muxer) || muxer.bytesTotal % kTsPacketBytes != 0) return;
  int owed = nullPacketsOwed(muxer.bytesSincePicture, count, muxer.floorBitsPerSecond);
  // Made once, never changed.
  static const auto packets = [] {
    std::array<uint8_t, 64 * kTsPacketBytes> made{};
    fillNullPackets(made.data(), 64);
    return made;
  }();
  while (owed > 0) {
    const int now = owed < 64 ? owed : 64;
    writeToRing(muxer, packets.data(), now * kTsPacketBytes);
    muxer.bytesTotal += now * kTsPacketBytes;
    owed -= now;
  }
  muxer.bytesSincePicture = 0;
}

void releaseContainer(MuxerOutput& muxer) {
  closeVideoEncoder(muxer);
  closeAudioEncoder(muxer);
  av_packet_free(&muxer.packet);
  if (muxer.io) {
    // The library may have replaced the buffer given at opening, so the one held now is freed.
    // Freeing the context would not release it.
    av_freep(&muxer.io->buffer);
    avio_context_free(&muxer.io);
  }
  if (muxer.format) {
    muxer.format->pb = nullptr;
    avformat_free_context(muxer.format);
    muxer.format = nullptr;
  }
  muxer.videoStream = nullptr;
  muxer.audioStream = nullptr;
}

// The recording encodes each picture right after the live output it follows
// has. The live output's reader stands at its next sound frame, up to a
// frame further on than the picture; the recording's reader starts back
// where that picture's sound is.
void followLiveSound(MuxerOutput& muxer) {
  MuxerOutput* leader = muxer.soundLeader;
  if (!leader) return;
  int64_t behindUs = 0;
  if (leader->busy.try_lock()) {
    const MuxerOutput& live = *leader;
    if (live.open.load() && live.audioEncoder && live.videoEncoder) {
      constexpr AVRational kMicroseconds{1, 1000000};
      behindUs = av_rescale_q(live.nextAudioPts, live.audioEncoder->time_base, kMicroseconds) -
                 av_rescale_q(live.lastPicturePts, live.videoEncoder->time_base, kMicroseconds);
    }
    leader->busy.unlock();
  }
  if (AudioSyncRing* sound = muxer.sound.load())
    sound->copyReader(leader->number, muxer.number, behindUs);
}

}  // namespace

bool openOutput(MuxerOutput& muxer) {
  if (muxer.open.load()) return false;
  if (muxer.openFailsForTests.load()) return false;

  muxer.file = nullptr;
  muxer.fileError = 0;
  muxer.floorBitsPerSecond = int64_t{1000} * currentSettings().liveFloorKbit;
  if (!muxer.ring) {
    errno = 0;
    muxer.file = openDataFile(kRecordingTempName, "wb");
    if (!muxer.file) {
      muxer.fileError = errno != 0 ? errno : EIO;
      // Without its file the recording would go nowhere while seeming to run.
      writeLog("Could not open the recording file tmp.ts");
      return false;
    }
  }

  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, nullptr, "testInterleaved.ts") < 0) {
    endWithLibraryFailure(999, "Could not deduce output format from file extension: using MPEG.\n",
                          true);
  }
  if (!format) return false;
  muxer.format = format;
  // Bytes leave the muxer where this code flushes: after every audio frame
  // and every picture, not after every 188-byte packet.
  format->flush_packets = 0;

  auto* buffer = static_cast<unsigned char*>(av_malloc(kMuxerIoBufferBytes));
  muxer.io = buffer ? avio_alloc_context(buffer, kMuxerIoBufferBytes, 1,
                                         &muxer,
                                         nullptr, sinkWrite, nullptr)
                    : nullptr;
  if (!muxer.io) {
    av_free(buffer);
    releaseContainer(muxer);
    if (muxer.file) closeRecordingFile(muxer);
    return false;
  }
  format->pb = muxer.io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;

  muxer.packet = av_packet_alloc();
  addVideoStream(muxer);
  addAudioStream(muxer);
  openVideoEncoder(muxer);
  openAudioEncoder(muxer);

  muxer.bytesTotal = 0;
  // Counted on from what the ring's stream has had (it is reset before a
  // live output opens, but need not be).
  muxer.keyFrameScanner.reset();
  muxer.keyFrameNumberBase = muxer.ring ? liveRingState(*muxer.ring).keyFramesEncoded : 0;
  int header = avformat_write_header(format, nullptr);
  if (header < 0) {
    char text[64];
    std::fprintf(stderr, "Error occurred when opening output file: %s\n",
                 libraryErrorText(header, text));
    releaseContainer(muxer);
    if (muxer.file) closeRecordingFile(muxer);
    return false;
  }
  avio_flush(format->pb);
  muxer.bytesSincePicture = 0;
  muxer.videoFrame->pts = 0;
  muxer.lastPicturePts = 0;
  muxer.soundFollowsLive.store(0);
  muxer.picturesWritten.store(0);
  muxer.lastKeyFramePts = 0;
  muxer.keyFramesEncoded = 0;
  muxer.forceKeyFrame = false;
  muxer.open.store(1);
  return true;
}

bool writePicture(MuxerOutput& muxer, AVFrame* picture, int overlayNumber, int count,
                  int64_t picturePts) {
  if (!muxer.open.load()) return false;
  if (muxer.soundFollowsLive.exchange(0) != 0) followLiveSound(muxer);
  if (picturePts >= 0 && muxer.audioStream && muxer.videoStream) {
    // Where this picture and the next sound frame stand in this output's
    // stream: a reader that starts here starts exactly with its picture.
    constexpr AVRational kMicroseconds{1, 1000000};
    if (AudioSyncRing* sound = muxer.sound.load())
      sound->alignReaderStart(
          muxer.number, picturePts,
          av_rescale_q(muxer.videoFrame->pts, muxer.videoEncoder->time_base, kMicroseconds),
          av_rescale_q(muxer.nextAudioPts, muxer.audioEncoder->time_base, kMicroseconds));
  }
  while (muxer.audioStream &&
         (!muxer.videoStream ||
          av_compare_ts(muxer.videoFrame->pts, muxer.videoEncoder->time_base, muxer.nextAudioPts,
                        muxer.audioEncoder->time_base) > 0)) {
    writeAudioFrame(muxer);
  }
  if (muxer.videoStream) {
    const bool live = writesLiveRing(muxer);
    const uint64_t keyFramesBefore = muxer.keyFramesEncoded;
    muxer.lastPicturePts = muxer.videoFrame->pts;
    // A live picture that stands for several periods is encoded again for
    // each of them (the repeats cost the encoder and the stream little): a
    // renderer's decoder holds a number of pictures, not an amount of time,
    // so fewer pictures a second keep the TV further behind (16 pictures on
    // gmediarender here: 0.28 s at 60 a second, 0.54 s at 30).
    const int encodes = live ? std::clamp(count, 1, kMostRepeatedPeriods) : 1;
    for (int i = 0; i < encodes; ++i) {
      const int periods = i + 1 < encodes ? 1 : count - i;
      // A live stream has a key frame at least every second of stream time (a
      // picture may stand for many periods: this one is a key frame when the
      // next would come later than that), and at once for a reader that joined.
      const int64_t pts = muxer.videoFrame->pts;
      muxer.forceKeyFrame =
          live && (liveRingTakeKeyFrameRequest(*muxer.ring) ||
                   pts + periods - muxer.lastKeyFramePts > kVideoFrameRate);
      encodeVideoFrame(muxer, picture, i == 0 ? overlayNumber : 0);
      muxer.videoFrame->pts += periods;
    }
    if (live) {
      for (uint64_t n = keyFramesBefore; n < muxer.keyFramesEncoded; ++n) {
        liveRingNoteKeyFrameEncoded(*muxer.ring);
      }
    }
    avio_flush(muxer.format->pb);
    topUpToFloor(muxer, count);
  }
  return true;
}

bool closeOutput(MuxerOutput& muxer) {
  if (!muxer.open.load()) return false;
  muxer.open.store(0);

  flushVideoEncoder(muxer);
  flushAudioEncoder(muxer);
  av_write_trailer(muxer.format);
  avio_flush(muxer.format->pb);
  closeVideoEncoder(muxer);
  closeAudioEncoder(muxer);

  // Readers take the bytes before the end and then the end whenever they
  // come to it, also after the ring has started the next stream: nothing
  // needs to wait for them here.
  if (muxer.ring) liveRingEnd(*muxer.ring);
  if (muxer.file) closeRecordingFile(muxer);
  releaseContainer(muxer);
  return true;
}

bool prerollOutput(MuxerOutput& muxer, int pictures, const std::atomic<bool>& stopping) {
  closeOutput(muxer);
  if (muxer.ring) liveRingReset(*muxer.ring);
  if (!openOutput(muxer)) return false;
  for (int i = 0; i < pictures && !stopping.load(); ++i) writeTestCardFrame(muxer, i);
  return true;
}
