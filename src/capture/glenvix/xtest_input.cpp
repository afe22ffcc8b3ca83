/*
 * Replays browser commands as synthetic XTest events on the window's display, with play() as the
 * way in. Mouse and wheel commands first pass through movePointer(), which rejects points off the
 * page and scales the others to the window's current size. Key and text commands both end in
 * pressKeysym(), which uses a key code of the keyboard or has borrowedKeyFor() remap an empty one.
 * Wheel remainders and lent key codes outlive a single command, so one object should serve a whole
 * session; its destructor empties the lent codes again.
 */
#include "capture/glenvix/xtest_input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

#include "core/utf8_text.h"

namespace {

constexpr int kPageWidth = 1280;
constexpr int kPageHeight = 720;
// Chromium scrolls a page by about this much for one wheel click.
constexpr int kPixelsPerWheelClick = 53;
constexpr unsigned kLeftButton = 1;
constexpr unsigned kWheelUp = 4;
constexpr unsigned kWheelDown = 5;
constexpr unsigned kWheelLeft = 6;
constexpr unsigned kWheelRight = 7;
constexpr unsigned long kShiftKeysym = 0xffe1;
constexpr std::size_t kBorrowedKeys = 8;
constexpr std::chrono::milliseconds kMappingSettle{50};

// The code point of the UTF-8 character at AT (LENGTH bytes, well-formed).
unsigned long codePoint(const std::string& text, std::size_t at, std::size_t length) {
  const auto first = static_cast<unsigned char>(text[at]);
  if (length == 1) return first;
  // The mask keeps the lead byte's payload bits, and each further byte adds six. For the three
  // bytes e2 82 ac: e2 & 0f = 2, then 2 << 6 | 02 = 82, then 82 << 6 | 2c = 20ac, the euro sign.
  unsigned long value = first & (0x7fu >> length);
  for (std::size_t i = 1; i < length; ++i)
    value = value << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3fu);
  return value;
}

// The X key symbol of a character: Latin-1 ones are their own, the rest
// are the Unicode symbols.
unsigned long keysymOf(unsigned long codePoint) {
  // Line breaks and tabs have no printable symbol, so they become the Return and Tab keys.
  if (codePoint == '\n' || codePoint == '\r') return 0xff0d;
  if (codePoint == '\t') return 0xff09;
  if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff))
    return codePoint;
  // For example, U+20AC becomes 0x010020ac.
  return 0x01000000ul | codePoint;
}

}  // namespace

XTestInput::XTestInput(capture::X11Connection& connection, capture::XWindowId window)
    : connection_(connection), window_(window) {
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  available_ = XTestQueryExtension(connection_.display(), &event, &error, &major, &minor);
}

bool XTestInput::play(const BrowserCommand& command) {
  if (!available_) return false;
  switch (command.kind) {
    case BrowserCommandKind::MouseMove:
      return movePointer(command.x, command.y);
    case BrowserCommandKind::MouseDown:
    case BrowserCommandKind::MouseUp:
      // Button events carry no position and land wherever the pointer is, so the move must come
      // first.
      if (!movePointer(command.x, command.y)) return false;
      if (command.kind == BrowserCommandKind::MouseDown) focusWindow();
      button(kLeftButton, command.kind == BrowserCommandKind::MouseDown);
      return true;
    case BrowserCommandKind::Wheel:
      if (!movePointer(command.x, command.y)) return false;
      scroll(command.wheelX, command.wheelY);
      return true;
    case BrowserCommandKind::Key:
      if (const PageKey* key = pageKeyByCode(command.keyCode)) {
        focusWindow();
        pressKeysym(key->keysym);
        return true;
      }
      return false;
    case BrowserCommandKind::Text:
      focusWindow();
      typeText(command.text);
      return true;
    default:
      return false;
  }
}

bool XTestInput::movePointer(int x, int y) {
  if (x < 0 || x >= kPageWidth || y < 0 || y >= kPageHeight) return false;
  // Asked anew for each move, so a resized window is still hit correctly; an empty one is refused.
  const auto geometry = connection_.geometry(window_);
  if (!geometry || geometry->width <= 0 || geometry->height <= 0) return false;
  Display* display = connection_.display();
  int rootX = 0;
  int rootY = 0;
  Window child = 0;
  if (!XTranslateCoordinates(display, window_, connection_.root(), 0, 0, &rootX, &rootY, &child))
    return false;
  // Multiplying before dividing keeps the precision. With the window at root x 100 and 1920 wide,
  // page x 640 gives 100 + 640 * 1920 / 1280 = 1060. Rounding down keeps the last page column,
  // 1279, inside the window.
  const int screenX = rootX + x * geometry->width / kPageWidth;
  const int screenY = rootY + y * geometry->height / kPageHeight;
  XTestFakeMotionEvent(display, -1, screenX, screenY, CurrentTime);
  XFlush(display);
  return true;
}

void XTestInput::button(unsigned number, bool press) {
  XTestFakeButtonEvent(connection_.display(), number, press ? True : False, CurrentTime);
  XFlush(connection_.display());
}

void XTestInput::scroll(int distanceX, int distanceY) {
  // Distances add up across calls: 120 gives two clicks and leaves 14; a further 40 makes 54, one
  // more click with 1 left. A turn the other way first uses up the remainder.
  remainderX_ += distanceX;
  remainderY_ += distanceY;
  auto clicks = [](int& remainder, unsigned less, unsigned more, auto click) {
    while (remainder >= kPixelsPerWheelClick) {
      click(more);
      remainder -= kPixelsPerWheelClick;
    }
    while (remainder <= -kPixelsPerWheelClick) {
      click(less);
      remainder += kPixelsPerWheelClick;
    }
  };
  auto click = [this](unsigned number) {
    button(number, true);
    button(number, false);
  };
  clicks(remainderX_, kWheelLeft, kWheelRight, click);
  clicks(remainderY_, kWheelUp, kWheelDown, click);
}

void XTestInput::focusWindow() {
  // Key events go to the focused window, so this precedes them. The server raises an error if the
  // window is not viewable.
  XSetInputFocus(connection_.display(), window_, RevertToPointerRoot, CurrentTime);
  XFlush(connection_.display());
  connection_.takeError();
}

unsigned char XTestInput::borrowedKeyFor(unsigned long keysym) {
  Display* display = connection_.display();
  if (!borrowedFound_) {
    // Set before the search, so the keyboard is searched only once, even if that finds nothing.
    borrowedFound_ = true;
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1,
                                      &perCode);
    if (map == nullptr) return 0;
    // Takes up to eight codes, from the highest down, that have no symbol on any level.
    for (int code = maxCode; code >= minCode && borrowed_.size() < kBorrowedKeys; --code) {
      bool empty = true;
      for (int level = 0; level < perCode; ++level)
        empty = empty && map[(code - minCode) * perCode + level] == NoSymbol;
      if (empty) borrowed_.push_back({static_cast<unsigned char>(code), NoSymbol});
    }
    XFree(map);
  }
  for (const BorrowedKey& key : borrowed_)
    if (key.keysym == keysym) return key.code;
  if (borrowed_.empty()) return 0;
  // Codes are lent in turn: with eight of them, a ninth new symbol replaces the first.
  BorrowedKey& key = borrowed_[nextBorrowed_];
  nextBorrowed_ = (nextBorrowed_ + 1) % borrowed_.size();
  // The symbol goes on both levels, so it comes out the same with or without Shift.
  KeySym symbols[2] = {keysym, keysym};
  XChangeKeyboardMapping(display, key.code, 2, symbols, 1);
  XSync(display, False);
  key.keysym = keysym;
  // The browser reads the new mapping when it is told of it, which must
  // come before the key does.
  std::this_thread::sleep_for(kMappingSettle);
  return key.code;
}

XTestInput::~XTestInput() {
  Display* display = connection_.display();
  for (const BorrowedKey& key : borrowed_) {
    // This code was never lent, so its mapping is untouched.
    if (key.keysym == NoSymbol) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display, key.code, 2, none, 1);
  }
  if (!borrowed_.empty()) XSync(display, False);
  connection_.takeError();
}

void XTestInput::pressKeysym(unsigned long keysym) {
  Display* display = connection_.display();
  KeyCode code = XKeysymToKeycode(display, keysym);
  bool shift = false;
  // On a US layout, "A" finds the key whose plain level is "a"; its shifted level matches, so
  // Shift is held around the press.
  if (code != 0 && XkbKeycodeToKeysym(display, code, 0, 0) != keysym) {
    // The symbol is on the key's shifted level, or only on another group.
    shift = XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
    // Shift alone cannot reach the symbol, so a borrowed key takes over.
    if (!shift) code = 0;
  }
  if (code == 0) code = borrowedKeyFor(keysym);
  if (code == 0) return;
  const KeyCode shiftCode = XKeysymToKeycode(display, kShiftKeysym);
  if (shift && shiftCode != 0) XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift && shiftCode != 0) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
  XSync(display, False);
  connection_.takeError();
}

void XTestInput::typeText(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8CharacterLength(text, at);
    // Without a length the loop could not advance, so typing ends here; earlier characters have
    // already been sent.
    if (length == 0) return;
    pressKeysym(keysymOf(codePoint(text, at, length)));
    at += length;
  }
}
