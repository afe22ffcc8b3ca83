#include "stream/output_stream.h"

#include "platform/thread_scheduling.h"
#include "stream/live_stream_ring.h"
#include "stream/muxer_output.h"
#include "stream/video_encoder.h"

OutputStream::OutputStream(int number) : number_(number) {}

OutputStream::~OutputStream() { stopEncoding(); }

LiveStreamRing& OutputStream::ring() { return liveStreamRing(number_); }

bool OutputStream::open(int prerollPictures) {
  takeMuxerBusy(number_);
  const bool opened = prerollOutput(number_, prerollPictures);
  releaseMuxerBusy(number_);
  return opened;
}

bool OutputStream::close() {
  takeMuxerBusy(number_);
  const bool closed = closeOutput(number_);
  releaseMuxerBusy(number_);
  return closed;
}

bool OutputStream::isOpen() const { return muxerOutput(number_).open.load() != 0; }

void OutputStream::post(int32_t count, bool keepPrevious) {
  postBox_.post(count, keepPrevious, canvases_.takeForPost());
}

void OutputStream::startEncoding(EncodeFn encode) {
  if (encoder_.joinable()) return;
  postBox_.open();
  encoder_ = std::thread([this, encode = std::move(encode)] {
    platform::useBatchScheduling();
    // Nothing to take while no canvas was painted: the encoder's own copy
    // is painted black when it is first encoded.
    takeCanvas(number_, canvases_.paintedBuffer(postBox_.postedIndex()));
    FramePost post;
    while (postBox_.waitAndTake(post)) {
      if (!post.keepPrevious) takeCanvas(number_, canvases_.buffer(post.canvasIndex));
      const int64_t picturePts = post.keepPrevious ? -1 : canvases_.picturePts(post.canvasIndex);
      if (post.count > 0) encode(post.count, picturePts);
    }
  });
}

void OutputStream::stopEncoding() {
  postBox_.close();
  if (encoder_.joinable()) encoder_.join();
}

bool OutputStream::writeLive(int32_t count, int64_t picturePts,
                             const std::function<bool()>& wanted) {
  if (!tryTakeMuxerBusy(number_)) return false;
  const bool write = wanted();
  if (write) writeLiveFrame(number_, count, picturePts);
  releaseMuxerBusy(number_);
  return write;
}
