/*
 * Fills the video side of a source that has only sound. Each block handed to coverSound advances a
 * picture clock up to the block's end; for each step pictureFor supplies the cover or a card,
 * which is converted once and then copied into the frame store until it changes.
 */
#include "media/sound_only_pictures.h"

#include <cstring>

#include "media/canvas.h"
#include "media/frame_store.h"

namespace {

// Sound far past the next picture (a seek forward) restarts the pictures
// there rather than filling the gap.
constexpr int64_t kJumpUs = 2000000;

}  // namespace

// Only the last extension goes, so "a.b.mp3" gives "a.b", and a name whose only dot comes first,
// such as ".mp3", stays whole.
std::string titleFromPath(const std::string& path) {
  std::string_view name = path;
  // An address ends its path at the query or the fragment.
  if (name.find("://") != std::string_view::npos) name = name.substr(0, name.find_first_of("?#"));
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string tileTitleOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

SoundOnlyPictures::SoundOnlyPictures(const MediaContents& contents,
                                     const std::string& fallbackTitle,
                                     const std::string& tileTitle) {
  text_.title = contents.tags.title.empty() ? fallbackTitle : contents.tags.title;
  text_.artist = contents.tags.artist;
  text_.album = contents.tags.album;
  hue_ = titleHue(tileTitle);
  if (contents.cover) {
    showsCover_ = true;
    picture_ = fitCoverArt(*contents.cover, kCanvasWidth, kCanvasHeight);
  }
}

void SoundOnlyPictures::showAsOther(const SoundOnlyPictures& other) {
  showsCover_ = other.showsCover_;
  text_ = other.text_;
  hue_ = other.hue_;
  picture_ = other.picture_;
  // Both resets are needed: a cover never clears the flag in pictureFor, and a card for the same
  // second would otherwise not be redrawn.
  storedFresh_ = false;
  shownSecond_ = -1;
}

const RgbPicture& SoundOnlyPictures::pictureFor(int64_t elapsedMs) {
  if (showsCover_) return picture_;
  const int64_t second = elapsedMs / 1000;
  if (second != shownSecond_) {
    picture_ = drawAudioCard(text_, hue_, elapsedMs, kCanvasWidth, kCanvasHeight);
    storedFresh_ = false;
    shownSecond_ = second;
  }
  return picture_;
}

void SoundOnlyPictures::coverSound(FrameStore& frames, int source, int64_t pts, int64_t endPts) {
  if (firstPts_ < 0) {
    firstPts_ = pts;
    nextPts_ = pts;
  }
  // Sound from before the next picture's time (a seek back) or far after it
  // (a seek forward): the pictures go on from this block.
  if (pts + kFramePeriodUs < nextPts_ || pts > nextPts_ + kJumpUs) nextPts_ = pts;
  // The end is exclusive: a picture due exactly at endPts waits for the next block.
  for (; nextPts_ < endPts; nextPts_ += kFramePeriodUs) {
    const RgbPicture& picture = pictureFor((nextPts_ - firstPts_) / 1000);
    const size_t bytes = i420Bytes(picture.width, picture.height);
    if (bytes == 0) return;
    if (!storedFresh_) {
      stored_.resize(bytes);
      if (writePlayerPicture(picture, stored_.data(), bytes, converter_) != bytes) return;
      storedFresh_ = true;
    }
    uint8_t* slot = frames.acquireWriteSlot(source, static_cast<uint32_t>(bytes));
    // Without a slot the clock does not advance, so the next block tries the same picture again
    // unless it lies beyond the jump limit.
    if (slot == nullptr) return;
    std::memcpy(slot, stored_.data(), bytes);
    frames.commitVideoFrame(source, nextPts_, picture.width, picture.height);
    ++committed_;
  }
}
