#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "websocket/jpeg_writer.h"

// The picture streams: 1280 x 720 JPEG pictures of the web source and
// 320 x 180 JPEG thumbnails of what each live output shows (one stream per
// output). Each stream's state is shared by all its connections (one
// service thread uses it); the server holds them.

constexpr int kWebPictureWidth = 1280;
constexpr int kWebPictureHeight = 720;
constexpr int kThumbnailWidth = 320;
constexpr int kThumbnailHeight = 180;

struct PictureStream {
  // Encodes a newer picture into the last JPEG when there is one; false
  // when there is nothing new.
  using Refresh = std::function<bool(PictureStream&)>;

  PictureStream(int pictureWidth, int pictureHeight, Refresh refreshFunction, int liveOutput = 1);

  // The last JPEG, preceded by the headroom the WebSocket writer needs.
  unsigned char* jpeg() { return message.data() + headroom; }
  std::size_t jpegSize() const { return message.size() - headroom; }
  // Encodes the I420 work picture and makes it the last JPEG.
  bool encodeWork();

  const int width;
  const int height;
  const Refresh refresh;
  const int output;  // the live output a thumbnail stream shows
  const std::size_t headroom;
  int64_t lastNumber = 0;  // sequence (web pictures) or canvas number of the last JPEG
  std::vector<uint8_t> work;
  std::vector<unsigned char> message;
  JpegWriter writer;
};

class FrameStore;
class CanvasPictures;

// The server's three streams and what they show: the web source of a frame
// store, and the live outputs' canvases of the engine. Either may be handed
// in (or taken back) while the server runs; without one its stream stays on
// its last picture.
class PictureStreams {
 public:
  PictureStreams();
  PictureStreams(const PictureStreams&) = delete;
  PictureStreams& operator=(const PictureStreams&) = delete;

  void showWebSource(FrameStore* frames) { frames_.store(frames); }
  void showCanvases(CanvasPictures* canvases) { canvases_.store(canvases); }

  // OUTPUT is ignored: there is one web source.
  PictureStream& web(int output = 1);
  // The thumbnails of live output OUTPUT (1 or 2); any other number is
  // output 1.
  PictureStream& thumbnail(int output = 1);
  // The first last-JPEG of every stream: a black picture.
  void encodeBlackPictures();

 private:
  bool refreshWebPicture(PictureStream& stream);
  bool refreshThumbnail(PictureStream& stream);

  std::atomic<FrameStore*> frames_{nullptr};
  std::atomic<CanvasPictures*> canvases_{nullptr};
  PictureStream web_;
  PictureStream firstThumbnail_;
  PictureStream secondThumbnail_;
};

// Every fourth pixel of every fourth row of a canvas into a 320 x 180 I420
// picture.
void thumbnailFromCanvas(const uint8_t* canvas, uint8_t* i420);
