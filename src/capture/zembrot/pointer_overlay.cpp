/*
 * Keeps a copy of the mouse pointer's picture, placed relative to one window, and blends it into
 * finished pictures of that window. update() reads the pointer from the X server into the held
 * state; drawInto() only reads that state, so it shows the pointer as of the last update(). Until
 * a first update() has succeeded the held size is 0 x 0 and nothing is drawn. The connection is
 * kept as a plain pointer and must outlive the overlay.
 */
#include "capture/zembrot/pointer_overlay.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

#include "core/capture_messages.h"

struct PointerOverlay::State {
  capture::X11Connection* connection = nullptr;
  capture::XWindowId window = 0;
  // The pointer in window coordinates, premultiplied ARGB, top row first.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  // XFixes numbers each pointer shape, so a new shape is noticed without comparing pixels.
  unsigned long serial = 0;
  std::vector<uint32_t> pixels;
};

PointerOverlay::PointerOverlay(std::unique_ptr<State> state) : state_(std::move(state)) {}
PointerOverlay::~PointerOverlay() = default;

std::unique_ptr<PointerOverlay> PointerOverlay::create(capture::X11Connection& connection,
                                                       capture::XWindowId window) {
  int eventBase = 0;
  int errorBase = 0;
  if (!XFixesQueryExtension(connection.display(), &eventBase, &errorBase)) return nullptr;
  auto state = std::make_unique<State>();
  state->connection = &connection;
  state->window = window;
  return std::unique_ptr<PointerOverlay>(new PointerOverlay(std::move(state)));
}

bool PointerOverlay::update() {
  State& s = *state_;
  Display* display = s.connection->display();
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (!image) return false;
  int windowX = 0;
  int windowY = 0;
  Window child = 0;
  // The pointer's place comes in root coordinates, so the window's origin is needed in them too.
  // With the pointer at x 500, its hotspot at 4 and the window at 300, left becomes 196.
  XTranslateCoordinates(display, s.window, s.connection->root(), 0, 0, &windowX, &windowY, &child);
  const int left = image->x - image->xhot - windowX;
  const int top = image->y - image->yhot - windowY;
  const bool changed = left != s.left || top != s.top || image->cursor_serial != s.serial ||
                       image->width != s.width || image->height != s.height;
  if (changed) {
    s.left = left;
    s.top = top;
    s.width = image->width;
    s.height = image->height;
    s.serial = image->cursor_serial;
    // XFixes hands the pixels out as longs, one per pixel.
    s.pixels.resize(static_cast<std::size_t>(s.width) * s.height);
    for (std::size_t i = 0; i < s.pixels.size(); ++i) {
      s.pixels[i] = static_cast<uint32_t>(image->pixels[i]);
    }
  }
  XFree(image);
  s.connection->takeError();
  return changed;
}

void PointerOverlay::drawInto(platform::SharedBytes& message) const {
  const State& s = *state_;
  const auto header = decodeExternalPictureHeader(message.data(), message.size());
  if (!header || header->height < 2) return;
  const int width = header->width;
  const int height = header->height - 1;  // without the header row
  const std::size_t stride = externalPictureStride(header->width);
  if (message.size() < stride * (static_cast<std::size_t>(height) + 1)) return;
  // Starting at -top skips the pointer rows above the picture: with top -3, drawing begins at
  // pointer row 3. The columns are clipped the same way.
  for (int y = std::max(0, -s.top); y < s.height && s.top + y < height; ++y) {
    const int pictureRow = s.top + y;  // from the top
    // With 719 window rows, window row 0 lies in message row 719 and window row 718 in message row
    // 1.
    uint8_t* row = message.data() + stride * (1 + static_cast<std::size_t>(height - 1 - pictureRow));
    for (int x = std::max(0, -s.left); x < s.width && s.left + x < width; ++x) {
      const uint32_t argb = s.pixels[static_cast<std::size_t>(y) * s.width + x];
      const uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      uint8_t* pixel = row + 3 * static_cast<std::size_t>(s.left + x);
      const uint32_t keep = 255 - alpha;
      // Premultiplied: colour + background x (1 - alpha).
      const auto blend = [keep](uint32_t colour, uint8_t background) {
        // Adding 127 rounds the division to the nearest value. With alpha 128, colour 64 and
        // background 200, keep is 127 and the result is 64 + 100 = 164.
        return static_cast<uint8_t>(std::min<uint32_t>(255, colour + (background * keep + 127) / 255));
      };
      pixel[0] = blend(argb & 0xff, pixel[0]);
      pixel[1] = blend((argb >> 8) & 0xff, pixel[1]);
      pixel[2] = blend((argb >> 16) & 0xff, pixel[2]);
    }
  }
}
