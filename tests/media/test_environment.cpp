// Every test program here runs with fresh per-user folders, removed at the
// end of the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "test_support.h"

namespace {

class FreshUserFolders : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<test_support::TempDir>();
    setenv("XDG_DATA_HOME", (dir_->path() / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_->path() / "run").c_str(), 1);
    std::filesystem::create_directories(dir_->path() / "run");
  }
  void TearDown() override { dir_.reset(); }

 private:
  std::unique_ptr<test_support::TempDir> dir_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FreshUserFolders);

}  // namespace
