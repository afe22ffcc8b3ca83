/*
 * Tests a text file that remembers where playback of a film stopped, with its volume and chosen
 * tracks, and the code that turns a track choice into player options. The file tests hand the
 * current time in as an argument, so the thirty-day limit is reached without waiting. Several go
 * the whole way round: remember values, save, then open a second object on the same path and
 * expect the same answers. The track tests fill a folder or a choice by hand and compare the
 * names, options and text that come back. Tests that touch the disk each work in a temporary
 * folder of their own.
 */
#include "media/resume_positions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "media/track_choice.h"
#include "test_support.h"

namespace {

// Entry times are counted in seconds, as kDay is, while positions in a film are milliseconds.
constexpr int64_t kNow = 1'800'000'000;
constexpr int64_t kDay = 24 * 60 * 60;

// Binary mode keeps line ends as they are on disk, so searches for "\n" see the real bytes. A file
// that can't be opened gives an empty string, so a check that some text is absent means something
// only after a successful save.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the text is written out before the next line reads it.
void writeAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What a file's lines become when read at kNow.
struct ParseCase {
  const char* what;
  std::string line;
  bool kept;
  int64_t positionMs;
  int volume;
  // The defaults stand for no choice, which is what lines without track fields must give.
  int audio = -1;
  int subtitle = -1;
};

TEST(ResumePositions, ReadingKeepsWellFormedRecentLinesAndSkipsTheRest) {
  const std::string ok = std::to_string(kNow - kDay);
  // Fields are split by tabs: time, position, volume, then either both track indices or neither,
  // and the key last. A key may hold spaces. The 29 and 31 day rows stand on either side of the
  // age limit.
  const ParseCase cases[] = {
      {"recent", ok + "\t19000\t80\t/films/a.mp4", true, 19000, 80},
      {"an address as key", ok + "\t5000\t100\thttp://host/a b.mkv", true, 5000, 100},
      {"29 days old", std::to_string(kNow - 29 * kDay) + "\t7000\t100\t/films/a.mp4", true, 7000, 100},
      {"31 days old", std::to_string(kNow - 31 * kDay) + "\t7000\t100\t/films/a.mp4", false, 0, 0},
      {"missing field", ok + "\t7000\t/films/a.mp4", false, 0, 0},
      {"not a number", ok + "\t7s\t100\t/films/a.mp4", false, 0, 0},
      {"negative position", ok + "\t-5\t100\t/films/a.mp4", false, 0, 0},
      {"volume above 100", ok + "\t5000\t250\t/films/a.mp4", false, 0, 0},
      {"empty key", ok + "\t5000\t100\t", false, 0, 0},
      {"binary garbage", std::string("\x01\xff\t\t\t\x02", 6), false, 0, 0},
      {"with the tracks chosen", ok + "\t19000\t80\t1\t0\t/films/a.mkv", true, 19000, 80, 1, 0},
      {"the default sound and a subtitle file", ok + "\t0\t100\t-1\t2\t/films/a.mkv", true, 0,
       100, -1, 2},
      {"a track index no film has", ok + "\t0\t100\t99999\t0\t/films/a.mkv", false, 0, 0},
      {"a track below -1", ok + "\t0\t100\t0\t-2\t/films/a.mkv", false, 0, 0},
      {"one track field only", ok + "\t0\t100\t1\t/films/a.mkv", false, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The header must not count as an entry, so a good line gives exactly one and a rejected line
    // none.
    const auto entries = ResumePositions::parseText("# header\n" + c.line + "\n", kNow);
    // This has to be an ASSERT, because the checks below dereference begin(), which is invalid on
    // an empty container.
    ASSERT_EQ(entries.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    EXPECT_EQ(entries.begin()->second.positionMs, c.positionMs);
    EXPECT_EQ(entries.begin()->second.volumePercent, c.volume);
    EXPECT_EQ(entries.begin()->second.audioTrack, c.audio);
    EXPECT_EQ(entries.begin()->second.subtitleTrack, c.subtitle);
  }
}

TEST(ResumePositions, ADamagedFileLosesOnlyItsDamagedLines) {
  test_support::TempDir dir;
  const auto path = dir.path() / kResumePositionsFileName;
  const std::string now = std::to_string(kNow - 60);
  // The garbage stands between two good lines, so a reader that gave up at the first bad line
  // would lose /b.mp4.
  writeAll(path, "# x\n" + now + "\t9000\t100\t/a.mp4\n\x7f\x7f garbage\n" + now +
                     "\t12000\t40\t/b.mp4\n" + now + "\t");  // cut off mid-line
  ResumePositions positions(path.string());
  EXPECT_EQ(positions.find("/a.mp4", kNow)->positionMs, 9000);
  EXPECT_EQ(positions.find("/b.mp4", kNow)->volumePercent, 40);
  EXPECT_FALSE(positions.find("/c.mp4", kNow).has_value());
}

TEST(ResumePositions, SavingReplacesTheFileWholeAndDropsEntriesOlderThanThirtyDays) {
  test_support::TempDir dir;
  const auto path = dir.path() / kResumePositionsFileName;
  {
    ResumePositions positions(path.string());
    positions.rememberPosition("/old.mp4", 30000, kNow - 31 * kDay);
    positions.rememberPosition("/film.mp4", 19000, kNow);
    positions.rememberVolume("/loud.mp4", 35, kNow);
    positions.rememberPosition("/bad\nkey.mp4", 19000, kNow);  // never a line of its own
    ASSERT_TRUE(positions.save(kNow));
  }
  const std::string text = readAll(path);
  EXPECT_EQ(text.find("old.mp4"), std::string::npos) << text;
  // Looks for the part after the line break in the key, which would show up whether the key was
  // written whole or split over two lines.
  EXPECT_EQ(text.find("key.mp4"), std::string::npos) << text;
  // No temporary file is left beside it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);

  // Reads the saved file afresh, so these values can only have come from disk.
  ResumePositions again(path.string());
  EXPECT_EQ(again.find("/film.mp4", kNow)->positionMs, 19000);
  EXPECT_EQ(again.find("/loud.mp4", kNow)->volumePercent, 35);
  EXPECT_EQ(again.find("/loud.mp4", kNow)->positionMs, 0);
  // Forgetting a position keeps a volume that is not the default.
  again.forgetPosition("/film.mp4", kNow);
  // Gives the entry a position to lose. Its volume of 35 then keeps it alive, whereas /film.mp4,
  // still at the default of 100, disappears altogether.
  again.rememberPosition("/loud.mp4", 50000, kNow);
  again.forgetPosition("/loud.mp4", kNow);
  EXPECT_FALSE(again.find("/film.mp4", kNow).has_value());
  EXPECT_EQ(again.find("/loud.mp4", kNow)->volumePercent, 35);
  EXPECT_EQ(again.find("/loud.mp4", kNow)->positionMs, 0);
  // Older than 30 days at the time asked: gone.
  EXPECT_FALSE(again.find("/loud.mp4", kNow + 31 * kDay).has_value());
}

// The tracks chosen are kept beside the place and the volume; lines of
// media without a choice keep the older shape.
TEST(ResumePositions, ChosenTracksAreKeptAndOutliveTheirPlace) {
  test_support::TempDir dir;
  const auto path = dir.path() / kResumePositionsFileName;
  {
    ResumePositions positions(path.string());
    positions.rememberPosition("/plain.mkv", 19000, kNow);
    positions.rememberPosition("/chosen.mkv", 33000, kNow);
    positions.rememberTracks("/chosen.mkv", 1, 0, kNow);
    ASSERT_TRUE(positions.save(kNow));
  }
  const std::string text = readAll(path);
  const std::string now = std::to_string(kNow);
  // The line break on each side pins the whole line, so an added track field would fail the match.
  EXPECT_NE(text.find("\n" + now + "\t19000\t100\t/plain.mkv\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n" + now + "\t33000\t100\t1\t0\t/chosen.mkv\n"), std::string::npos)
      << text;
  ResumePositions again(path.string());
  const auto chosen = again.find("/chosen.mkv", kNow);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->positionMs, 33000);
  EXPECT_EQ(chosen->audioTrack, 1);
  EXPECT_EQ(chosen->subtitleTrack, 0);
  // The film ends: the place goes, the choice stays; the default choice
  // again lets the entry go with its place.
  again.forgetPosition("/chosen.mkv", kNow);
  // Index 0 is a real choice, the first subtitle, and must not be taken for the default, which is
  // -1.
  EXPECT_EQ(again.find("/chosen.mkv", kNow)->subtitleTrack, 0);
  again.rememberTracks("/chosen.mkv", -1, -1, kNow);
  again.forgetPosition("/chosen.mkv", kNow);
  EXPECT_FALSE(again.find("/chosen.mkv", kNow).has_value());
}

// A folder in the file's place makes the rename fail, even for root.
TEST(ResumePositions, AFailedWriteLeavesNothingBehindAndIsTriedAgain) {
  test_support::TempDir dir;
  const auto path = dir.path() / kResumePositionsFileName;
  ResumePositions positions(path.string());
  positions.rememberPosition("/new.mp4", 9000, kNow);
  // Creates the folder at the file's own path and puts a child in it, so it is not empty and a
  // file can't be renamed over it.
  std::filesystem::create_directories(path / "in the way");
  EXPECT_FALSE(positions.save(kNow));
  // The listing doesn't go into subfolders, so the blocking folder counts as one and its child
  // isn't seen.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "a temporary file was left";
  std::filesystem::remove_all(path);
  // Nothing was remembered since the failed save, so that failure must have left the entry marked
  // as still to be written.
  ASSERT_TRUE(positions.save(kNow));  // still unsaved: written now
  EXPECT_NE(readAll(path).find("9000\t100\t/new.mp4"), std::string::npos) << readAll(path);
}

TEST(ResumePositions, OnlyPositionsAwayFromBothEndsAreWorthResuming) {
  // The start limit is inclusive: 5000 ms counts, 4999 does not. Near the end, 105000 of 120000
  // leaves 15000 ms and is too late, while 104999 leaves 15001 and still counts. A length of 0 is
  // never worth resuming.
  struct Case {
    int64_t position, length;
    bool worth;
  } const cases[] = {
      {19000, 120000, true}, {4999, 120000, false}, {5000, 120000, true},
      {105000, 120000, false}, {104999, 120000, true}, {60000, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(worthResuming(c.position, c.length), c.worth) << c.position << " of " << c.length;
}

TEST(TrackChoice, SubtitleFilesBesideAFilmAreThoseNamedAfterIt) {
  test_support::TempDir dir;
  // The name must be followed by a dot, which rules out filmx.srt, and the ending is matched
  // regardless of case, which lets film.en.SRT in.
  for (const char* name : {"film.mkv", "film.srt", "film.en.SRT", "film.de.ass", "filmx.srt",
                           "film.txt", "other.srt", "film.vtt"})
    writeAll(dir.path() / name, "x");
  std::filesystem::create_directory(dir.path() / "film.dir.srt");  // a folder, not a file
  const std::vector<MediaTrack> files = subtitleFilesBeside((dir.path() / "film.mkv").string());
  std::vector<std::string> names;
  for (const MediaTrack& file : files) {
    names.push_back(file.name);
    EXPECT_EQ(file.file, (dir.path() / file.name).string());
    EXPECT_EQ(file.id, -1);
  }
  // The order is by name and has to come from the function, since a directory listing promises
  // none.
  EXPECT_EQ(names, (std::vector<std::string>{"film.de.ass", "film.en.SRT", "film.srt", "film.vtt"}));
  EXPECT_TRUE(subtitleFilesBeside((dir.path() / "missing" / "film.mkv").string()).empty());
  // The same subtitle files still lie beside this one, yet a .ts file is expected to get none.
  writeAll(dir.path() / "film.ts", "x");
  EXPECT_TRUE(subtitleFilesBeside((dir.path() / "film.ts").string()).empty());
}

TEST(TrackChoice, OptionsNameTheChosenTracksAndTheStart) {
  // The choice holds positions in these lists, not track ids: audio index 1 picks id 2, and
  // subtitle index 0 picks id 3. The entry with id -1 is a separate file and is named by its path
  // instead.
  TrackChoice choice;
  choice.audio = {{1, "", "English"}, {2, "", "Deutsch"}};
  choice.subtitles = {{3, "", "English"}, {-1, "/films/film.srt", "film.srt"}};
  struct Case {
    const char* what;
    int audio, subtitle;
    long long startMs;
    std::vector<std::string> options;
    bool draws;
  } const cases[] = {
      {"defaults", -1, -1, 0, {":no-sub-autodetect-file", ":sub-track-id=-1"}, false},
      {"second sound, embedded subtitle, resumed", 1, 0, 19250,
       {":no-sub-autodetect-file", ":audio-track-id=2", ":sub-track-id=3", ":start-time=19.250"},
       true},
      {"a subtitle file", -1, 1, 0, {":no-sub-autodetect-file", ":sub-file=/films/film.srt"}, true},
      {"indices out of range", 5, 9, 0, {":no-sub-autodetect-file", ":sub-track-id=-1"}, false},
  };
  // An index past the end, such as 5 or 9, acts like -1: no audio option, and subtitles switched
  // off. A start of 0 adds no option, and 19250 ms becomes 19.250 seconds.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    choice.audioIndex = c.audio;
    choice.subtitleIndex = c.subtitle;
    EXPECT_EQ(trackOptions(choice, c.startMs), c.options);
    EXPECT_EQ(drawsSubtitles(choice), c.draws);
  }
  // The result is a run of JSON members without the enclosing braces, so the caller has to place
  // it inside an object.
  choice.audioIndex = 1;
  choice.subtitleIndex = 1;
  EXPECT_EQ(trackChoiceFields(choice),
            "\"audioTracks\":[\"English\",\"Deutsch\"],\"audioTrack\":1,"
            "\"subtitles\":[\"English\",\"film.srt\"],\"subtitle\":1");
}

TEST(TrackChoice, NamesComeFromDescriptionAndLanguage) {
  EXPECT_EQ(trackName("de", "Commentary", 2), "Commentary (de)");
  EXPECT_EQ(trackName("en", "", 1), "en");
  EXPECT_EQ(trackName("", "Director", 1), "Director");
  // The number is used only when neither description nor language says anything. The code "und",
  // the standard mark for an undetermined language, counts as no language.
  EXPECT_EQ(trackName("", "", 3), "Track 3");
  EXPECT_EQ(trackName("und", "", 2), "Track 2");
}

}  // namespace
