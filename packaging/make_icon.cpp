// Build tool: draws the menu icon, a TV screen with a play sign, as a square
// RGBA PNG of the given size.
//
//   make_icon SIZE OUTPUT.png
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Rgba {
  float r, g, b, a;
};

// Inside a rounded rectangle (corners of RADIUS), all in units of the icon.
bool inRoundedRect(float x, float y, float left, float top, float right, float bottom,
                   float radius) {
  if (x < left || x > right || y < top || y > bottom) return false;
  const float cx = std::clamp(x, left + radius, right - radius);
  const float cy = std::clamp(y, top + radius, bottom - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Inside the play triangle pointing right.
bool inPlaySign(float x, float y) {
  const float left = 0.40f, right = 0.66f, top = 0.30f, bottom = 0.62f, middle = 0.46f;
  if (x < left || x > right) return false;
  const float half = (bottom - top) / 2 * (right - x) / (right - left);
  return y >= middle - half && y <= middle + half;
}

// The colour of one point of the icon (x, y from 0 to 1).
Rgba colourAt(float x, float y) {
  if (inPlaySign(x, y)) return {1.0f, 1.0f, 1.0f, 1.0f};
  if (inRoundedRect(x, y, 0.12f, 0.16f, 0.88f, 0.76f, 0.06f)) {
    const float shade = 0.55f + 0.45f * (1.0f - y);
    return {0.10f * shade, 0.45f * shade, 0.85f * shade, 1.0f};
  }
  if (inRoundedRect(x, y, 0.06f, 0.10f, 0.94f, 0.82f, 0.09f)) return {0.13f, 0.14f, 0.17f, 1.0f};
  if (inRoundedRect(x, y, 0.36f, 0.82f, 0.64f, 0.90f, 0.02f)) return {0.13f, 0.14f, 0.17f, 1.0f};
  return {0, 0, 0, 0};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SIZE OUTPUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "make_icon: size %s out of range\n", argv[1]);
    return 2;
  }
  // 4 x 4 samples per pixel smooth the edges.
  constexpr int kSamples = 4;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size * 4);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const Rgba c = colourAt((column + (sx + 0.5f) / kSamples) / size,
                                  (row + (sy + 0.5f) / kSamples) / size);
          sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
        }
      }
      unsigned char* out = &pixels[(static_cast<std::size_t>(row) * size + column) * 4];
      const float alpha = sum.a / (kSamples * kSamples);
      const auto channel = [&](float total) {
        return static_cast<unsigned char>(
            std::lround(sum.a > 0 ? std::min(255.0f, 255.0f * total / sum.a) : 0.0f));
      };
      out[0] = channel(sum.r);
      out[1] = channel(sum.g);
      out[2] = channel(sum.b);
      out[3] = static_cast<unsigned char>(std::lround(255.0f * alpha));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&image, argv[2], 0, pixels.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
