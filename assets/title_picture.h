#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A 24-bit picture, red, green, blue, top row first, and the few drawing
// steps the intro clip and the test card are made of. Text uses the
// program's own 8 x 8 overlay font, scaled up, so no system font is needed.

struct Rgb {
  uint8_t r, g, b;
};

struct RgbPicture {
  RgbPicture(int w, int h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3, 0) {}
  uint8_t* at(int x, int y) { return &bytes[(static_cast<size_t>(y) * width + x) * 3]; }
  // Mixes COLOUR over the pixel at (x, y) with ALPHA (0 to 1); outside the
  // picture nothing happens.
  void blend(int x, int y, Rgb colour, float alpha);
  void fillRect(int x, int y, int w, int h, Rgb colour, float alpha = 1.0f);

  int width;
  int height;
  std::vector<uint8_t> bytes;
};

// TEXT with its top-left corner at (left, top), every glyph pixel a
// SCALE x SCALE block.
void paintText(RgbPicture& picture, int left, int top, int scale, const std::string& text,
               Rgb colour, float alpha = 1.0f);
int textWidth(const std::string& text, int scale);
