#pragma once
// Process start-up shared by the launch functions and the folder lookups.
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::detail {

struct SpawnOptions {
  std::string program;
  std::vector<std::string> args;    // without argv[0], which is the program
  bool searchPath = false;          // look the program up in PATH
  std::string workingDirectory;     // empty: the current one
  std::string showValue;            // MORVEXT_SHOW for the child; empty: not set
  int stdoutFd = -1;                // -1: inherited
  bool stdinFromNull = false;
  std::vector<std::string> environment;            // NAME=value, replacing inherited ones
  std::vector<std::pair<int, int>> passFds;        // {descriptor here, number in the child}
  int parentDeathSignal = 0;  // non-zero: the child gets it when this thread ends
  bool quietOutput = false;   // standard output and error to /dev/null
};

// Starts the program directly (no shell); its pid, or no value.
std::optional<pid_t> spawnProcess(const SpawnOptions& options);

// Waits for the child; its exit code, or no value when it did not exit normally.
std::optional<int> waitForExit(pid_t pid);

struct ProgramOutput {
  int exitCode = 0;
  std::string output;  // standard output, at most maxBytes of it
};
// Runs the program (searched in PATH) with stdin from /dev/null and its
// standard output captured; waits for it.
std::optional<ProgramOutput> runProgramForOutput(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 std::size_t maxBytes = 64 * 1024);

}  // namespace platform::detail
