#include "media/canvas.h"
#include "platform/paths.h"

#include <png.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The test card, read from its file once at start-up before any output draws
// and only read afterwards: one picture for the whole process.
std::vector<uint8_t> g_testCardLuma(static_cast<size_t>(kCanvasWidth) * kCanvasHeight, 0);

int bytesPerPixel(int layout) { return layout == kLayoutRGBA ? 4 : 3; }

void writePixels(uint8_t* dst, const uint8_t* src, int count, int layout) {
  if (layout == kLayoutBGR) {
    std::memcpy(dst, src, static_cast<size_t>(count) * 3);
    return;
  }
  const int step = bytesPerPixel(layout);
  for (int i = 0; i < count; ++i, dst += 3, src += step) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

}  // namespace

size_t sourceRowBytes(int width, int layout, bool unpadded) {
  size_t row = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel(layout));
  if (layout != kLayoutRGBA && !unpadded) row = (row + 3) & ~static_cast<size_t>(3);
  return row;
}

void drawPicture(uint8_t* canvas, int x, int y, const uint8_t* source, int width, int height,
                 int layout, int canvasHeight, bool flip, bool unpadded) {
  if (canvas == nullptr || source == nullptr || width <= 0 || height <= 0) return;
  if (layout != kLayoutRGB && layout != kLayoutBGR && layout != kLayoutRGBA) return;
  if (canvasHeight <= 0 || canvasHeight > kCanvasHeight) return;
  if (x < 0 || y < 0 || x >= kCanvasWidth) return;
  const int xPad = width < kCanvasWidth ? (kCanvasWidth - width) / 2 : 0;
  const int yPad = height < canvasHeight ? (canvasHeight - height) / 2 : 0;

  int columns = width;
  int firstColumn = 0;
  if (x + width > kCanvasWidth) {
    columns = kCanvasWidth;
    firstColumn = (width - kCanvasWidth) / 2;
    if (firstColumn < 0) firstColumn = 0;
  }
  const int destColumn = x + xPad;
  if (destColumn + columns > kCanvasWidth) columns = kCanvasWidth - destColumn;
  if (columns <= 0) return;

  int rows = height;
  if (canvasHeight - 1 - y - height < 0) rows = canvasHeight;
  if (rows > height) rows = height;
  const size_t rowBytes = sourceRowBytes(width, layout, unpadded);
  const size_t pixelOffset = static_cast<size_t>(firstColumn) * bytesPerPixel(layout);

  // Flip turns a top-down source into the bottom-up canvas.
  int canvasRow = canvasHeight - 1 - y - yPad;
  for (int n = 0; n < rows && canvasRow >= 0; ++n, --canvasRow) {
    int sourceRow = flip ? n : rows - 1 - n;
    const uint8_t* src = source + static_cast<size_t>(sourceRow) * rowBytes + pixelOffset;
    uint8_t* dst = canvas + static_cast<size_t>(canvasRow) * kCanvasRowBytes +
                   static_cast<size_t>(destColumn) * 3;
    writePixels(dst, src, columns, layout);
  }
}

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
  for (uint32_t r = 0; r < height && r < static_cast<uint32_t>(kCanvasHeight); ++r)
    for (uint32_t c = 0; c < width && c < static_cast<uint32_t>(kCanvasWidth); ++c)
      g_testCardLuma[r * kCanvasWidth + c] = pixels[(static_cast<size_t>(r) * width + c) * 4];
  return true;
}

void loadScreensaverPictures() { loadTestCard(platform::installedFilePath(kTestCardPath)); }

const uint8_t* testCardLuma() { return g_testCardLuma.data(); }
