#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/audio_card.h"
#include "media/cover_art.h"
#include "media/rgb_to_i420.h"

class FrameStore;

// The pictures of sound that has none: one picture per frame period from the
// first sound block on, so that the sound starts with the first picture.
// With cover art every picture is the cover; otherwise the card, redrawn
// when the time it shows changes. Fed from the player's sound thread only.
class SoundOnlyPictures {
 public:
  // The cover when CONTENTS has one, else a card of its tags (FALLBACKTITLE
  // when it has no title, as for a file without tags) in the colour of a
  // tile titled TILETITLE.
  SoundOnlyPictures(const MediaContents& contents, const std::string& fallbackTitle,
                    const std::string& tileTitle);

  // Sound of the media from PTS to ENDPTS (microseconds) was handed over:
  // commits the pictures due up to ENDPTS into SOURCE of FRAMES.
  void coverSound(FrameStore& frames, int source, int64_t pts, int64_t endPts);

  // Takes the cover or card of OTHER from the next picture on (an address's
  // tags and cover arrive while it plays); the pictures' times go on.
  void showAsOther(const SoundOnlyPictures& other);

  bool showsCover() const { return showsCover_; }
  const CardText& cardText() const { return text_; }
  int64_t picturesCommitted() const { return committed_; }

 private:
  const RgbPicture& pictureFor(int64_t elapsedMs);

  bool showsCover_ = false;
  CardText text_;
  int hue_ = 0;
  RgbPicture picture_;
  // picture_ as the frame store keeps pictures, made again when it changes
  // (a card once a second, a cover once).
  std::vector<uint8_t> stored_;
  bool storedFresh_ = false;
  RgbToI420 converter_;
  int64_t shownSecond_ = -1;
  int64_t firstPts_ = -1;
  int64_t nextPts_ = 0;
  int64_t committed_ = 0;
};

// The title a card shows for a file without a title tag: its name without
// the folder and the extension (of an address: the last part of its path).
std::string titleFromPath(const std::string& path);
// The title the interface gives the tile of a file it adds: its name with
// the extension. The card takes the colour of that tile.
std::string tileTitleOfPath(const std::string& path);
