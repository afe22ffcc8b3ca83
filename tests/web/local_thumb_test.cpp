#include "web/local_thumb.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "content/media_id_registry.h"
#include "platform/paths.h"
#include "test_support.h"
#include "web/recordings_list.h"

namespace {

namespace fs = std::filesystem;

// Where the answer says the thumbnail went, from its "THUMB-" name.
std::string thumbNameIn(const std::string& answer) {
  const std::size_t start = answer.find("THUMB-") + 6;
  return answer.substr(start, answer.find('"', start) - start);
}

TEST(MakeLocalThumb, AnswersIdThumbnailAndEscapedTitle) {
  test_support::TempDir data;
  setenv("XDG_DATA_HOME", data.str().c_str(), 1);
  std::string madeAt;
  const auto maker = [&](const std::string&, const std::string& thumbPath) {
    madeAt = thumbPath;
    std::ofstream(thumbPath) << "png";
    return true;
  };
  const std::string path = "/home/u/Videos/The \"Best\" \\ Film.mkv";
  const CommandAnswer answer = localThumbAnswer(path, maker);
  ASSERT_TRUE(answer.json);
  const std::string thumbName = thumbNameIn(answer.text);
  EXPECT_EQ(answer.text, "{\"OK\":true,\"ID\":\"" + mediaIdText(mediaIdOf(path)) +
                             "\",\"THUMB\":\"THUMB-" + thumbName +
                             "\",\"TITLE\":\"The \\\"Best\\\" \\\\ Film.mkv\"}");
  EXPECT_EQ(madeAt, dataFolderPath() + "Thumbs/" + thumbName);
  EXPECT_TRUE(fs::exists(madeAt));
  EXPECT_EQ(thumbName.size(), 20u) << thumbName;  // 16 digits of microseconds and ".png"
  std::string resolved = mediaIdText(mediaIdOf(path));
  EXPECT_TRUE(resolveMediaParams("VLC", resolved));
  EXPECT_EQ(resolved, path);
}

TEST(MakeLocalThumb, AFailedThumbnailRegistersNothing) {
  test_support::TempDir data;
  setenv("XDG_DATA_HOME", data.str().c_str(), 1);
  const std::string path = "/home/u/broken.avi";
  const CommandAnswer answer = localThumbAnswer(path, [](auto&, auto&) { return false; });
  EXPECT_EQ(answer.text, "FAIL");
  EXPECT_FALSE(answer.json);
  std::string params = mediaIdText(mediaIdOf(path));
  EXPECT_FALSE(resolveMediaParams("VLC", params));
  // No thumbnail folder can be made: FAIL before the maker runs.
  test_support::TempDir other;
  setenv("XDG_DATA_HOME", other.str().c_str(), 1);
  std::ofstream(dataFolderPath() + "Thumbs") << "a file";
  bool ran = false;
  EXPECT_EQ(localThumbAnswer(path, [&](auto&, auto&) { return ran = true; }).text, "FAIL");
  EXPECT_FALSE(ran);
}

TEST(MakeLocalThumb, TitleIsTheFileNameCutTo255Bytes) {
  const std::string longName(300, 'n');
  EXPECT_EQ(localMediaTitle("/m/" + longName), std::string(255, 'n'));
  EXPECT_EQ(localMediaTitle("/m/film.mkv"), "film.mkv");
  EXPECT_EQ(localMediaTitle("film.mkv"), " ");
  // A two-byte character across the cut is dropped whole.
  EXPECT_EQ(localMediaTitle("/m/" + std::string(254, 'a') + "\xc3\xa9z"), std::string(254, 'a'));
}

TEST(RecordingsList, ListsTheTsFilesEscapedOrNothingWithoutTheFolder) {
  test_support::TempDir work;
  EXPECT_EQ(recordingsListText(work.str() + "/Recordings"), "[]");
  const fs::path folder = work.path() / "Recordings";
  fs::create_directories(folder / "folder.ts");
  std::ofstream(folder / "notes.txt") << "x";
  std::ofstream(folder / "a\"b.ts") << "x";
  std::ofstream(folder / "_2024-01-02-03-04-06.partial.ts") << "x";  // not saved whole
  EXPECT_EQ(recordingsListText(folder.string()), "[\"a\\\"b.ts\"]");
  std::ofstream(folder / "_2024-01-02-03-04-05.ts") << "x";
  const std::string list = recordingsListText(folder.string());
  EXPECT_TRUE(list == "[\"a\\\"b.ts\",\"_2024-01-02-03-04-05.ts\"]" ||
              list == "[\"_2024-01-02-03-04-05.ts\",\"a\\\"b.ts\"]")
      << list;
}

}  // namespace
