/*
 * Turns the web source's frames and the live outputs' canvases into the JPEG messages that picture
 * connections send. A stream's refresh looks for a picture newer than lastNumber and draws it as
 * I420 into work; encodeWork then compresses that into message, behind the headroom. When nothing
 * is newer, message stays as it is and can be sent again. Both belong to the stream, not to a
 * connection, so a picture fetched for one viewer is no longer new for the next.
 */
#include "websocket/picture_streams.h"

#include <atomic>
#include <cstring>

#include <libwebsockets.h>

#include "media/canvas.h"
#include "media/frame_store.h"
#include "stream/canvas_pictures.h"

namespace {

// A web-source picture (I420, any size up to the canvas's) drawn centred on
// black, as the TV canvas shows it.
bool webPictureFromSlot(const FrameSlot& slot, uint8_t* canvas) {
  const int width = slot.width.load(std::memory_order_relaxed);
  const int height = slot.height.load(std::memory_order_relaxed);
  const std::size_t bytes = i420Bytes(width, height);
  if (bytes == 0 || slot.buffer == nullptr || bytes > slot.capacity) return false;
  // A picture that fills the canvas overwrites all of it; round a smaller one, the picture drawn
  // before would still show without this.
  if (width < kCanvasWidth || height < kCanvasHeight) clearCanvas(canvas);
  drawPicture(canvas, slot.buffer, width, height);
  return true;
}

// Black in the canvas's colours: luma 16, neutral chroma.
void paintBlack(std::vector<uint8_t>& picture, int width, int height) {
  // For 320 x 180 this is 57600 luma bytes; the remaining 28800 are the two chroma planes.
  const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::memset(picture.data(), kBlackLuma, luma);
  std::memset(picture.data() + luma, kNeutralChroma, picture.size() - luma);
}

}  // namespace

PictureStream::PictureStream(int pictureWidth, int pictureHeight, Refresh refreshFunction,
                             int liveOutput)
    : width(pictureWidth),
      height(pictureHeight),
      refresh(std::move(refreshFunction)),
      output(liveOutput),
      headroom(LWS_PRE),
      work(i420Bytes(pictureWidth, pictureHeight)),
      message(LWS_PRE) {}

// A failed encode returns before message is touched, so the last JPEG stays. The resize may move
// the buffer, so a pointer from jpeg() must be fetched again after this call.
bool PictureStream::encodeWork() {
  if (!writer.encode(work.data(), width, height)) return false;
  message.resize(headroom + writer.size());
  std::memcpy(message.data() + headroom, writer.bytes(), writer.size());
  return true;
}

// The refresh functions capture this, so they hold only while the object stays at its address.
PictureStreams::PictureStreams()
    : web_(kWebPictureWidth, kWebPictureHeight,
           [this](PictureStream& stream) { return refreshWebPicture(stream); }),
      firstThumbnail_(kThumbnailWidth, kThumbnailHeight,
                      [this](PictureStream& stream) { return refreshThumbnail(stream); }, 1),
      secondThumbnail_(kThumbnailWidth, kThumbnailHeight,
                       [this](PictureStream& stream) { return refreshThumbnail(stream); }, 2) {}

// Takes an output so that it fits the same member pointer type as thumbnail, which
// PictureProtocol::stream holds.
PictureStream& PictureStreams::web(int) { return web_; }

PictureStream& PictureStreams::thumbnail(int output) {
  return output == 2 ? secondThumbnail_ : firstThumbnail_;
}

// Has to run before the first connection is served: until then message is bare headroom and
// jpegSize() is 0.
void PictureStreams::encodeBlackPictures() {
  for (PictureStream* stream : {&web_, &firstThumbnail_, &secondThumbnail_}) {
    paintBlack(stream->work, stream->width, stream->height);
    stream->encodeWork();
  }
}

bool PictureStreams::refreshWebPicture(PictureStream& stream) {
  FrameStore* frames = frames_.load();
  if (frames == nullptr) return false;
  FrameSlot* slot = frames->latestFrame(SOURCE_WEB);
  if (slot == nullptr) return false;
  const int64_t sequence = slot->sequence.load(std::memory_order_relaxed);
  bool drawn = false;
  // After number 7, sequence 7 is skipped and 8 is taken. The number is noted before drawing, so a
  // frame that cannot be drawn is not tried again at every request.
  if (sequence > stream.lastNumber) {
    stream.lastNumber = sequence;
    drawn = webPictureFromSlot(*slot, stream.work.data());
  }
  // The pixels are in work by now, so the slot is given back before the JPEG encoding; a frame
  // that is not newer passes here too.
  FrameStore::unlockFrame(slot);
  return drawn && stream.encodeWork();
}

bool PictureStreams::refreshThumbnail(PictureStream& stream) {
  CanvasPictures* canvases = canvases_.load();
  const uint8_t* canvas = canvases ? canvases->latestCanvas(stream.output, stream.lastNumber) : nullptr;
  if (canvas == nullptr) return false;
  thumbnailFromCanvas(canvas, stream.work.data());
  return stream.encodeWork();
}

// Takes single samples without averaging: thumbnail pixel (10, 5) is column 40 of canvas row 20.
void thumbnailFromCanvas(const uint8_t* canvas, uint8_t* i420) {
  constexpr int kStep = kCanvasWidth / kThumbnailWidth;
  for (int y = 0; y < kThumbnailHeight; ++y) {
    const uint8_t* from = canvas + static_cast<std::size_t>(kStep * y) * kCanvasWidth;
    uint8_t* to = i420 + static_cast<std::size_t>(y) * kThumbnailWidth;
    for (int x = 0; x < kThumbnailWidth; ++x) to[x] = from[kStep * x];
  }
  // Chroma: every fourth sample of every fourth row as well.
  constexpr int kChromaWidth = kThumbnailWidth / 2;
  constexpr int kChromaHeight = kThumbnailHeight / 2;
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* source = canvas + kCanvasLumaBytes + plane * kCanvasChromaBytes;
    // Each chroma plane is 160 x 90, so the two start at bytes 57600 and 72000 of the thumbnail.
    uint8_t* target = i420 + kThumbnailWidth * kThumbnailHeight + plane * kChromaWidth * kChromaHeight;
    for (int y = 0; y < kChromaHeight; ++y) {
      const uint8_t* from = source + static_cast<std::size_t>(kStep * y) * kCanvasChromaWidth;
      uint8_t* to = target + static_cast<std::size_t>(y) * kChromaWidth;
      for (int x = 0; x < kChromaWidth; ++x) to[x] = from[kStep * x];
    }
  }
}
