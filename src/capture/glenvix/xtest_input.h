#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "capture/x11_connection.h"
#include "core/window_commands.h"

// Plays the tablet's input into the browser window on Glenvix's private
// display as a real mouse and keyboard would (XTest): the page's 1280 x 720
// coordinates are scaled to the window, wheel distances become wheel clicks
// (the remainder is kept for the next turn), keys and typed text become key
// presses, through spare key codes for characters the keyboard lacks.
class XTestInput {
 public:
  XTestInput(capture::X11Connection& connection, capture::XWindowId window);
  // The lent key codes get their empty mapping back.
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;
  // False when the display has no XTest.
  bool available() const { return available_; }
  // True when the command was played (it is one of the input kinds).
  bool play(const BrowserCommand& command);

 private:
  bool movePointer(int x, int y);
  void button(unsigned number, bool press);
  void scroll(int distanceX, int distanceY);
  void pressKeysym(unsigned long keysym);
  void typeText(const std::string& text);
  void focusWindow();
  unsigned char borrowedKeyFor(unsigned long keysym);

  capture::X11Connection& connection_;
  capture::XWindowId window_;
  bool available_ = false;
  int remainderX_ = 0;  // wheel distance not yet turned into clicks
  int remainderY_ = 0;
  // Key codes without symbols, lent to characters the keyboard lacks, and
  // the symbol each holds now (they keep it until they are needed again,
  // so that the browser has long seen the change when the key comes).
  struct BorrowedKey {
    unsigned char code;
    unsigned long keysym;
  };
  std::vector<BorrowedKey> borrowed_;
  std::size_t nextBorrowed_ = 0;
  bool borrowedFound_ = false;
};
