// Recording onto a full disk: a 2 MiB file system mounted in the test's own
// mount namespace (the test program runs under "unshare -m"), as the data
// folder or as the recordings folder.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "control/engine.h"
#include "control/switcher.h"
#include "media/media_sources.h"
#include "core/failure_observer.h"
#include "core/output_reasons.h"
#include "platform/paths.h"
#include "stream/muxer_output.h"
#include "stream/recording.h"
#include "stream/video_encoder.h"
#include "stream_test_support.h"
#include "test_support.h"
#include "web/command_table.h"
#include "web/interface_files.h"
#include "web/launch_command.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDiskFull = "The recording could not be saved: the disk is full";

// A 2 MiB tmpfs at PATH, filled up to FREE bytes; unmounted with the object.
class SmallDisk {
 public:
  SmallDisk(const fs::path& path, std::size_t freeBytes) : path_(path) {
    fs::create_directories(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=2m,mode=0700") == 0;
    if (!mounted_) return;
    // Full first, then FREE bytes given back.
    const fs::path filler = path / "filler";
    std::ofstream out(filler, std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (out.write(block.data(), block.size())) {
    }
    out.close();
    std::error_code error;
    fs::resize_file(filler, fs::file_size(filler, error) - freeBytes, error);
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    std::error_code error;
    fs::remove_all(path_, error);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

class FullDiskRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    ASSERT_EQ(chdir(dir_.str().c_str()), 0);
    setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    auto canvas = stream_test::twoColourCanvas({0, 0, 255}, {255, 0, 0});
    engine_.output(1).stream()->picture().take(canvas.data());
    clearOutputReason(kRecordingOutput);
  }
  void TearDown() override {
    if (geteuid() != 0) return;
    engine_.recording().finalise();
    clearOutputReason(kRecordingOutput);
    ASSERT_EQ(chdir(previous_), 0);
  }
  static std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().filename() != "filler") found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::string answer(const char* command) { return runFixedCommand(web_, command)->text; }

  test_support::TempDir dir_;
  char previous_[4096];
  // The commands drive the recording through a switcher, as the server's do.
  MediaSources media_{logOnlyFailureObserver()};
  Engine engine_{logOnlyFailureObserver()};
  Switcher switcher_{engine_, media_};
  LaunchCommands launches_;
  InterfaceFiles files_;
  WebContext web_{switcher_, launches_, files_};
};

// The temporary file's disk fills up: the failure is said at once, stop
// answers why, and what was written is kept as a partial recording that the
// list does not offer.
TEST_F(FullDiskRecording, AFullDataFolderIsSaidAndWhatWasWrittenIsKeptAsPartial) {
  SmallDisk disk(dir_.path() / "data" / "Morvext", 32 * 1024);
  ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
  ASSERT_EQ(answer("cmd=recordNowPressed"), "OK");
  for (int i = 0; i < 300; ++i) engine_.recording().encode(1, -1);
  EXPECT_EQ(outputReason(kRecordingOutput), kDiskFull);
  EXPECT_EQ(answer("cmd=stopPressed"), std::string("FAIL: ") + kDiskFull);
  EXPECT_EQ(outputReason(kRecordingOutput), kDiskFull);

  const auto saved = filesIn(kRecordingsFolder);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].string().ends_with(kPartialRecordingEnding)) << saved[0];
  EXPECT_GT(fs::file_size(saved[0]), 0u);
  EXPECT_FALSE(stream_test::probeStreams(saved[0].string()).empty());
  EXPECT_EQ(runFixedCommand(web_, "cmd=getRecordingsList")->text, "[]");
}

// The recordings folder fills up during the copy: the copy stays as a
// partial recording, the whole temporary file is kept beside the data folder's
// files where the next recording does not overwrite it.
TEST_F(FullDiskRecording, AFullRecordingsFolderKeepsTheWholeRecordingOutOfTheNextOnesWay) {
  SmallDisk disk(dir_.path() / kRecordingsFolder, 16 * 1024);
  ASSERT_TRUE(disk.mounted()) << std::strerror(errno);
  ASSERT_EQ(answer("cmd=recordNowPressed"), "OK");
  for (int i = 0; i < 120; ++i) engine_.recording().encode(1, -1);
  EXPECT_EQ(outputReason(kRecordingOutput), "");
  EXPECT_EQ(answer("cmd=stopPressed"), std::string("FAIL: ") + kDiskFull);

  const auto saved = filesIn(kRecordingsFolder);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].string().ends_with(kPartialRecordingEnding)) << saved[0];
  EXPECT_EQ(runFixedCommand(web_, "cmd=getRecordingsList")->text, "[]");

  std::vector<fs::path> kept;
  for (const fs::path& file : filesIn(dataFolderPath())) {
    if (file.string().ends_with(".unsaved.ts")) kept.push_back(file);
  }
  ASSERT_EQ(kept.size(), 1u);
  const auto keptSize = fs::file_size(kept[0]);
  // The next recording runs and is saved (elsewhere) without touching it.
  for (int i = 0; i < 30; ++i) engine_.recording().encode(1, -1);
  engine_.recording().finalise();
  EXPECT_EQ(fs::file_size(kept[0]), keptSize);
  auto streams = stream_test::probeStreams(kept[0].string());
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_NEAR(std::stod(streams[0]["format.duration"]), 2.0, 0.2);
}

}  // namespace
