/*
 * Tests the table that tells the program how to treat each kind of renderer. Entries of five lines
 * are read from a file or from a text, appended to one table of at most 256, and chooseDeviceType
 * then picks an entry by comparing its pattern with a renderer's description. The two readers
 * treat line ends differently, so each has its own tests. The last part loads both sources through
 * DeviceTypeStore and reads the outcome from the log, which has to be opened and closed around the
 * call.
 */
#include "dlna/device_type_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/failure_observer.h"
#include "core/log.h"
#include "test_support.h"

namespace {

// One entry in file order: label, match pattern, protocolInfo, DIDL variant and a reserved line.
// The end parameter switches between the \n and \r\n forms that the two readers handle
// differently.
std::string entryLines(const std::string& label, const std::string& pattern = "p",
                       const std::string& end = "\n") {
  return label + end + pattern + end + "http-get:*:video/mpeg:*" + end + "plain" + end + "r" + end;
}

// The table is kept on the heap: 256 entries whose protocolInfo alone holds 2047 characters and a
// terminator come to 524,288 bytes. It starts with count 0, and the readers append from there.
std::unique_ptr<DlnaDeviceTypeTable> emptyTable() {
  return std::make_unique<DlnaDeviceTypeTable>();
}

// Binary mode writes line ends exactly as given, which the tests of \r\n depend on.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(DeviceTypeFile, ReadsEntriesUntilEndLineWithEitherLineEnd) {
  test_support::TempDir dir;
  const std::string path = dir.str() + "/DLNAconfig.txt";
  writeText(path, entryLines("Default") + entryLines("Samsung", "Samsung.*", "\r\n") +
                      "//END\n" + entryLines("After end"));
  auto table = emptyTable();
  EXPECT_EQ(readDeviceTypesFromFile(*table, path), DeviceTypeRead::complete);
  // Stops the test here if the count is wrong, before entries are looked at by index.
  ASSERT_EQ(table->count, 2);
  EXPECT_STREQ(table->entries[1].label, "Samsung");
  EXPECT_STREQ(table->entries[1].matchPattern, "Samsung.*");
  EXPECT_STREQ(table->entries[1].protocolInfo, "http-get:*:video/mpeg:*");
  EXPECT_STREQ(table->entries[1].reserved, "r");
}

TEST(DeviceTypeFile, EntryCutShortByEndOfFileKeepsEmptyFields) {
  test_support::TempDir dir;
  const std::string path = dir.str() + "/DLNAconfig.txt";
  writeText(path, entryLines("One") + "Two\npattern");
  auto table = emptyTable();
  readDeviceTypesFromFile(*table, path);
  // The entry counts although its last three lines are missing, and "pattern" is kept although no
  // line end follows it.
  ASSERT_EQ(table->count, 2);
  EXPECT_STREQ(table->entries[1].matchPattern, "pattern");
  EXPECT_STREQ(table->entries[1].protocolInfo, "");
  EXPECT_STREQ(table->entries[1].reserved, "");
}

TEST(DeviceTypeFile, MissingFileAddsNothing) {
  auto table = emptyTable();
  // A missing file is reported like one read to its end, so a caller cannot tell the two apart
  // from the result.
  EXPECT_EQ(readDeviceTypesFromFile(*table, "/nonexistent/DLNAconfig.txt"),
            DeviceTypeRead::complete);
  EXPECT_EQ(table->count, 0);
}

TEST(DeviceTypeFile, LongLinesKeepWhatTheFieldHolds) {
  test_support::TempDir dir;
  const std::string path = dir.str() + "/DLNAconfig.txt";
  // The rest of a long line must be dropped, not carried into the next field. If the 145 surplus L
  // characters were read as another line, the P text would no longer land in protocolInfo.
  writeText(path, std::string(400, 'L') + "\np\n" + std::string(3000, 'P') + "\nv\nr\n");
  auto table = emptyTable();
  readDeviceTypesFromFile(*table, path);
  EXPECT_EQ(std::string(table->entries[0].label), std::string(255, 'L'));
  EXPECT_EQ(std::string(table->entries[0].protocolInfo), std::string(2047, 'P'));
}

TEST(DeviceTypeFile, ExactlyFullTableReportsFullEvenBeforeEndLine) {
  test_support::TempDir dir;
  const std::string path = dir.str() + "/DLNAconfig.txt";
  std::string text;
  for (int i = 0; i < 256; ++i) text += entryLines("E" + std::to_string(i));
  writeText(path, text + "//END\n");
  auto table = emptyTable();
  // Being full is reported as soon as entry 256 is stored, before the reader sees //END. An
  // exactly full table therefore gives the same result as one with entries left over.
  EXPECT_EQ(readDeviceTypesFromFile(*table, path), DeviceTypeRead::tableFull);
  EXPECT_EQ(table->count, 256);
  // A second source finds the table full and adds nothing.
  EXPECT_EQ(readDeviceTypesFromText(*table, entryLines("More", "p", "\r\n")),
            DeviceTypeRead::tableFull);
  EXPECT_EQ(table->count, 256);
  // The last entry is unchanged, so the refused source did not overwrite it.
  EXPECT_STREQ(table->entries[255].label, "E255");
}

TEST(DeviceTypeText, EachStoredLineLosesItsLastCharacter) {
  struct Case {
    const char* name;
    std::string text;
    int count;
    const char* lastVariant;
  };
  // The text reader splits at \n and removes one more character, meant to be the \r. With bare \n
  // ends it takes a real one, so "managed04" becomes "managed0". A line that is already empty has
  // nothing to lose, and //END is recognised with either line end.
  const Case cases[] = {
      {"crlf lines", entryLines("A", "p", "\r\n") + "//END\n", 1, "plain"},
      {"end line with crlf also ends", entryLines("A", "p", "\r\n") + "//END\r\n" +
                                           entryLines("B", "p", "\r\n"), 1, "plain"},
      {"end of text ends", entryLines("A", "p", "\r\n") + entryLines("B", "p", "\r\n"), 2, "plain"},
      {"bare lf loses a real character", "A\np\ni\nmanaged04\nr\n", 1, "managed0"},
      {"empty line stays empty", "A\r\n\n\r\nmanaged04\r\n\n", 1, "managed04"},
      {"empty text", "", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = emptyTable();
    EXPECT_EQ(readDeviceTypesFromText(*table, c.text), DeviceTypeRead::complete);
    ASSERT_EQ(table->count, c.count);
    // The empty text has no last entry; its null variant keeps the index from becoming -1.
    if (c.lastVariant) {
      EXPECT_STREQ(table->entries[c.count - 1].didlVariant, c.lastVariant);
    }
  }
  auto table = emptyTable();
  readDeviceTypesFromText(*table, "A\r\n\n\r\nmanaged04\r\n\n");
  EXPECT_STREQ(table->entries[0].matchPattern, "");
  EXPECT_STREQ(table->entries[0].protocolInfo, "");
}

TEST(DeviceTypeText, FillingTheTableFromTextReportsFull) {
  auto table = emptyTable();
  std::string text;
  for (int i = 0; i < 300; ++i) text += entryLines("T", "p", "\r\n");
  // Of the 300 entries offered, 256 are stored and 44 are left out.
  EXPECT_EQ(readDeviceTypesFromText(*table, text), DeviceTypeRead::tableFull);
  EXPECT_EQ(table->count, 256);
}

// Refills the same table for each case, setting only the patterns and the count. Entries beyond
// the count may still hold patterns from an earlier case, so the chooser must stop at the count.
// snprintf cuts a long pattern to the field and ends it with a zero.
DlnaDeviceTypeTable& tableWithPatterns(DlnaDeviceTypeTable& table,
                                       std::initializer_list<const char*> patterns) {
  table.count = 0;
  for (const char* pattern : patterns) {
    std::snprintf(table.entries[table.count].matchPattern,
                  sizeof table.entries[0].matchPattern, "%s", pattern);
    ++table.count;
  }
  return table;
}

TEST(DeviceTypeChoice, ExactTypeThenWholeFieldExpressionInOrder) {
  RendererDescription tv;
  tv.deviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
  tv.friendlyName = "Living Room TV";
  tv.manufacturer = "Samsung Electronics";
  tv.modelDescription = "Samsung TV DMR";
  tv.modelName = "UE55";

  struct Case {
    const char* name;
    std::initializer_list<const char*> patterns;
    RendererDescription renderer;
    int expected;
  };
  // The other description has text in all five fields, so only this copy can match an empty
  // pattern.
  RendererDescription emptyModel = tv;
  emptyModel.modelName = "";
  // Index 0 is the answer when nothing matches, which is why the patterns under test start at
  // index 1. A pattern has to cover a whole field: "Samsung" misses "Samsung Electronics", while
  // ".*Samsung.*" finds it. A broken expression is passed over and the search goes on to the next
  // entry.
  const Case cases[] = {
      {"only the default", {"Samsung Electronics"}, tv, 0},
      {"entry 0 is never tested", {"UE55", "nothing"}, tv, 0},
      {"plain word matches a whole field", {"d", "nothing", "UE55"}, tv, 2},
      {"a field that merely contains the word does not match", {"d", "Samsung"}, tv, 0},
      {"the word with .* around it matches", {"d", ".*Samsung.*"}, tv, 1},
      {"exact device type", {"d", "urn:schemas-upnp-org:device:MediaRenderer:1"}, tv, 1},
      {"device type needs the exact text", {"d", "urn:schemas-upnp-org:device:MediaRenderer"}, tv, 0},
      {"case matters", {"d", "samsung electronics"}, tv, 0},
      {"first match wins", {"d", "Living Room TV", "UE55"}, tv, 1},
      {"empty pattern needs an empty field", {"d", ""}, tv, 0},
      {"empty pattern matches an empty field", {"d", ""}, emptyModel, 1},
      {"invalid expression matches nothing", {"d", "(unclosed", "UE55"}, tv, 2},
  };
  auto table = emptyTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseDeviceType(tableWithPatterns(*table, c.patterns), c.renderer), c.expected);
  }
}

TEST(DeviceTypeChoice, ShippedConfigurationIsReadWithItsDefaultFirst) {
  auto table = emptyTable();
  EXPECT_EQ(readDeviceTypesFromFile(*table, MORVEXT_SOURCE_DIR "/src/dlna/DLNAconfig.txt"),
            DeviceTypeRead::complete);
  ASSERT_GE(table->count, 2);
  EXPECT_NE(std::string(table->entries[0].protocolInfo).find("video/mpeg"), std::string::npos);
  RendererDescription samsung{"urn:schemas-upnp-org:device:MediaRenderer:1", "[TV] Samsung",
                              "Samsung Electronics", "Samsung TV DMR", "UE55"};
  // Ties the test to the shipped file: renaming this label, or placing another matching entry
  // before it, changes the result.
  EXPECT_STREQ(table->entries[chooseDeviceType(*table, samsung)].label,
               "Samsung TV (no profile name: some sets refuse names missing from their own list)");
  RendererDescription unknown{"urn:schemas-upnp-org:device:MediaRenderer:1", "GMediaRender",
                              "Ohnosoft", "", "gmediarender"};
  // A renderer that no pattern fits gets entry 0, so the default has to stay first in the file.
  EXPECT_EQ(chooseDeviceType(*table, unknown), 0);
}

}  // namespace

namespace {

// Loads both sources into the caller's store and returns what was logged. The working directory is
// changed because openLog creates morvext.log there, and the log must be open before load or its
// messages are lost. Closing it before reading makes the text complete, and the old directory is
// restored before the temporary folder is destroyed on return.
std::string loadAndReadLog(DeviceTypeStore& store, const std::string& fileText,
                           const std::string& configText) {
  test_support::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  writeText("DLNAconfig.txt", fileText);
  openLog();
  store.load(dir.str(), configText, logOnlyFailureObserver());
  closeLog();
  std::ifstream in("morvext.log", std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::current_path(previous);
  return log;
}

TEST(DeviceTypeLoad, FullTableIsReportedPerSourceAndCounted) {
  std::string full;
  for (int i = 0; i < 256; ++i) full += entryLines("E");
  struct Case {
    const char* name;
    std::string file;
    std::string text;
    const char* message;
    int count;
  };
  // The number in the message names the source that filled the table: 1 for the file, 2 for the
  // text. In the second case the file gives one entry and the text 255 of its 256. Its bare line
  // ends cost each line a character there, which does not matter because only the count is
  // checked.
  const Case cases[] = {
      {"file fills the table", full + "//END\n", entryLines("T", "p", "\r\n"), "(1)", 256},
      {"text fills the table", entryLines("F"), full, "(2)", 256},
      {"both fit", entryLines("F"), entryLines("T", "p", "\r\n") + "//END\n", nullptr, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceTypeStore store;
    const std::string log = loadAndReadLog(store, c.file, c.text);
    const bool reported = log.find("DLNA config too long! ") != std::string::npos;
    EXPECT_EQ(reported, c.message != nullptr);
    if (c.message) {
      EXPECT_NE(log.find(std::string("DLNA config too long! ") + c.message), std::string::npos);
    }
    // The \r\n after the number makes it exact, so a count of 2 cannot be found in 256.
    EXPECT_NE(log.find("Number of device types registered:" + std::to_string(c.count) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(store.count(), c.count);
  }
}

}  // namespace
