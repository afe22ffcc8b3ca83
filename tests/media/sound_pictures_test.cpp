// The pictures shown for sound without a picture: the cover-art reader, the
// card and the pictures handed to the frame store at the frame rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/failure_observer.h"
#include "media/audio_card.h"
#include "media/canvas.h"
#include "media/cover_art.h"
#include "media/frame_store.h"
#include "media/rgb_to_i420.h"
#include "media/sound_only_pictures.h"
#include "media_fixtures.h"
#include "test_support.h"

namespace {

struct Rgb {
  int r, g, b;
};

Rgb pixelAt(const RgbPicture& picture, int x, int y) {
  const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * 3;
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance = 24) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// Pixels of the rectangle that are near white (text is drawn white).
int whitePixels(const RgbPicture& picture, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb c = pixelAt(picture, x, y);
      if (c.r > 200 && c.g > 200 && c.b > 200) ++count;
    }
  return count;
}

struct ReaderCase {
  const char* label;
  const char* extension;
  const char* coverColour;  // null: no cover
  const char* coverExtension;
  SongTags tags;
  bool hasPicture;  // a moving picture besides
};

// Every kind of file the reader meets: the cover comes back decoded in its
// colour, the tags in UTF-8, a real video track counts as a picture and the
// cover never does.
TEST(CoverArtReaderTest, ReadsSoundTagsAndTheAttachedPictureOfEachContainer) {
  test_support::TempDir dir;
  const ReaderCase cases[] = {
      {"mp3 with a PNG cover", "mp3", "red", "png", {"Čajka 東京 🎵", "Ana Ñ", "Ünïcode"}, false},
      {"m4a with a JPEG cover", "m4a", "blue", "jpg", {"Song", "Artist", "Album"}, false},
      {"mp3 without a cover", "mp3", nullptr, nullptr, {"Plain", "", ""}, false},
      {"ogg with its tags on the track", "ogg", nullptr, nullptr, {"Vorbis", "V", "W"}, false},
  };
  int index = 0;
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string cover;
    if (c.coverColour != nullptr) {
      cover = makeStill(dir.str(), "cover" + std::to_string(index), c.coverColour, 300, 200,
                        c.coverExtension);
      ASSERT_FALSE(cover.empty());
    }
    // A colon in the name is part of the name, not a protocol.
    const std::string song = makeSong(dir.str(), "song:" + std::to_string(index++), c.extension,
                                      1.0, 440, c.tags, cover);
    ASSERT_FALSE(song.empty());
    const MediaContents contents = readMediaContents(song);
    EXPECT_TRUE(contents.opened);
    EXPECT_TRUE(contents.hasSound);
    EXPECT_EQ(contents.hasPicture, c.hasPicture);
    EXPECT_EQ(contents.tags.title, c.tags.title);
    EXPECT_EQ(contents.tags.artist, c.tags.artist);
    EXPECT_EQ(contents.tags.album, c.tags.album);
    ASSERT_EQ(contents.cover.has_value(), c.coverColour != nullptr);
    if (!contents.cover) continue;
    EXPECT_EQ(contents.cover->width, 300);
    EXPECT_EQ(contents.cover->height, 200);
    const Rgb want = std::strcmp(c.coverColour, "red") == 0 ? Rgb{255, 0, 0} : Rgb{0, 0, 255};
    EXPECT_TRUE(near(pixelAt(*contents.cover, 150, 100), want));
  }
}

TEST(CoverArtReaderTest, AFilmIsAPictureAHugeCoverIsLeftAndWhatIsNoMediaOpensNothing) {
  test_support::TempDir dir;
  const std::string film = makeColourClip(dir.str(), "film", "green", 320, 240, 1.0);
  ASSERT_FALSE(film.empty());
  const MediaContents contents = readMediaContents(film);
  EXPECT_TRUE(contents.hasPicture);
  EXPECT_TRUE(contents.hasSound);
  EXPECT_FALSE(contents.cover);

  const std::string text = dir.str() + "/notes.mp3";
  std::ofstream(text) << "not a song at all\n";
  EXPECT_FALSE(readMediaContents(text).opened);
  EXPECT_FALSE(readMediaContents(dir.str() + "/missing.mp3").opened);
  EXPECT_FALSE(readCoverArt(text));

  // A cover past the size limit is left undecoded; the song still plays.
  const std::string wide = makeStill(dir.str(), "wide", "red", kCoverArtSideLimit + 8, 16, "png");
  const std::string song = makeSong(dir.str(), "wide", "mp3", 1.0, 440, {}, wide);
  ASSERT_FALSE(song.empty());
  const MediaContents huge = readMediaContents(song);
  EXPECT_TRUE(huge.hasSound);
  EXPECT_FALSE(huge.cover);

  const std::string subtitles = makeSubtitlesOnly(dir.str());
  ASSERT_FALSE(subtitles.empty());
  const MediaContents none = readMediaContents(subtitles);
  EXPECT_TRUE(none.opened);
  EXPECT_FALSE(none.hasSound);
  EXPECT_FALSE(none.hasPicture);
}

// The hue must be the interface's for the same title (values from its
// function), UTF-16 surrogate pairs included.
TEST(AudioCardTest, TheHueIsTheTilesAndTheTimeReadsAsOnAClock) {
  const std::pair<const char*, int> hues[] = {
      {"", 61}, {"Holiday Film", 95}, {"Čajka 東京", 121}, {"Song 🎵", 311}, {"a", 340}};
  for (const auto& [title, hue] : hues) EXPECT_EQ(titleHue(title), hue) << title;
  const std::pair<int64_t, const char*> times[] = {
      {-5, "0:00"}, {999, "0:00"}, {7000, "0:07"}, {754000, "12:34"}, {3723000, "1:02:03"}};
  for (const auto& [ms, text] : times) EXPECT_EQ(elapsedText(ms), text) << ms;
}

TEST(AudioCardTest, TheCardShowsAnyTextOnTheTileColourWithinItsMargins) {
  const int hue = titleHue("Holiday Film");
  const RgbPicture empty = drawAudioCard({}, hue, 0, kCanvasWidth, kCanvasHeight);
  ASSERT_EQ(empty.width, kCanvasWidth);
  ASSERT_EQ(empty.height, kCanvasHeight);
  ASSERT_EQ(empty.pixels.size(), static_cast<size_t>(kCanvasWidth) * kCanvasHeight * 3);
  // hsl(95 55% 42%) at the top left: a green.
  const Rgb corner = pixelAt(empty, 2, 2);
  EXPECT_TRUE(near(corner, {93, 166, 48}, 12)) << corner.r << "," << corner.g << "," << corner.b;

  const struct {
    const char* label;
    CardText text;
  } texts[] = {
      {"accents, CJK and an emoji", {"Čajka 東京 🎵", "Ana Ñ", "Ünïcode"}},
      {"bytes that are not UTF-8", {"bad \xFF\xC0 bytes", "\xE2\x82", "ok"}},
      {"a title far wider than the card",
       {std::string(400, 'W'), std::string(300, 'M'), std::string(300, 'A')}},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.label);
    const RgbPicture card = drawAudioCard(t.text, hue, 65000, kCanvasWidth, kCanvasHeight);
    ASSERT_EQ(card.pixels.size(), static_cast<size_t>(kCanvasWidth) * kCanvasHeight * 3);
    // Title, artist and album are drawn in the upper half.
    EXPECT_GT(whitePixels(card, 100, 150, 1180, 280), 2000);
    EXPECT_GT(whitePixels(card, 100, 280, 1180, 450), 500);
    // Nothing runs into the side margins.
    EXPECT_EQ(whitePixels(card, 0, 0, 100, 540), 0);
    EXPECT_EQ(whitePixels(card, 1180, 0, 1280, 540), 0);
  }
  // The time is drawn at the bottom and changes the picture there.
  const RgbPicture early = drawAudioCard(texts[0].text, hue, 1000, kCanvasWidth, kCanvasHeight);
  const RgbPicture later = drawAudioCard(texts[0].text, hue, 62000, kCanvasWidth, kCanvasHeight);
  EXPECT_GT(whitePixels(early, 100, 560, 500, 640), 200);
  EXPECT_NE(early.pixels, later.pixels);
}

TEST(AudioCardTest, CoverArtIsFittedCentredOnBlackAndCopiedOnlyWhereItFits) {
  RgbPicture tall;
  tall.width = 100;
  tall.height = 200;
  tall.pixels.assign(100 * 200 * 3, 0);
  for (size_t i = 0; i < tall.pixels.size(); i += 3) tall.pixels[i] = 255;  // red
  const RgbPicture fitted = fitCoverArt(tall, kCanvasWidth, kCanvasHeight);
  ASSERT_EQ(fitted.width, kCanvasWidth);
  EXPECT_TRUE(near(pixelAt(fitted, 640, 10), {255, 0, 0}));
  EXPECT_TRUE(near(pixelAt(fitted, 640, 710), {255, 0, 0}));
  EXPECT_TRUE(near(pixelAt(fitted, 458, 360), {0, 0, 0}));  // left of the 360-wide cover
  EXPECT_TRUE(near(pixelAt(fitted, 830, 360), {0, 0, 0}));
  EXPECT_TRUE(near(pixelAt(fitted, 461, 360), {255, 0, 0}));
  EXPECT_TRUE(near(pixelAt(fitted, 818, 360), {255, 0, 0}));

  RgbPicture broken = tall;
  broken.pixels.resize(10);  // fewer bytes than its size says: not read
  EXPECT_TRUE(near(pixelAt(fitCoverArt(broken, 64, 36), 32, 18), {0, 0, 0}));

  std::vector<uint8_t> slot(kCanvasBytes);
  EXPECT_EQ(writePlayerPicture(fitted, slot.data(), slot.size()), static_cast<size_t>(kCanvasBytes));
  // The slot holds the picture as the player's are stored: I420, converted
  // as every RGB picture is.
  std::vector<uint8_t> stored(kCanvasBytes);
  RgbToI420 converter;
  ASSERT_TRUE(converter.convert(fitted.pixels.data(), static_cast<size_t>(fitted.width) * 3, false,
                                kLayoutRGB, fitted.width, fitted.height, stored.data()));
  EXPECT_EQ(std::memcmp(slot.data(), stored.data(), slot.size()), 0);
  EXPECT_EQ(writePlayerPicture(fitted, slot.data(), slot.size() - 1), 0u);
  EXPECT_EQ(writePlayerPicture(fitted, nullptr, slot.size()), 0u);
}

// One picture every frame period from the first sound on, in step with the
// sound's time stamps whatever the size of its blocks, and again from where
// a seek lands.
TEST(SoundOnlyPicturesTest, PicturesFollowTheSoundAtTheFrameRateFromItsFirstBlock) {
  FrameStore frames(logOnlyFailureObserver());
  MediaContents contents;
  contents.tags.title = "Tone";
  SoundOnlyPictures pictures(contents, "file name", "file name.mp3");
  EXPECT_FALSE(pictures.showsCover());
  EXPECT_EQ(pictures.cardText().title, "Tone");
  const int64_t first = 1000000;
  // 26 ms blocks (1152 samples at 44.1 kHz) for a third of a second.
  int64_t pts = first;
  while (pts < first + 333333) {
    pictures.coverSound(frames, SOURCE_PLAYER, pts, pts + 26122);
    pts += 26122;
  }
  EXPECT_EQ(frames.sourceFirstPts(SOURCE_PLAYER), first);
  const int64_t expected = (pts - first + kFramePeriodUs - 1) / kFramePeriodUs;
  EXPECT_EQ(pictures.picturesCommitted(), expected);
  EXPECT_EQ(frames.deliveredPictureCount(SOURCE_PLAYER), expected);
  int64_t lowest = INT64_MAX;
  for (int i = 0; i < kSlotsPerSource; ++i) {
    const FrameSlot& slot = frames.frameSlot(SOURCE_PLAYER, i);
    if (!slot.ready.load()) continue;
    EXPECT_EQ((slot.pts.load() - first) % kFramePeriodUs, 0);
    EXPECT_EQ(slot.width.load(), kCanvasWidth);
    EXPECT_EQ(slot.height.load(), kCanvasHeight);
    lowest = std::min(lowest, slot.pts.load());
  }
  EXPECT_EQ(lowest, first);

  // A seek forward: the next picture is at the new sound, not a burst of
  // pictures for the gap.
  const int64_t before = pictures.picturesCommitted();
  pictures.coverSound(frames, SOURCE_PLAYER, first + 60000000, first + 60026122);
  EXPECT_EQ(pictures.picturesCommitted() - before, 2);
  EXPECT_EQ(frames.sourceEndPts(SOURCE_PLAYER), first + 60000000 + kFramePeriodUs);

  // With cover art every picture is the cover; without a title tag the
  // card shows the fallback.
  MediaContents withCover;
  withCover.cover = RgbPicture{2, 2, std::vector<uint8_t>(12, 200)};
  SoundOnlyPictures cover(withCover, "song", "song.m4a");
  EXPECT_TRUE(cover.showsCover());
  EXPECT_EQ(cover.cardText().title, "song");
  const std::pair<const char*, const char*> titles[] = {
      {"/music/My Song.final.mp3", "My Song.final"},
      {".hidden", ".hidden"},
      {"/music/What?.mp3", "What?"},
      {"http://10.0.0.2/radio/song.mp3?token=a.b#x", "song"},
      {"http://10.0.0.2/", ""}};
  for (const auto& [path, title] : titles) EXPECT_EQ(titleFromPath(path), title) << path;
  EXPECT_EQ(tileTitleOfPath("/music/My Song.final.mp3"), "My Song.final.mp3");
}

}  // namespace
