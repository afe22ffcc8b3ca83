#pragma once
// Programs the DLNA tests start inside the namespace: each gets the test's
// environment with its own changes, writes its output into a file, and is
// ended by its pid.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e_dlna {

// Variables to set for a child; an empty value removes the variable.
using Environment = std::map<std::string, std::string>;

class PeerProcess {
 public:
  PeerProcess(const std::vector<std::string>& args, const std::string& outputPath,
              const Environment& changes = {}, const std::string& workingDirectory = "") {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (!changes.contains(text.substr(0, text.find('=')))) variables.push_back(text);
    }
    for (const auto& [name, value] : changes) {
      if (!value.empty()) variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workingDirectory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PeerProcess() { stop(); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  void signal(int number) const {
    if (pid_ > 0 && !exited_) kill(pid_, number);
  }

  bool running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    noteExit(status);
    return false;
  }

  // The exit code once the process has ended within the time; no value when
  // it still runs or a signal ended it.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code_;
  }

  // SIGTERM, then SIGKILL when it has not ended within GRACE. False when it
  // had to be killed.
  bool stop(std::chrono::milliseconds grace = std::chrono::seconds(3)) {
    if (!running()) return true;
    kill(pid_, SIGTERM);
    if (waitForExit(grace) || exited_) return true;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    noteExit(status);
    return false;
  }

 private:
  void noteExit(int status) {
    exited_ = true;
    if (WIFEXITED(status)) code_ = WEXITSTATUS(status);
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  std::optional<int> code_;
};

// Runs a short program to its end; its exit code, or none when it had to be
// ended after LIMIT.
inline std::optional<int> runToEnd(const std::vector<std::string>& args,
                                   const std::string& outputPath,
                                   std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  PeerProcess process(args, outputPath);
  return process.waitForExit(limit);
}

}  // namespace e2e_dlna
