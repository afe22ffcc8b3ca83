// vendorGet and the sync against a real HTTPS server on 127.0.0.1 with a
// certificate made here.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <zip.h>

#include "content/vendor_get.h"
#include "content/vendor_sync.h"
#include "core/settings.h"
#include "data_folder.h"
#include "process_support.h"
#include "test_support.h"

namespace {

using content_test::DataFolder;
using content_test::readFile;
using content_test::writeFile;
using namespace std::chrono_literals;

// True only if the command exits with 0. Its error output is thrown away, so a failure shows up
// only through the caller's check.
bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Two CAs made with openssl; the server's certificate (for IP 127.0.0.1) is
// signed by the first.
void makeCertificates(const std::string& dir) {
  // The keys are left without a passphrase, as neither openssl nor the server could ask for one
  // here.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
  ASSERT_TRUE(run("openssl req -x509" + ec + "-keyout " + dir + "/ca.key -out " + dir +
                  "/ca.pem -days 2 -subj /CN=MorvextTestCA"));
  ASSERT_TRUE(run("openssl req -x509" + ec + "-keyout " + dir + "/other.key -out " + dir +
                  "/other.pem -days 2 -subj /CN=OtherCA"));
  ASSERT_TRUE(run("openssl req" + ec + "-keyout " + dir + "/server.key -out " + dir +
                  "/server.csr -subj /CN=127.0.0.1"));
  // The address has to stand in the alternative names as an IP entry, because a client that
  // connects to an address checks it against those.
  writeFile(dir + "/ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  ASSERT_TRUE(run("openssl x509 -req -in " + dir + "/server.csr -CA " + dir + "/ca.pem -CAkey " +
                  dir + "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/ext.cnf -out " + dir +
                  "/server.pem"));
}

// Gives each test its own certificates, web root and settings, but no running server. A test calls
// startServer when it wants one and can stop it again to see what happens without it. Host and CA
// file reach the code under test through the process-wide settings.
class VendorHttps : public testing::Test {
 protected:
  void SetUp() override {
    makeCertificates(temp_.str());
    std::filesystem::create_directories(root());
    // Nothing listens on this port yet, so requests made before startServer fail to connect.
    port_ = test_support::freeLoopbackPort();
    Settings settings;
    settings.vendorHost = host();
    settings.vendorCaFile = temp_.str() + "/ca.pem";
    setSettings(settings);
  }
  // Puts the defaults back, or later tests would go on using this fixture's host and CA file.
  void TearDown() override { setSettings(Settings{}); }

  // The server takes a free port itself and names it; the settings follow.
  void startServer() {
    server_ = std::make_unique<test_support::ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{std::string(MORVEXT_SOURCE_DIR) + "/tests/content/https_fixture_server.py",
                                 root(), "0", temp_.str() + "/server.pem",
                                 temp_.str() + "/server.key", log()});
    // The port is known only once the server has written it to its log, so nothing can be asked of
    // it before this wait ends.
    ASSERT_TRUE(test_support::waitForFileText(log(), "listening ", 10s));
    const std::string text = readFile(log());
    // The offset 10 is the length of "listening " with its space, and stoi stops at the first
    // character that is not a digit.
    port_ = std::stoi(text.substr(text.find("listening ") + 10));
    // Starts from the current settings so that the CA file set earlier is kept and only the host
    // changes.
    Settings settings = currentSettings();
    settings.vendorHost = host();
    setSettings(settings);
  }
  void stopServer() { server_.reset(); }

  std::string root() const { return temp_.str() + "/www/"; }
  std::string log() const { return temp_.str() + "/requests.log"; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  void serve(const std::string& name, const std::string& bytes) const { writeFile(root() + name, bytes); }

  // Declared before server_, so it is destroyed after it and the folder is still there while the
  // server goes down.
  test_support::TempDir temp_;
  int port_ = 0;
  std::unique_ptr<test_support::ChildProcess> server_;
};

TEST_F(VendorHttps, VendorGetChecksTheCertificateAndKeepsTheBody) {
  startServer();
  serve("GetUIconfig.php", "tiles\n");
  serve("empty.php", "");
  // 12 MiB, that is 12,582,912 bytes, chosen to be longer than the answer buffer.
  serve("big.php", std::string(12 * 1024 * 1024, 'b'));

  EXPECT_EQ(vendorGet(host(), "/GetUIconfig.php?v=0020102"), "tiles\n");
  // The request line is logged with its query, then a tab and the client's name.
  EXPECT_NE(readFile(log()).find("/GetUIconfig.php?v=0020102\tmorvext https get\n"), std::string::npos);
  // An empty body counts as no answer.
  EXPECT_EQ(vendorGet(host(), "/empty.php"), std::nullopt);
  EXPECT_EQ(vendorGet(host(), "/missing.php"), "not found");  // the status is not looked at

  const auto big = vendorGet(host(), "/big.php");
  ASSERT_TRUE(big);
  // The body is cut at the buffer, which is larger than the limit, so a caller can tell an
  // oversized answer by its length.
  EXPECT_GT(big->size(), kVendorAnswerLimit);
  EXPECT_LE(big->size(), kVendorAnswerBuffer);

  Settings settings = currentSettings();
  // The server and the file stay the same and only the accepted CA changes, so the certificate is
  // the reason for the missing answer.
  settings.vendorCaFile = temp_.str() + "/other.pem";
  setSettings(settings);
  EXPECT_EQ(vendorGet(host(), "/GetUIconfig.php"), std::nullopt);
  settings.vendorCaFile.clear();  // the system's CAs only
  setSettings(settings);
  EXPECT_EQ(vendorGet(host(), "/GetUIconfig.php"), std::nullopt);

  stopServer();
  // With the right CA back in place, the stopped server is the only reason left for the failure.
  settings.vendorCaFile = temp_.str() + "/ca.pem";
  setSettings(settings);
  EXPECT_EQ(vendorGet(host(), "/GetUIconfig.php"), std::nullopt);
}

std::string archiveBytes(const std::string& dir, const std::string& page) {
  const std::string path = dir + "/made.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // The folder entry has to come first, since unpacking cannot extract a file whose folder has no
  // earlier entry.
  zip_dir_add(archive, "UI/", 0);
  // The page is not copied, so it must outlive zip_close below; the caller's string does.
  zip_file_add(archive, "UI/index.html", zip_source_buffer(archive, page.data(), page.size(), 0), 0);
  zip_close(archive);
  return readFile(path);
}

TEST_F(VendorHttps, SyncThroughEveryInterfaceAnswer) {
  DataFolder data;
  // One object serves all the runs, because it holds the texts fetched by earlier ones.
  VendorSync sync;

  // No server at all: the first step fails.
  EXPECT_FALSE(sync.run(false));
  EXPECT_FALSE(std::filesystem::exists(data.path() + "uiconfig_defaultuser.txt"));

  startServer();
  serve("GetUIconfig_defaultUser.php", "Section: Home\n");
  serve("GetDlnaConfig.php", "//END\r\n");
  serve("GetUIconfig.php", "Recording List Tile\n");
  // The last answer has a version of eight characters like a real one, but "-archive" behind it is
  // no zip, so it fails as well.
  for (const std::string answer : {"fail", "oops", "abcdefgh-archive"}) {
    serve("GetUI.php", answer);
    EXPECT_FALSE(sync.run(false)) << answer;
  }
  // The steps before the interface keep what they fetched although the run as a whole returned
  // false.
  EXPECT_EQ(data.read("uiconfig_defaultuser.txt"), "Section: Home\n");
  EXPECT_EQ(sync.dlnaConfigText(), "//END\r\n");
  EXPECT_EQ(sync.vendorTileText(), "Recording List Tile\n");
  // As long as no interface version is stored, the request carries 000000.
  EXPECT_NE(readFile(log()).find("/GetUI.php?v=0020102&ui=000000\t"), std::string::npos);

  // A full answer is an eight-character version directly followed by the archive. The version goes
  // to uiconfig.txt and is sent as ui= in the next request.
  serve("GetUI.php", "12345678" + archiveBytes(temp_.str(), "v1"));
  EXPECT_TRUE(sync.run(false));
  EXPECT_EQ(data.read("uiconfig.txt"), "12345678");
  EXPECT_EQ(data.read("UI/index.html"), "v1");

  // Held texts and the existing tile file are not asked for again.
  serve("GetUIconfig_defaultUser.php", "changed");
  serve("GetDlnaConfig.php", "changed");
  // This answer means that nothing is newer: the run succeeds without unpacking, and so the edited
  // page below survives.
  serve("GetUI.php", "ok");
  data.write("UI/index.html", "edited");
  EXPECT_TRUE(sync.run(false));
  EXPECT_EQ(data.read("UI/index.html"), "edited");
  EXPECT_EQ(sync.dlnaConfigText(), "//END\r\n");
  EXPECT_EQ(data.read("uiconfig_defaultuser.txt"), "Section: Home\n");
  EXPECT_NE(readFile(log()).find("/GetUI.php?v=0020102&ui=12345678\t"), std::string::npos);

  // Server gone: the archive already there is unpacked again.
  stopServer();
  // The run succeeds although no request can be answered, and the edited page is replaced by the
  // archived one.
  EXPECT_TRUE(sync.run(false));
  EXPECT_EQ(data.read("UI/index.html"), "v1");
}

}  // namespace
