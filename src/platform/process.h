#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Starting other programs: posix_spawn with an argument vector, never a shell.
namespace platform {

enum class ShowMode { Normal, Hidden, Minimised };

// Starts PROGRAM (a path; a relative one names a program of the
// installation, see installedFilePath) with ARGS. The show mode reaches our
// own programs as MORVEXT_SHOW=normal|hidden|minimised in their environment.
// Returns the process id, or no value.
std::optional<int> launchProgram(const std::string& program, const std::vector<std::string>& args,
                                 ShowMode show = ShowMode::Normal,
                                 const std::string& workingDirectory = "");

// Starts PROGRAM and waits for it without a time limit (MORVEXT_SHOW=normal);
// its exit code, or no value when it could not be started or did not exit
// normally. Children start with default signal handling.
std::optional<int> runProgramAndWait(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workingDirectory = "");

// Opens a file or web address with the desktop's default application
// (xdg-open, as a program with one argument). False when it cannot start.
bool openWithDefaultApplication(const std::string& target);

// Reaps finished children started by launchProgram so none stays a zombie.
void reapChildren();

// A helper process this program owns (a private display server, a browser):
// started without a shell, with extra environment entries and descriptors
// passed under chosen numbers. It gets parentDeathSignal when the thread that
// started it ends, so start helpers from a thread that lives as long as they
// should.
struct HelperOptions {
  std::string program;
  std::vector<std::string> args;
  bool searchPath = true;
  std::vector<std::string> environment;          // NAME=value
  std::vector<std::pair<int, int>> passFds;      // {descriptor here, number in the child}
  int parentDeathSignal = 15;                    // SIGTERM
  bool quietOutput = true;                       // standard output and error to /dev/null
};
std::optional<int> startHelper(const HelperOptions& options);
// Whether the helper still runs; a helper that ended is reaped.
bool helperRunning(int pid);
// Asks the helper to end (SIGTERM), waits up to graceMs, then kills it; reaped.
void stopHelper(int pid, int graceMs);

// The show mode this process was started with (from MORVEXT_SHOW).
ShowMode requestedShowMode();

}  // namespace platform
