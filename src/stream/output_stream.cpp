/*
 * Pictures pass from the posting thread to the encoding thread through postBox_; that thread loads
 * each new canvas into picture_ and calls the given function. open, close and writeLive all take
 * the muxer's busy lock, but only writeLive gives up instead of waiting. stopped_ lets
 * stopEncoding cut short a pre-roll inside open.
 */
#include "stream/output_stream.h"

#include <mutex>

#include "platform/thread_scheduling.h"

OutputStream::OutputStream(int number)
    : number_(number), ring_(std::make_unique<LiveStreamRing>()), muxer_(number, ring_.get()) {}

// The thread is joined before the lock is taken, so no encoding call is still running when the
// muxer closes.
OutputStream::~OutputStream() {
  stopEncoding();
  std::lock_guard busy(muxer_.busy);
  closeOutput(muxer_);
}

bool OutputStream::open(int prerollPictures) {
  std::lock_guard busy(muxer_.busy);
  return prerollOutput(muxer_, prerollPictures, stopped_);
}

bool OutputStream::close() {
  std::lock_guard busy(muxer_.busy);
  return closeOutput(muxer_);
}

bool OutputStream::isOpen() const { return muxer_.open.load() != 0; }

void OutputStream::post(int32_t count, bool keepPrevious) {
  postBox_.post(count, keepPrevious, canvases_.takeForPost());
}

void OutputStream::startEncoding(EncodeFn encode) {
  if (encoder_.joinable()) return;
  stopped_.store(false);
  postBox_.open();
  encoder_ = std::thread([this, encode = std::move(encode)] {
    platform::useBatchScheduling();
    // Nothing to take while no canvas was painted: the held picture is
    // painted black when it is first used.
    picture_.take(canvases_.paintedBuffer(postBox_.postedIndex()));
    FramePost post;
    while (postBox_.waitAndTake(post)) {
      if (!post.keepPrevious) picture_.take(canvases_.buffer(post.canvasIndex));
      const int64_t picturePts = post.keepPrevious ? -1 : canvases_.picturePts(post.canvasIndex);
      // A post of 0 periods still updates the held picture but encodes nothing.
      if (post.count > 0) encode(post.count, picturePts);
    }
  });
}

void OutputStream::stopEncoding() {
  stopped_.store(true);
  postBox_.close();
  if (encoder_.joinable()) encoder_.join();
}

bool OutputStream::writeLive(int32_t count, int64_t picturePts,
                             const std::function<bool()>& wanted) {
  // A busy muxer costs this one picture; waiting would stall the caller for a whole pre-roll.
  std::unique_lock busy(muxer_.busy, std::try_to_lock);
  if (!busy.owns_lock()) return false;
  const bool write = wanted();
  if (write) writeLiveFrame(muxer_, picture_, count, picturePts);
  return write;
}
