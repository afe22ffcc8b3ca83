/*
 * Starts a pulseaudio process in a fresh temporary folder and waits for its socket to appear. The
 * constructor does not throw when the folder or the process cannot be made, so callers must check
 * ready() before they rely on the server. After that, useInThisProcess() directs clients to the
 * socket, and the destructor ends the process before it deletes the folder.
 */
#pragma once
// A private sound server for tests: pulseaudio with its own runtime folder,
// one null sink as its default, stopped (by pid) and removed with the object.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

class PrivateSoundServer {
 public:
  // SINK becomes the default sink; RATE its sample rate.
  explicit PrivateSoundServer(const std::string& sink = "test_speakers", int rate = 44100) {
    char folder[] = "/tmp/morvext-pulse-XXXXXX";
    // An early return leaves folder_ empty and pid_ at -1, which makes the destructor do nothing.
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    chmod(folder_.c_str(), 0700);
    std::vector<std::string> env;
    // Inherited values are dropped so that the two added below are the sole entries of their name
    // and no outside PULSE_ setting reaches the server.
    for (char** entry = environ; entry && *entry; ++entry) {
      const std::string text = *entry;
      if (text.rfind("XDG_RUNTIME_DIR=", 0) == 0 || text.rfind("HOME=", 0) == 0 ||
          text.rfind("PULSE_", 0) == 0)
        continue;
      env.push_back(text);
    }
    env.push_back("XDG_RUNTIME_DIR=" + folder_);
    env.push_back("HOME=" + folder_);
    std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--log-target=stderr", "--log-level=0",
                                     "--load=module-native-protocol-unix",
                                     "--load=module-null-sink sink_name=" + sink +
                                         " rate=" + std::to_string(rate)};
    std::vector<char*> argv;
    // These pointers refer to the strings in args, which must stay unchanged until the spawn call
    // returns.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
      return;
    }
    const std::string socket = folder_ + "/pulse/native";
    // Waits at most 100 times 50 ms, about five seconds.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ready_ = std::filesystem::exists(socket);
  }
  ~PrivateSoundServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Reaps the child, and makes sure it has ended before its folder is removed.
      waitpid(pid_, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

  bool ready() const { return ready_; }
  // Points this process (and the programs it starts) at the server.
  void useInThisProcess() const {
    // Changes the environment of the whole process; the destructor does not undo it.
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + folder_ + "/pulse/native").c_str(), 1);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace test_support
