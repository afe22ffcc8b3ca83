/*
 * Text becomes filled squares, squares become single pixels, and each pixel passes through blend,
 * the one place that clips and mixes, so callers may draw partly or wholly outside the picture.
 */
#include "title_picture.h"

#include "stream/text_overlay.h"

namespace {

uint8_t mix(uint8_t under, uint8_t over, float alpha) {
  float value = static_cast<float>(under) + (static_cast<float>(over) - under) * alpha;
  // Adding a half rounds to the nearest value: black under 255 at alpha 0.5 gives 127.5 and is
  // stored as 128. Blend's limits on alpha keep the result within 0 to 255.
  return static_cast<uint8_t>(value + 0.5f);
}

}  // namespace

void RgbPicture::blend(int x, int y, Rgb colour, float alpha) {
  if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0.0f) return;
  if (alpha > 1.0f) alpha = 1.0f;
  uint8_t* pixel = at(x, y);
  pixel[0] = mix(pixel[0], colour.r, alpha);
  pixel[1] = mix(pixel[1], colour.g, alpha);
  pixel[2] = mix(pixel[2], colour.b, alpha);
}

void RgbPicture::fillRect(int x, int y, int w, int h, Rgb colour, float alpha) {
  for (int row = y; row < y + h; ++row)
    for (int column = x; column < x + w; ++column) blend(column, row, colour, alpha);
}

void paintText(RgbPicture& picture, int left, int top, int scale, const std::string& text,
               Rgb colour, float alpha) {
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t* glyph = overlayGlyph(text[i]);
    const int cellLeft = left + static_cast<int>(i) * 8 * scale;
    // Bit 0 of a glyph row is its leftmost pixel.
    for (int row = 0; row < 8; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if ((glyph[row] >> bit) & 1)
          picture.fillRect(cellLeft + bit * scale, top + row * scale, scale, scale, colour, alpha);
  }
}

int textWidth(const std::string& text, int scale) {
  return static_cast<int>(text.size()) * 8 * scale;
}
