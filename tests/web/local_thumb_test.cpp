/*
 * Tests the thumbnail answer for local media, the listing, titling and deleting of recordings, and
 * the measuring of a transport stream's length. The tests that touch the disk each work in a
 * temporary folder, and the thumbnail tests point XDG_DATA_HOME there before the first call that
 * needs the data folder. The thumbnail maker is passed in as a callable, so a test decides whether
 * it succeeds and sees the path it was given. Recordings are built from 188-byte packets with one
 * timestamp each, which serve both the length test and the details test.
 */
#include "web/local_thumb.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "content/media_id_registry.h"
#include "platform/paths.h"
#include "test_support.h"
#include "web/recording_length.h"
#include "web/recordings_list.h"

namespace {

namespace fs = std::filesystem;

// Where the answer says the thumbnail went, from its "THUMB-" name.
std::string thumbNameIn(const std::string& answer) {
  // The 6 is the length of "THUMB-", so the name runs from there to the next quote. The key
  // "THUMB" does not match, because a quote and not a hyphen follows it. The prefix must be
  // present: npos + 6 would wrap round to 5.
  const std::size_t start = answer.find("THUMB-") + 6;
  return answer.substr(start, answer.find('"', start) - start);
}

TEST(MakeLocalThumb, AnswersIdThumbnailAndEscapedTitle) {
  test_support::TempDir data;
  // The 1 replaces a value already set, such as one from an earlier test in the same process.
  setenv("XDG_DATA_HOME", data.str().c_str(), 1);
  std::string madeAt;
  const auto maker = [&](const std::string&, const std::string& thumbPath) {
    madeAt = thumbPath;
    std::ofstream(thumbPath) << "png";
    return true;
  };
  // The name holds a quote and a backslash, the two characters that the JSON title must escape; on
  // Linux both are ordinary in a file name.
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
  // The text goes in as the ID and is rewritten in place to the path, which shows that the
  // successful answer registered the ID.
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
  // The ID can be worked out from the path alone, so having its text does not mean that it was
  // registered.
  EXPECT_FALSE(resolveMediaParams("VLC", params));
  // No thumbnail folder can be made: FAIL before the maker runs.
  test_support::TempDir other;
  setenv("XDG_DATA_HOME", other.str().c_str(), 1);
  // A plain file takes the folder's name, so no directory can be made there.
  std::ofstream(dataFolderPath() + "Thumbs") << "a file";
  bool ran = false;
  // The assignment records the call and also returns true, so this FAIL could not come from the
  // maker.
  EXPECT_EQ(localThumbAnswer(path, [&](auto&, auto&) { return ran = true; }).text, "FAIL");
  EXPECT_FALSE(ran);
}

TEST(MakeLocalThumb, TitleIsTheFileNameCutTo255Bytes) {
  const std::string longName(300, 'n');
  EXPECT_EQ(localMediaTitle("/m/" + longName), std::string(255, 'n'));
  EXPECT_EQ(localMediaTitle("/m/film.mkv"), "film.mkv");
  // Without a slash there is no file name part, and the title is a single space, not empty text.
  EXPECT_EQ(localMediaTitle("film.mkv"), " ");
  // A two-byte character across the cut is dropped whole.
  EXPECT_EQ(localMediaTitle("/m/" + std::string(254, 'a') + "\xc3\xa9z"), std::string(254, 'a'));
}

TEST(RecordingsList, ListsTheTsFilesEscapedOrNothingWithoutTheFolder) {
  test_support::TempDir work;
  EXPECT_EQ(recordingsListText(work.str() + "/Recordings"), "[]");
  const fs::path folder = work.path() / "Recordings";
  // A directory with the right suffix: the suffix alone does not make a recording.
  fs::create_directories(folder / "folder.ts");
  std::ofstream(folder / "notes.txt") << "x";
  std::ofstream(folder / "a\"b.ts") << "x";
  std::ofstream(folder / "_2024-01-02-03-04-06.partial.ts") << "x";  // not saved whole
  EXPECT_EQ(recordingsListText(folder.string()), "[\"a\\\"b.ts\"]");
  std::ofstream(folder / "_2024-01-02-03-04-05.ts") << "x";
  const std::string list = recordingsListText(folder.string());
  // Both orders pass, since the order in which a directory is read is not fixed.
  EXPECT_TRUE(list == "[\"a\\\"b.ts\",\"_2024-01-02-03-04-05.ts\"]" ||
              list == "[\"_2024-01-02-03-04-05.ts\",\"a\\\"b.ts\"]")
      << list;
}

// One transport packet of PID that starts a PES packet with PTS (90 kHz).
std::string packetWithPts(int pid, int64_t pts) {
  std::string packet(188, '\xff');
  packet[0] = 0x47;
  // 0x40 marks the start of a payload unit, and the 13-bit PID is split into its top 5 and low 8
  // bits: 0x100 gives the bytes 0x41 0x00.
  packet[1] = static_cast<char>(0x40 | ((pid >> 8) & 0x1F));
  packet[2] = static_cast<char>(pid & 0xFF);
  packet[3] = 0x10;  // payload only
  // The 33 bits of the PTS are spread over five bytes in groups of 3, 15 and 15, each group closed
  // by a marker bit. For 900000 (10 s) they are 21 00 37 77 41 in hex.
  const unsigned char pes[] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5,
                               static_cast<unsigned char>(0x21 | ((pts >> 29) & 0x0E)),
                               static_cast<unsigned char>(pts >> 22),
                               static_cast<unsigned char>(0x01 | ((pts >> 14) & 0xFE)),
                               static_cast<unsigned char>(pts >> 7),
                               static_cast<unsigned char>(0x01 | ((pts << 1) & 0xFE))};
  // Overwrites 14 bytes after the 4-byte header and inserts none, so the packet stays 188 bytes
  // long.
  packet.replace(4, sizeof pes, reinterpret_cast<const char*>(pes), sizeof pes);
  return packet;
}

// The time between the least PTS at the start and the greatest at the end,
// on the first stream that has them; pictures out of order, another stream
// and a cut last packet change nothing.
TEST(RecordingLength, FromTheFirstToTheLastPresentationTime) {
  test_support::TempDir work;
  const fs::path file = work.path() / "a.ts";
  {
    std::ofstream out(file, std::ios::binary);
    // The least PTS, 10 s, comes second, after 10.04 s; the 2 s belongs to another PID and must
    // not become the start.
    out << packetWithPts(0x100, 90000 * 10 + 3600) << packetWithPts(0x100, 90000 * 10)
        << packetWithPts(0x101, 90000 * 2);
    // This makes 3,760,000 bytes, more than the 2,097,152 read at one end, so neither read reaches
    // the packets at the other end.
    for (int n = 0; n < 20000; ++n) out << std::string(188, '\0');  // past the 2 MiB read at each end
    // The greatest PTS, 50 s, comes before 49 s, so taking the last one found would give 39000
    // instead of (50 - 10) * 1000 = 40000.
    out << packetWithPts(0x100, 90000 * 50) << packetWithPts(0x100, 90000 * 49)
        << packetWithPts(0x101, 90000 * 90) << "\x47\x41";
  }
  EXPECT_EQ(transportStreamLengthMs(file.string()), 40000);
  std::ofstream(work.path() / "empty.ts") << "";
  std::ofstream(work.path() / "text.ts") << std::string(4000, 'x');
  EXPECT_EQ(transportStreamLengthMs((work.path() / "empty.ts").string()), -1);
  EXPECT_EQ(transportStreamLengthMs((work.path() / "text.ts").string()), -1);
  EXPECT_EQ(transportStreamLengthMs((work.path() / "missing.ts").string()), -1);
}

// Title (kept beside the recording), length and time saved, newest first;
// only a recording the list names is deleted, with its title file.
TEST(RecordingsList, DetailsAndDeletingOnlyWhatTheListNames) {
  test_support::TempDir work;
  const fs::path folder = work.path() / "Recordings";
  fs::create_directories(folder);
  {
    std::ofstream(folder / "_2024-05-03-21-40-12.ts", std::ios::binary)
        << packetWithPts(0x100, 0) << packetWithPts(0x100, 90000 * 40);
  }
  std::ofstream(folder / "_2024-05-01-20-15-00.ts") << "";
  std::ofstream(folder / "_2024-05-04-10-00-00.partial.ts") << "";
  std::ofstream(work.path() / "outside.ts") << "keep";
  // This file was written after the other one, so without the older time it would sort as the
  // newest.
  fs::last_write_time(folder / "_2024-05-01-20-15-00.ts",
                      fs::last_write_time(folder / "_2024-05-03-21-40-12.ts") - std::chrono::hours(48));
  ASSERT_TRUE(writeRecordingTitle(folder.string(), "_2024-05-03-21-40-12.ts",
                                  "Caf\xc3\xa9 \"Film\"\nsecond line"));
  EXPECT_EQ(recordingTitle(folder.string(), "_2024-05-03-21-40-12.ts"), "Caf\xc3\xa9 \"Film\"");

  const std::string details = recordingsDetailsText(folder.string());
  // Stops before the value of savedAt, which depends on when the test runs.
  const std::string newest = "{\"name\":\"_2024-05-03-21-40-12.ts\",\"title\":\"Caf\xc3\xa9 \\\"Film\\\"\",\"lengthMs\":40000,\"savedAt\":";
  ASSERT_TRUE(details.starts_with("[" + newest)) << details;
  EXPECT_NE(details.find("},{\"name\":\"_2024-05-01-20-15-00.ts\",\"title\":\"\",\"lengthMs\":-1,\"savedAt\":"),
            std::string::npos) << details;
  EXPECT_EQ(details.find("partial"), std::string::npos) << details;

  const std::string dir = folder.string();
  const char* refused = "{\"result\":\"refused\",\"reason\":\"There is no such recording any more.\"}";
  // A path out of the folder, an unfinished recording, an empty name and a path to a listed file:
  // none equals a name in the list.
  for (const char* name : {"../outside.ts", "_2024-05-04-10-00-00.partial.ts", "", "Recordings/_2024-05-01-20-15-00.ts"}) {
    EXPECT_EQ(deleteRecordingCommand(dir, std::string("cmd=deleteRecording&PL&name=PL=") + name).text, refused) << name;
  }
  // With no name parameter at all the answer is a bare 500, not the refusal in JSON.
  EXPECT_EQ(deleteRecordingCommand(dir, "cmd=deleteRecording&PL&file=PL=x.ts").text, "500");
  EXPECT_TRUE(fs::exists(work.path() / "outside.ts"));
  EXPECT_TRUE(fs::exists(folder / "_2024-05-04-10-00-00.partial.ts"));

  EXPECT_EQ(deleteRecordingCommand(dir, "cmd=deleteRecording&PL&name=PL=_2024-05-03-21-40-12.ts").text,
            "{\"result\":\"ok\"}");
  EXPECT_FALSE(fs::exists(folder / "_2024-05-03-21-40-12.ts"));
  EXPECT_FALSE(fs::exists(folder / "_2024-05-03-21-40-12.ts.title"));
  EXPECT_EQ(recordingsListText(dir), "[\"_2024-05-01-20-15-00.ts\"]");
}

}  // namespace
