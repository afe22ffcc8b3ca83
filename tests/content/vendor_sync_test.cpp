/*
 * Runs the vendor sync twice over: against a fake server held in memory, and against the content
 * folder bundled with the program. The fake hands its hooks to the sync, which fetches, reports
 * and ends the process through them, so the tests can compare the exact requests and messages
 * afterwards. The requests go out in a fixed order of default user config, DLNA config, UI config
 * and interface, and a failed step ends the run. Settings and the working folder are shared by the
 * whole process, so a test that changes them puts them back.
 */
#include "content/vendor_sync.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "content/section_documents.h"
#include "content/vendor_get.h"
#include "core/settings.h"
#include "data_folder.h"

namespace {

using content_test::DataFolder;
using content_test::readFile;
namespace fs = std::filesystem;

// A sync whose server is a table of answers and whose messages are recorded.
struct FakeVendor {
  std::map<std::string, std::string> answers;  // by path, without the query
  // Kept with the query, unlike the keys of answers, so the tests can check the version and stamp
  // that were sent.
  std::vector<std::string> requests;
  std::vector<std::string> messages;
  int ended = 0;

  // The hooks capture this, so the fake must stay in place and outlive the sync made from it.
  VendorSync make() {
    VendorSyncHooks hooks;
    hooks.fetch = [this](const std::string& pathAndQuery) -> std::optional<std::string> {
      requests.push_back(pathAndQuery);
      // Without a '?' find gives npos and substr keeps the whole path, so both forms look up the
      // same key.
      const auto found = answers.find(pathAndQuery.substr(0, pathAndQuery.find('?')));
      // A path missing from the table plays a failed fetch, which differs from an answer whose
      // text is "fail".
      if (found == answers.end()) return std::nullopt;
      return found->second;
    };
    hooks.showMessage = [this](const std::string& text) { messages.push_back(text); };
    hooks.endProcess = [this] { ++ended; };
    return VendorSync(hooks);
  }
};

// A stamp is sent on when it is eight digits: 12345678 goes into the query, while seven digits, a
// letter in the eighth place or no file give 000000. With "Develop!" the interface request is left
// out and the sync still succeeds.
TEST(VendorSync, VersionStampInTheInterfaceRequest) {
  const struct {
    const char* stampFile;  // null: no file
    const char* query;      // null: the interface is not asked for
  } cases[] = {
      {nullptr, "/GetUI.php?v=0020102&ui=000000"},
      {"1234567", "/GetUI.php?v=0020102&ui=000000"},
      {"12345678", "/GetUI.php?v=0020102&ui=12345678"},
      {"1234567x", "/GetUI.php?v=0020102&ui=000000"},
      {"Develop!", nullptr},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the stamp of one case from reaching the next.
    DataFolder data;
    if (c.stampFile) data.write("uiconfig.txt", c.stampFile);
    FakeVendor vendor;
    vendor.answers = {{"/GetUIconfig_defaultUser.php", "u"}, {"/GetDlnaConfig.php", "d"},
                      {"/GetUIconfig.php", "v"}, {"/GetUI.php", "ok"}};
    VendorSync sync = vendor.make();
    EXPECT_TRUE(sync.run(true));
    const std::vector<std::string> expected = {
        "/GetUIconfig_defaultUser.php?v=0020102", "/GetDlnaConfig.php?v=0020102",
        "/GetUIconfig.php?v=0020102"};
    std::vector<std::string> all = expected;
    if (c.query) all.push_back(c.query);
    EXPECT_EQ(vendor.requests, all) << (c.stampFile ? c.stampFile : "no file");
  }
}

// Each of the first three cases answers one request more than the one before, so the failure moves
// one step on. Once the three configs arrive, the interface step decides: the answer "fail" gives
// code 1 and no answer gives code 3, and both end the process, which a failed config does not.
TEST(VendorSync, MessagesOfEachFailingStep) {
  Settings settings;
  settings.vendorDomain = "vendor.example";
  settings.vendorSite = "https://www.vendor.example";
  setSettings(settings);
  const struct {
    std::map<std::string, std::string> answers;
    std::string message;
    int ended;
  } cases[] = {
      {{}, "Error trying to get fresh default config from vendor.example", 0},
      {{{"/GetUIconfig_defaultUser.php", "u"}}, "Error trying to get fresh DLNA config from vendor.example", 0},
      {{{"/GetUIconfig_defaultUser.php", "u"}, {"/GetDlnaConfig.php", "d"}},
       "Error trying to get fresh UI config from vendor.example", 0},
      {{{"/GetUIconfig_defaultUser.php", "u"}, {"/GetDlnaConfig.php", "d"}, {"/GetUIconfig.php", "v"},
        {"/GetUI.php", "fail"}},
       "Unable to get the current UI from the Morvext server, please see https://www.vendor.example "
       "for details (1)",
       1},
      {{{"/GetUIconfig_defaultUser.php", "u"}, {"/GetDlnaConfig.php", "d"}, {"/GetUIconfig.php", "v"}},
       "Unable to get the current UI from the Morvext server, please see https://www.vendor.example "
       "for details (3)",
       1},
  };
  for (const auto& c : cases) {
    DataFolder data;
    FakeVendor vendor;
    vendor.answers = c.answers;
    VendorSync sync = vendor.make();
    // The quiet run fails in the same way but must leave no message; the run with true then adds
    // exactly one.
    EXPECT_FALSE(sync.run(false));
    EXPECT_TRUE(vendor.messages.empty());
    EXPECT_FALSE(sync.run(true));
    EXPECT_EQ(vendor.messages, std::vector<std::string>{c.message});
    // The count spans both runs, so a 1 means that the two together asked for the end once.
    EXPECT_EQ(vendor.ended, c.ended) << c.message;
  }
  // The settings are global, and the bundle test needs the default vendor host.
  setSettings(Settings{});
}

// The program's own sync from the bundled content folder of the program
// folder, as a fresh machine starts.
TEST(VendorSync, BundleModeOnAFreshDataFolder) {
  DataFolder data;
  // The member initialiser saves the old folder before the constructor body changes it. The
  // destructor restores it even when an ASSERT leaves the test early, and runs before that of
  // data, which was declared first.
  struct InProgramFolder {
    fs::path before = fs::current_path();
    InProgramFolder() { fs::current_path(MORVEXT_PROGRAM_DIR); }
    ~InProgramFolder() { fs::current_path(before); }
  } inProgramFolder;
  const std::string content = std::string(MORVEXT_PROGRAM_DIR) + "/content/";
  ASSERT_EQ(currentSettings().vendorHost, "bundle");

  ASSERT_TRUE(syncWithVendor(false));
  EXPECT_EQ(data.read("uiconfig_defaultuser.txt"), readFile(content + "default_user_tiles.txt"));
  EXPECT_EQ(heldVendorTileText(), readFile(content + "vendor_tiles.txt"));
  const std::string stamp = readFile(content + "UI.stamp");
  ASSERT_EQ(stamp.size(), 8u);
  EXPECT_EQ(data.read("uiconfig.txt"), stamp);
  EXPECT_EQ(data.read("UI.zip"), readFile(content + "UI.zip"));

  const std::string dlna = heldDlnaConfigText();
  // The closing mark with its line end is seven characters long.
  EXPECT_EQ(dlna.substr(dlna.size() - 7), "//END\r\n");
  for (std::size_t i = 0; i < dlna.size(); ++i) {
    if (dlna[i] == '\n') {
      EXPECT_EQ(dlna[i - 1], '\r') << "line end at " << i;
    }
  }

  // Every entry of the bundled archive is unpacked, under UI/.
  int error = 0;
  zip_t* archive = zip_open((content + "UI.zip").c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  EXPECT_GT(count, 1);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind("UI/", 0), 0u) << name;
    // A name ending in a slash is a folder entry and has no file size to compare.
    if (name.back() == '/') {
      EXPECT_TRUE(fs::is_directory(data.path() + name)) << name;
      continue;
    }
    zip_stat_t entry;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &entry);
    EXPECT_EQ(fs::file_size(data.path() + name), entry.size) << name;
  }
  // Closes the archive without writing anything back to the bundled file.
  zip_discard(archive);

  // The bundled tiles reach the Home document, the recordings tile first.
  const std::string home = sectionDocument(0);
  EXPECT_NE(home.find("\"title\": \"Recordings\""), std::string::npos) << home;

  // The next sync finds the interface current.
  EXPECT_EQ(bundledAnswer(content, "/GetUI.php?v=0020102&ui=" + stamp), "ok");
  // With the archive gone, a repeated download would show as a new UI.zip, so its absence proves
  // the interface was not fetched again.
  fs::remove(data.path() + "UI.zip");
  EXPECT_TRUE(syncWithVendor(false));
  EXPECT_FALSE(fs::exists(data.path() + "UI.zip"));
}

}  // namespace
