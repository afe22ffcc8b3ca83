// Draws the 1280 x 720 test card the streams open with and writes it as a
// PNG: a grey grid, the product name, a centre cross in a thin circle, eight
// grey steps and a ramp. Only shades of grey: the stream takes one
// brightness value per pixel from it.
// Usage: make_test_card OUTPUT.png
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "title_picture.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

Rgb grey(int value) {
  const auto v = static_cast<uint8_t>(value);
  return {v, v, v};
}

void drawCard(RgbPicture& card) {
  card.fillRect(0, 0, kWidth, kHeight, grey(0x40));
  for (int x = 0; x < kWidth; x += 80) card.fillRect(x, 0, 2, kHeight, grey(0x90));
  for (int y = 0; y < kHeight; y += 80) card.fillRect(0, y, kWidth, 2, grey(0x90));

  const int centreX = 640, centreY = 310;
  for (int y = centreY - 121; y <= centreY + 121; ++y) {
    for (int x = centreX - 121; x <= centreX + 121; ++x) {
      const double distance = std::hypot(x - centreX, y - centreY);
      if (distance > 116.0 && distance < 120.0) card.blend(x, y, grey(255), 1.0f);
    }
  }
  card.fillRect(638, 200, 4, 220, grey(255));
  card.fillRect(530, 308, 220, 4, grey(255));

  for (int i = 0; i < 8; ++i) card.fillRect(160 + i * 120, 440, 120, 100, grey(i * 255 / 7));
  for (int x = 0; x < kWidth; ++x) card.fillRect(x, 560, 1, 41, grey(x * 255 / kWidth));

  const std::string title = "MORVEXT";
  const int scale = 7;
  paintText(card, (kWidth - textWidth(title, scale)) / 2, 96, scale, title, grey(255));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_test_card OUTPUT.png\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const std::filesystem::path partial = out.string() + ".part";
  std::error_code error;
  if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path(), error);

  RgbPicture card(kWidth, kHeight);
  drawCard(card);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, partial.c_str(), 0, card.bytes.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "make_test_card: %s: %s\n", partial.c_str(), image.message);
    std::filesystem::remove(partial, error);
    return 1;
  }
  std::filesystem::rename(partial, out, error);
  if (error) {
    std::fprintf(stderr, "make_test_card: %s: %s\n", out.c_str(), error.message().c_str());
    return 1;
  }
  return 0;
}
