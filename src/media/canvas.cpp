/*
 * Centres I420 pictures in the 1280 x 720 canvas and fills the canvas with a grey test card. A
 * picture is copied plane by plane without scaling: the luma offsets are worked out once and
 * halved for both chroma planes. The card stays in a process-wide buffer as full-range grey and
 * becomes limited-range luma at each draw. That buffer has no lock, so loading must end before
 * another thread draws.
 */
#include "media/canvas.h"
#include "platform/paths.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The test card, read from its file once at start-up before any output draws
// and only read afterwards: one picture for the whole process.
std::vector<uint8_t> g_testCardLuma(static_cast<size_t>(kCanvasWidth) * kCanvasHeight, 0);

// One plane of a centred picture: COLUMNS x ROWS from SOURCE (STRIDE bytes a
// row) starting at (firstColumn, firstRow) into the plane at (x, y).
struct PlaneCopy {
  int columns, rows, firstColumn, firstRow, x, y;
};

void copyPlane(uint8_t* plane, int planeWidth, const uint8_t* source, size_t stride,
               const PlaneCopy& c) {
  for (int r = 0; r < c.rows; ++r) {
    std::memcpy(plane + static_cast<size_t>(c.y + r) * planeWidth + c.x,
                source + static_cast<size_t>(c.firstRow + r) * stride + c.firstColumn,
                static_cast<size_t>(c.columns));
  }
}

}  // namespace

size_t i420Bytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * static_cast<size_t>((height + 1) / 2);
  return static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * chroma;
}

// SOURCE must hold i420Bytes(width, height) bytes. Each axis is handled on its own, so a picture
// can be padded across and cropped down. A width of 853 gives x = (427 / 2) & ~1 = 212; a width of
// 1920 gives x = 0 and firstColumn = 320.
void drawPicture(uint8_t* canvas, const uint8_t* source, int width, int height) {
  if (canvas == nullptr || source == nullptr || width <= 0 || height <= 0) return;
  // Even offsets on both sides: a smaller picture's padding, a larger one's
  // first kept column and row.
  const int x = width < kCanvasWidth ? ((kCanvasWidth - width) / 2) & ~1 : 0;
  const int y = height < kCanvasHeight ? ((kCanvasHeight - height) / 2) & ~1 : 0;
  const int firstColumn = width > kCanvasWidth ? ((width - kCanvasWidth) / 2) & ~1 : 0;
  const int firstRow = height > kCanvasHeight ? ((height - kCanvasHeight) / 2) & ~1 : 0;
  const int columns = std::min(width, kCanvasWidth);
  const int rows = std::min(height, kCanvasHeight);
  copyPlane(canvas, kCanvasWidth, source, static_cast<size_t>(width),
            {columns, rows, firstColumn, firstRow, x, y});

  const int chromaWidth = (width + 1) / 2;
  const int chromaHeight = (height + 1) / 2;
  // Even offsets halve exactly: x = 212 puts the chroma at 106, and 853 luma columns take 427
  // chroma columns, the odd one rounded up.
  const PlaneCopy chroma{std::min((columns + 1) / 2, kCanvasChromaWidth - x / 2),
                         std::min((rows + 1) / 2, kCanvasChromaHeight - y / 2),
                         firstColumn / 2, firstRow / 2, x / 2, y / 2};
  const uint8_t* u = source + static_cast<size_t>(width) * static_cast<size_t>(height);
  const uint8_t* v = u + static_cast<size_t>(chromaWidth) * static_cast<size_t>(chromaHeight);
  copyPlane(canvas + kCanvasLumaBytes, kCanvasChromaWidth, u, static_cast<size_t>(chromaWidth),
            chroma);
  copyPlane(canvas + kCanvasLumaBytes + kCanvasChromaBytes, kCanvasChromaWidth, v,
            static_cast<size_t>(chromaWidth), chroma);
}

// Adding 127 rounds to the nearest level: 0 gives 16, 128 gives 16 + 110 = 126 and 255 gives 235.
uint8_t limitedLuma(uint8_t grey) {
  return static_cast<uint8_t>(kBlackLuma + (grey * 219 + 127) / 255);
}

void drawTestCard(uint8_t* canvas) {
  if (canvas == nullptr) return;
  const uint8_t* card = g_testCardLuma.data();
  for (int i = 0; i < kCanvasLumaBytes; ++i) canvas[i] = limitedLuma(card[i]);
  std::memset(canvas + kCanvasLumaBytes, kNeutralChroma, 2 * kCanvasChromaBytes);
}

// Decodes into a buffer of its own first, so a file that fails to open or decode leaves the card
// as it was.
bool loadTestCard(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels;
  try {
    pixels.resize(PNG_IMAGE_SIZE(image));
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return false;
  }
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  const uint32_t width = image.width;
  const uint32_t height = image.height;
  // The red byte alone serves as the grey level. A larger file keeps its top left part; a smaller
  // one leaves the rest of the card unchanged.
  for (uint32_t r = 0; r < height && r < static_cast<uint32_t>(kCanvasHeight); ++r)
    for (uint32_t c = 0; c < width && c < static_cast<uint32_t>(kCanvasWidth); ++c)
      g_testCardLuma[r * kCanvasWidth + c] = pixels[(static_cast<size_t>(r) * width + c) * 4];
  return true;
}

void loadScreensaverPictures() { loadTestCard(platform::installedFilePath(kTestCardPath)); }

const uint8_t* testCardLuma() { return g_testCardLuma.data(); }
