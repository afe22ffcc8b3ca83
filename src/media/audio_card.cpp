/*
 * Paints the still pictures that stand in for video and writes them out as I420. Both sources of a
 * picture, the drawn card and the fitted cover, return a tightly packed RgbPicture of three bytes
 * a pixel with no row padding, and the writing step counts on that layout. The card path paints a
 * Cairo surface, sets each text below the last by the height drawText returns, and copies the
 * surface out at the end. The title hash and the text drawing walk UTF-8 by the same rule, so a
 * bad byte counts as U+FFFD in both. Sizes of zero or less give an empty picture.
 */
#include "media/audio_card.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/utf8_text.h"
#include "media/canvas.h"
#include "media/rgb_to_i420.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The code point of the well-formed character of LENGTH bytes at AT.
uint32_t codePointAt(std::string_view text, size_t at, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  // ASCII needs its own case: the mask below would be 0x3F for length 1 and turn 'A' (0x41) into
  // 0x01.
  if (length == 1) return byte(0);
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
  // starts with 2, then gives 0x82, then 0x20AC.
  uint32_t value = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) value = (value << 6) | (byte(i) & 0x3F);
  return value;
}

// TEXT with every byte that is not UTF-8 replaced by U+FFFD, as Pango takes
// only well-formed text.
std::string wellFormed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8CharacterLength(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a good character right after a bad byte is still found.
      ++at;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

struct Rgb {
  double r, g, b;
};

// CSS's hsl(): hue in degrees, saturation and lightness from 0 to 1.
Rgb fromHsl(double hue, double saturation, double lightness) {
  // fmod keeps the sign of its input, so 360 is added and the remainder taken again: -30 becomes
  // 330, and 400 becomes 40.
  hue = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
  // The offsets 0, 8 and 4 give red, green and blue. Hue 0 with saturation 0.55 and lightness 0.42
  // has a = 0.231: red has k = 0 and gets 0.651, while green and blue get 0.189.
  const auto channel = [&](double n) {
    const double k = std::fmod(n + hue / 30.0, 12.0);
    const double a = saturation * std::min(lightness, 1.0 - lightness);
    return lightness - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
  };
  return {channel(0), channel(8), channel(4)};
}

struct SurfaceFreer {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct CairoFreer {
  void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
};
struct LayoutFreer {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontFreer {
  void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};

// One line (or up to LINES lines) of TEXT at the top-left (X, Y), at most
// WIDTH wide; the height it took.
int drawText(cairo_t* cairo, const std::string& text, const char* font, double x, double y,
             int width, int lines, double alpha) {
  // An absent text takes no height, so what follows moves up; the caller still adds its gap.
  if (text.empty()) return 0;
  std::unique_ptr<PangoLayout, LayoutFreer> layout(pango_cairo_create_layout(cairo));
  std::unique_ptr<PangoFontDescription, FontFreer> description(
      pango_font_description_from_string(font));
  pango_layout_set_font_description(layout.get(), description.get());
  pango_layout_set_width(layout.get(), width * PANGO_SCALE);
  pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  // A negative height counts lines instead of Pango units, and it only works with ellipsizing
  // switched on.
  pango_layout_set_height(layout.get(), -lines);
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  const std::string valid = wellFormed(text);
  pango_layout_set_text(layout.get(), valid.c_str(), static_cast<int>(valid.size()));
  cairo_set_source_rgba(cairo, 1.0, 1.0, 1.0, alpha);
  cairo_move_to(cairo, x, y);
  pango_cairo_show_layout(cairo, layout.get());
  int textWidth = 0, textHeight = 0;
  pango_layout_get_pixel_size(layout.get(), &textWidth, &textHeight);
  return textHeight;
}

// Cairo's RGB24 surface (one 32-bit word a pixel, red in bits 16-23) as an
// RgbPicture.
RgbPicture fromSurface(cairo_surface_t* surface) {
  // Cairo may still have drawing pending; it must be finished before the pixels are read directly.
  cairo_surface_flush(surface);
  RgbPicture picture;
  picture.width = cairo_image_surface_get_width(surface);
  picture.height = cairo_image_surface_get_height(surface);
  // Cairo may pad its rows, so each one is found by the stride and not by width * 4.
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  uint8_t* out = picture.pixels.data();
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * stride;
    for (int x = 0; x < picture.width; ++x) {
      uint32_t word;
      // The word is read in native byte order, so the shifts below find the colours on any
      // endianness.
      std::memcpy(&word, row + x * 4, 4);
      *out++ = static_cast<uint8_t>(word >> 16);
      *out++ = static_cast<uint8_t>(word >> 8);
      *out++ = static_cast<uint8_t>(word);
    }
  }
  return picture;
}

}  // namespace

int titleHue(const std::string& title) {
  uint32_t hash = 2166136261u;
  // Takes a whole 16-bit unit in one step, not byte by byte; splitting it would change every hue
  // and lose the match with the interface. An empty title mixes nothing and gives 2166136261 % 360
  // = 61.
  const auto mix = [&](uint32_t unit) {
    hash ^= unit;
    hash *= 16777619u;
  };
  const std::string_view text = title;
  for (size_t at = 0; at < text.size();) {
    const size_t length = utf8CharacterLength(text, at);
    const uint32_t point = length == 0 ? kReplacement : codePointAt(text, at, length);
    at += length == 0 ? 1 : length;
    // Beyond 16 bits a character counts as its two surrogates: U+1F600 mixes 0xD83D, then 0xDE00.
    if (point >= 0x10000) {
      mix(0xD800 + ((point - 0x10000) >> 10));
      mix(0xDC00 + ((point - 0x10000) & 0x3FF));
    } else {
      mix(point);
    }
  }
  return static_cast<int>(hash % 360);
}

std::string elapsedText(int64_t elapsedMs) {
  // Negative times count as zero and part seconds are dropped, so 59999 ms shows 0:59.
  const int64_t seconds = std::max<int64_t>(0, elapsedMs) / 1000;
  char text[32];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  return text;
}

RgbPicture drawAudioCard(const CardText& text, int hue, int64_t elapsedMs, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  std::unique_ptr<cairo_surface_t, SurfaceFreer> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  // Cairo reports a failed creation through the status of the surface, not through a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  std::unique_ptr<cairo_t, CairoFreer> cairo(cairo_create(surface.get()));

  // The tile's gradient: its hue at the top left, 40 degrees on and darker
  // at the bottom right.
  const Rgb from = fromHsl(hue, 0.55, 0.42);
  // The hue may pass 360 here; fromHsl wraps it, so 350 + 40 becomes 30.
  const Rgb to = fromHsl(hue + 40, 0.60, 0.26);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
  cairo_pattern_add_color_stop_rgb(gradient, 0, from.r, from.g, from.b);
  cairo_pattern_add_color_stop_rgb(gradient, 1, to.r, to.g, to.b);
  cairo_set_source(cairo.get(), gradient);
  cairo_paint(cairo.get());
  // The context holds its own reference to the pattern, so this gives up only ours.
  cairo_pattern_destroy(gradient);

  // All distances and font sizes are given for a picture 720 high: at 360 the margin is 55 and the
  // title 36 pixels.
  const double scale = height / 720.0;
  const double margin = 110 * scale;
  const int textWidth = static_cast<int>(width - 2 * margin);
  char font[64];
  // Every call overwrites the one shared buffer, so a result must be used before the next call.
  // Each drawText below parses its font before the next one is formatted.
  const auto sized = [&](const char* family, double pixels) {
    std::snprintf(font, sizeof font, "%s %dpx", family, std::max(1, static_cast<int>(pixels * scale)));
    return font;
  };
  double y = 170 * scale;
  y += drawText(cairo.get(), text.title, sized("DejaVu Sans Bold", 72), margin, y, textWidth, 2, 1.0);
  y += 24 * scale;
  y += drawText(cairo.get(), text.artist, sized("DejaVu Sans", 44), margin, y, textWidth, 1, 0.92);
  y += 12 * scale;
  drawText(cairo.get(), text.album, sized("DejaVu Sans Oblique", 36), margin, y, textWidth, 1, 0.8);
  // Placed from the bottom edge, so the time stays put however many lines the texts above take.
  drawText(cairo.get(), elapsedText(elapsedMs), sized("DejaVu Sans Mono", 48), margin,
           height - 150 * scale, textWidth, 1, 0.9);
  return fromSurface(surface.get());
}

RgbPicture fitCoverArt(const RgbPicture& cover, int width, int height) {
  RgbPicture out;
  if (width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
  // A cover with fewer pixels than its size claims would be read past its end below; it leaves the
  // picture black.
  if (cover.width <= 0 || cover.height <= 0 ||
      cover.pixels.size() < static_cast<size_t>(cover.width) * cover.height * 3)
    return out;
  // The smaller ratio keeps the whole cover visible: 640 x 640 in 1280 x 720 has ratios 2 and
  // 1.125, becomes 720 x 720 and starts at left 280.
  const double scale = std::min(static_cast<double>(width) / cover.width,
                                static_cast<double>(height) / cover.height);
  // A very thin cover could round down to nothing, and the loops divide by these sizes: 2000 x 1
  // in 1280 x 720 has a height of 0.64, raised to 1.
  const int fitWidth = std::clamp(static_cast<int>(cover.width * scale), 1, width);
  const int fitHeight = std::clamp(static_cast<int>(cover.height * scale), 1, height);
  const int left = (width - fitWidth) / 2;
  const int top = (height - fitHeight) / 2;
  // Each target pixel takes the mean of the source pixels it covers, so a
  // large cover shrinks without shimmer and a small one grows in blocks.
  for (int y = 0; y < fitHeight; ++y) {
    const int sy0 = static_cast<int>(static_cast<int64_t>(y) * cover.height / fitHeight);
    // At least one source row is taken. Shrinking 4 rows to 2 averages rows 0-1 and 2-3; growing 2
    // rows to 4 uses 0, 0, 1, 1.
    const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<int64_t>(y + 1) * cover.height / fitHeight));
    uint8_t* row = out.pixels.data() + (static_cast<size_t>(top + y) * width + left) * 3;
    for (int x = 0; x < fitWidth; ++x) {
      const int sx0 = static_cast<int>(static_cast<int64_t>(x) * cover.width / fitWidth);
      const int sx1 = std::max(sx0 + 1, static_cast<int>(static_cast<int64_t>(x + 1) * cover.width / fitWidth));
      uint32_t sum[3] = {0, 0, 0};
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx) {
          const uint8_t* p = cover.pixels.data() + (static_cast<size_t>(sy) * cover.width + sx) * 3;
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      const uint32_t count = static_cast<uint32_t>((sy1 - sy0) * (sx1 - sx0));
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = static_cast<uint8_t>(sum[c] / count);
    }
  }
  return out;
}

size_t writePlayerPicture(const RgbPicture& picture, uint8_t* slot, size_t capacity,
                          RgbToI420& converter) {
  const size_t rgbBytes = static_cast<size_t>(picture.width) * picture.height * 3;
  const size_t bytes = i420Bytes(picture.width, picture.height);
  // Everything is checked before the conversion, so a refused picture leaves the slot untouched.
  if (slot == nullptr || bytes == 0 || capacity < bytes || picture.pixels.size() < rgbBytes)
    return 0;
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  if (!converter.convert(picture.pixels.data(), stride, false, kLayoutRGB, picture.width,
                         picture.height, slot))
    return 0;
  return bytes;
}

// Uses a new converter for each call, for callers that keep none of their own.
size_t writePlayerPicture(const RgbPicture& picture, uint8_t* slot, size_t capacity) {
  RgbToI420 converter;
  return writePlayerPicture(picture, slot, capacity, converter);
}
