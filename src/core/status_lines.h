#pragma once
#include <string>

// Diagnostic status lines: 32 slots of at most 511 characters, written from
// any thread, shown in the diagnostic panel.
constexpr int kStatusSlots = 32;
constexpr int kStatusLineLength = 511;

void postStatusLine(int slot, const std::string& text);
void clearStatusLines();
// All slots, each followed by CR LF, at most 16,383 characters.
std::string statusPanelText();
