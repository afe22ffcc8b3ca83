#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "media/player.h"
#include "media_fixtures.h"
#include "platform/process.h"
#include "test_support.h"
#include "thumb/thumb_command_line.h"

namespace {

const std::string kThumbProgram = std::string(MORVEXT_PROGRAM_DIR) + "/morvextThumb";

int runThumb(const std::vector<std::string>& args) {
  std::optional<int> code = platform::runProgramAndWait(kThumbProgram, args, MORVEXT_PROGRAM_DIR);
  // A run that yields no exit code becomes -1, which matches neither of the answers 0 and 1 the
  // tests expect.
  return code.value_or(-1);
}

bool isPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // The name sits in bytes 1 to 3 of the signature. A missing file or one under eight bytes fails
  // on the count.
  return in.gcount() == 8 && std::string(magic + 1, 3) == "PNG";
}

TEST(ThumbCommandLineTest, TakesTheMarkerAndTwoPathsAsTheyAreOrRefuses) {
  // This path is exactly at the limit and must pass; the case with one more character must be
  // refused.
  const std::string longest(kThumbPathLimit, 't');
  struct {
    std::vector<std::string> args;
    bool ok;
    std::string media, thumb;
  } cases[] = {
      {{"@", "/m/a \"b\".mkv", "/t/x 5%.png"}, true, "/m/a \"b\".mkv", "/t/x 5%.png"},
      {{"@", "/m/\xe9t\xe9 'q'.mkv", "/t/@\"\".png"}, true, "/m/\xe9t\xe9 'q'.mkv", "/t/@\"\".png"},
      {{"@", "/m/a.mkv", longest}, true, "/m/a.mkv", longest},
      {{"@", "/m/a.mkv", longest + "t"}, false, "", ""},  // refused, never cut short
      {{"@\"/m/a.mkv\"/t/a.png\""}, false, "", ""},      // the old single parameter text
      {{"@", "/m/a.mkv"}, false, "", ""},
      {{"@", "/m/a.mkv", "/t/a.png", "extra"}, false, "", ""},
      {{"x", "/m/a.mkv", "/t/a.png"}, false, "", ""},
      {{"@", "", "/t/a.png"}, false, "", ""},
      {{"@", "/m/a.mkv", ""}, false, "", ""},
      {{}, false, "", ""},
  };
  for (const auto& c : cases) {
    std::optional<ThumbRequest> request = parseThumbArguments(c.args);
    // A mismatch ends the test here, before the request is read. The message checks for empty
    // arguments because back() needs an element.
    ASSERT_EQ(request.has_value(), c.ok) << (c.args.empty() ? "" : c.args.back().substr(0, 40));
    if (!request) continue;
    EXPECT_EQ(request->mediaPath, c.media);
    EXPECT_EQ(request->thumbPath, c.thumb);
  }
  // What the main program sends is what the thumbnail maker takes.
  std::optional<ThumbRequest> sent = parseThumbArguments(thumbnailArguments("/m/\"q\".mkv", "/t/a.png"));
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->mediaPath, "/m/\"q\".mkv");
  EXPECT_EQ(sent->thumbPath, "/t/a.png");
}

TEST(ThumbnailMakerTest, WritesAPngForAVideoAndAnswersOne) {
  test_support::TempDir dir;
  // The picture is the second stream: the snapshot must still find it.
  std::string clip = makeAudioFirstClip(dir.str(), 3.0);
  ASSERT_FALSE(clip.empty());
  // Quotes, blanks and a percent sign in both paths reach the maker unchanged.
  const std::string media = dir.str() + "/a \"quoted\" clip.mp4";
  // The fixture's file name is fixed, so the awkward name is given afterwards and never passes
  // through the fixture's shell command.
  std::filesystem::rename(clip, media);
  std::string thumb = dir.str() + "/thumb \"100%\".png";
  EXPECT_EQ(runThumb(thumbnailArguments(media, thumb)), 1);
  EXPECT_TRUE(isPng(thumb));
  // No partial file may stay beside the finished thumbnail.
  EXPECT_FALSE(std::filesystem::exists(thumb + ".part.png"));
}

// A 40 s recording: the still is taken a quarter in, where its MPEG-TS has
// no key frame; the maker plays on to one rather than give up.
TEST(ThumbnailMakerTest, WritesAPngForARecordingOfFortySeconds) {
  test_support::TempDir dir;
  const std::string recording = makeRecordingLikeClip(dir.str(), "_2024-05-03-21-40-12", 40.0);
  ASSERT_FALSE(recording.empty());
  const std::string thumb = dir.str() + "/recording.png";
  EXPECT_EQ(runThumb(thumbnailArguments(recording, thumb)), 1);
  EXPECT_TRUE(isPng(thumb));
  EXPECT_FALSE(std::filesystem::exists(thumb + ".part.png"));
}

// The width and height a PNG's header gives.
std::pair<uint32_t, uint32_t> pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[24] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const auto word = [&](int at) {
    return static_cast<uint32_t>(header[at]) << 24 | static_cast<uint32_t>(header[at + 1]) << 16 |
           static_cast<uint32_t>(header[at + 2]) << 8 | header[at + 3];
  };
  return {word(16), word(20)};
}

// Sound without a picture: the tile's picture is the embedded cover art,
// made no wider than a tile needs.
TEST(ThumbnailMakerTest, WritesTheCoverArtOfSoundWithoutAPicture) {
  test_support::TempDir dir;
  const struct {
    const char* extension;
    int width, height;
    uint32_t thumbWidth, thumbHeight;
  } cases[] = {{"mp3", 300, 200, 300, 200}, {"m4a", 960, 960, 480, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string cover =
        makeStill(dir.str(), std::string("cover-") + c.extension, "red", c.width, c.height, "jpg");
    const std::string song = makeSong(dir.str(), "song", c.extension, 1.0, 440, {"Song", "", ""}, cover);
    ASSERT_FALSE(song.empty());
    const std::string thumb = dir.str() + "/" + c.extension + ".png";
    EXPECT_EQ(runThumb(thumbnailArguments(song, thumb)), 1);
    EXPECT_TRUE(isPng(thumb));
    EXPECT_EQ(pngSize(thumb), std::make_pair(c.thumbWidth, c.thumbHeight));
    EXPECT_FALSE(std::filesystem::exists(thumb + ".part"));
  }
}

TEST(ThumbnailMakerTest, AnswersZeroWhenNothingCanBeWritten) {
  test_support::TempDir dir;
  // Sound without a picture: a readable file that still offers nothing to draw.
  std::string tone = makeToneOnly(dir.str(), 1.0);
  ASSERT_FALSE(tone.empty());
  const std::string thumb = dir.str() + "/t.png";
  // The first three runs fail on their arguments; the next two are well formed but their media
  // gives no picture.
  EXPECT_EQ(runThumb({}), 0);
  EXPECT_EQ(runThumb({"no marker here"}), 0);
  EXPECT_EQ(runThumb({"@", tone}), 0);
  EXPECT_EQ(runThumb(thumbnailArguments(dir.str() + "/missing.mp4", thumb)), 0);
  EXPECT_EQ(runThumb(thumbnailArguments(tone, thumb)), 0);
  EXPECT_FALSE(std::filesystem::exists(thumb));
}

}  // namespace
