#pragma once
#include <cstdint>
#include <string>

#include "media/cover_art.h"

// The picture shown on the TV while sound without a picture plays: the
// cover art fitted into the canvas, or a card with the title, artist and
// album on the tile's colour and the time played, drawn with Pango and
// Cairo so that any UTF-8 text shows.

struct CardText {
  std::string title;
  std::string artist;
  std::string album;
};

// The hue (0-359) the interface gives a tile of TITLE, so that the card has
// the tile's colour: FNV-1a over the title's UTF-16 code units.
int titleHue(const std::string& title);

// "0:07", "12:34", "1:02:03".
std::string elapsedText(int64_t elapsedMs);

// A WIDTH x HEIGHT card. Text that is not UTF-8 shows with its bad bytes
// replaced; text too long for a line ends in an ellipsis.
RgbPicture drawAudioCard(const CardText& text, int hue, int64_t elapsedMs, int width, int height);

// COVER scaled to fit a WIDTH x HEIGHT black picture, centred.
RgbPicture fitCoverArt(const RgbPicture& cover, int width, int height);

class RgbToI420;

// Writes PICTURE into a frame-store slot as the player's pictures are
// stored (I420, converted by CONVERTER); the bytes written (0 when CAPACITY
// is too small or the picture cannot be converted).
size_t writePlayerPicture(const RgbPicture& picture, uint8_t* slot, size_t capacity,
                          RgbToI420& converter);
size_t writePlayerPicture(const RgbPicture& picture, uint8_t* slot, size_t capacity);
