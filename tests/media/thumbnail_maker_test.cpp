#include <gtest/gtest.h>

#include <fstream>

#include "media/player_source.h"
#include "media_fixtures.h"
#include "platform/process.h"
#include "test_support.h"
#include "thumb/thumb_command_line.h"

namespace {

const std::string kThumbProgram = std::string(MORVEXT_PROGRAM_DIR) + "/morvextThumb";

int runThumb(const std::vector<std::string>& args) {
  std::optional<int> code = platform::runProgramAndWait(kThumbProgram, args, MORVEXT_PROGRAM_DIR);
  return code.value_or(-1);
}

bool isPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  return in.gcount() == 8 && std::string(magic + 1, 3) == "PNG";
}

TEST(ThumbCommandLineTest, FindsBothPathsOrRefuses) {
  struct {
    std::string line;
    bool ok;
    std::string media, thumb;
  } cases[] = {
      {"@\"/m/a b.mkv\"/t/x 5%.png\"", true, "/m/a b.mkv", "/t/x 5%.png"},
      {"junk before @\"/m/a.mkv\"/t/a.png\"", true, "/m/a.mkv", "/t/a.png"},
      {"@ \"/m/a.mkv\"/t/a.png\"", false, "", ""},  // the at sign must touch the quote
      {"@\"/m/a.mkv\"/t/a.png", false, "", ""},     // thumbnail path not closed
      {"", false, "", ""},
      {std::string(1100, 'x') + "@\"/m/a.mkv\"/t/a.png\"", false, "", ""},  // marker too late
      {"@\"" + std::string(1100, 'm') + "\"/t/a.png\"", false, "", ""},      // media path too long
  };
  for (const auto& c : cases) {
    std::optional<ThumbRequest> request = parseThumbCommandLine(c.line);
    ASSERT_EQ(request.has_value(), c.ok) << c.line.substr(0, 60);
    if (!request) continue;
    EXPECT_EQ(request->mediaPath, c.media);
    EXPECT_EQ(request->thumbPath, c.thumb);
  }
  EXPECT_EQ(thumbnailParameterText("/m/a.mkv", "/t/a.png"), "@\"/m/a.mkv\"/t/a.png\"");
  // A path that holds the delimiter cannot travel and is refused up front.
  EXPECT_FALSE(makeThumbnail("/m/quote\".mkv", "/t/a.png"));
}

TEST(ThumbnailMakerTest, WritesAPngForAVideoAndAnswersOne) {
  test_support::TempDir dir;
  // The picture is the second stream: the snapshot must still find it.
  std::string clip = makeAudioFirstClip(dir.str(), 3.0);
  ASSERT_FALSE(clip.empty());
  std::string thumb = dir.str() + "/thumb 100%.png";
  EXPECT_EQ(runThumb({thumbnailParameterText(clip, thumb)}), 1);
  EXPECT_TRUE(isPng(thumb));
  EXPECT_FALSE(std::filesystem::exists(thumb + ".part.png"));
}

TEST(ThumbnailMakerTest, AnswersZeroWhenNothingCanBeWritten) {
  test_support::TempDir dir;
  std::string tone = makeToneOnly(dir.str(), 1.0);
  ASSERT_FALSE(tone.empty());
  const std::string thumb = dir.str() + "/t.png";
  EXPECT_EQ(runThumb({}), 0);
  EXPECT_EQ(runThumb({"no marker here"}), 0);
  EXPECT_EQ(runThumb({thumbnailParameterText(dir.str() + "/missing.mp4", thumb)}), 0);
  EXPECT_EQ(runThumb({thumbnailParameterText(tone, thumb)}), 0);
  EXPECT_FALSE(std::filesystem::exists(thumb));
}

}  // namespace
