#pragma once
#include <string>

#include "capture/x11_connection.h"
#include "core/window_commands.h"

// Plays the tablet's input into the browser window on Glenvix's private
// display as a real mouse and keyboard would (XTest): the page's 1280 x 720
// coordinates are scaled to the window, wheel distances become wheel clicks
// (the remainder is kept for the next turn), keys and typed text become key
// presses, through a spare key code for characters the keyboard lacks.
class XTestInput {
 public:
  XTestInput(capture::X11Connection& connection, capture::XWindowId window);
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

  capture::X11Connection& connection_;
  capture::XWindowId window_;
  bool available_ = false;
  int remainderX_ = 0;  // wheel distance not yet turned into clicks
  int remainderY_ = 0;
};
