#include "websocket/picture_streams.h"

#include <atomic>
#include <cstring>

#include <libwebsockets.h>

#include "media/canvas.h"
#include "media/frame_store.h"
#include "stream/canvas_pictures.h"
#include "websocket/websocket_server.h"

namespace {

constexpr std::size_t kPictureRowBytes = kWebPictureWidth * 3;
constexpr std::size_t kDirectRowBytes = kWebPictureWidth * 4;

// A web-source picture in another layout (the external capture: BGR or RGB
// rows padded to four bytes, any size) drawn centred on black, as the TV
// canvas shows it.
bool webPictureFromOtherLayout(const FrameSlot& slot, uint8_t* rgb) {
  const int width = slot.width.load(std::memory_order_relaxed);
  const int height = slot.height.load(std::memory_order_relaxed);
  const int layout = slot.pixelFormat.load(std::memory_order_relaxed);
  if (width <= 0 || height <= 0 || (layout != kLayoutBGR && layout != kLayoutRGB)) return false;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
  if (slot.buffer == nullptr || stride * static_cast<std::size_t>(height) > slot.capacity) return false;
  static std::vector<uint8_t> canvas(kCanvasBytes);
  std::memset(canvas.data(), 0, canvas.size());
  drawPicture(canvas.data(), 0, 0, slot.buffer, width, height, layout, kCanvasHeight, false, false);
  webPictureFromCanvas(canvas.data(), rgb);
  return true;
}

}  // namespace

PictureStream::PictureStream(int pictureWidth, int pictureHeight, Refresh refreshFunction,
                             int liveOutput)
    : width(pictureWidth),
      height(pictureHeight),
      refresh(refreshFunction),
      output(liveOutput),
      headroom(LWS_PRE),
      work(static_cast<std::size_t>(pictureWidth) * static_cast<std::size_t>(pictureHeight) * 3),
      message(LWS_PRE) {}

bool PictureStream::encodeWork() {
  if (!writer.encode(work.data(), width, height)) return false;
  message.resize(headroom + writer.size());
  std::memcpy(message.data() + headroom, writer.bytes(), writer.size());
  return true;
}

PictureStream& webPictureStream(int) {
  static PictureStream stream(kWebPictureWidth, kWebPictureHeight, refreshWebPicture);
  return stream;
}

PictureStream& thumbnailStream(int output) {
  static PictureStream first(kThumbnailWidth, kThumbnailHeight, refreshThumbnail, 1);
  static PictureStream second(kThumbnailWidth, kThumbnailHeight, refreshThumbnail, 2);
  return output == 2 ? second : first;
}

void encodeBlackPictures() {
  for (PictureStream* stream : {&webPictureStream(), &thumbnailStream(1), &thumbnailStream(2)}) {
    std::memset(stream->work.data(), 0, stream->work.size());
    stream->encodeWork();
  }
}

namespace {
std::atomic<FrameStore*> g_webPictureSource{nullptr};
}  // namespace

void useWebPictureSource(FrameStore& frames) { g_webPictureSource.store(&frames); }

bool refreshWebPicture(PictureStream& stream) {
  FrameStore* frames = g_webPictureSource.load();
  if (frames == nullptr) return false;
  FrameSlot* slot = frames->latestFrame(SOURCE_WEB);
  if (slot == nullptr) return false;
  const int64_t sequence = slot->sequence.load(std::memory_order_relaxed);
  bool drawn = false;
  if (sequence > stream.lastNumber) {
    stream.lastNumber = sequence;
    if (slot->pixelFormat.load(std::memory_order_relaxed) == kLayoutRGBA) {
      if (slot->buffer != nullptr && slot->capacity >= kDirectPictureBytes) {
        webPictureFromDirect(slot->buffer, stream.work.data());
        drawn = true;
      }
    } else {
      drawn = webPictureFromOtherLayout(*slot, stream.work.data());
    }
  }
  FrameStore::unlockFrame(slot);
  return drawn && stream.encodeWork();
}

bool refreshThumbnail(PictureStream& stream) {
  const uint8_t* canvas = latestCanvas(stream.output, stream.lastNumber);
  if (canvas == nullptr) return false;
  thumbnailFromCanvas(canvas, stream.work.data());
  return stream.encodeWork();
}

void webPictureFromDirect(const uint8_t* rgba, uint8_t* rgb) {
  for (int row = 0; row < kWebPictureHeight; ++row) {
    const uint8_t* from = rgba + static_cast<std::size_t>(row) * kDirectRowBytes;
    uint8_t* to = rgb + static_cast<std::size_t>(kWebPictureHeight - 1 - row) * kPictureRowBytes;
    for (int x = 0; x < kWebPictureWidth; ++x, from += 4, to += 3) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
}

void webPictureFromCanvas(const uint8_t* canvas, uint8_t* rgb) {
  for (int row = 0; row < kWebPictureHeight; ++row) {
    const uint8_t* from = canvas + static_cast<std::size_t>(row) * kCanvasRowBytes;
    uint8_t* to = rgb + static_cast<std::size_t>(kWebPictureHeight - 1 - row) * kPictureRowBytes;
    for (int x = 0; x < kWebPictureWidth; ++x, from += 3, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}

void thumbnailFromCanvas(const uint8_t* canvas, uint8_t* rgb) {
  for (int y = 0; y < kThumbnailHeight; ++y) {
    const uint8_t* from = canvas + static_cast<std::size_t>(4 * y) * kCanvasRowBytes;
    uint8_t* to = rgb + static_cast<std::size_t>(kThumbnailHeight - 1 - y) * kThumbnailWidth * 3;
    for (int x = 0; x < kThumbnailWidth; ++x, from += 12, to += 3) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
    }
  }
}
