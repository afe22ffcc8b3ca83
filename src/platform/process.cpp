#include "platform/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/paths.h"
#include "platform/spawn.h"

namespace platform {
namespace {

std::mutex childrenMutex;
std::set<pid_t> launchedChildren;  // reaped by reapChildren

const char* showText(ShowMode show) {
  switch (show) {
    case ShowMode::Hidden: return "hidden";
    case ShowMode::Minimised: return "minimised";
    case ShowMode::Normal: break;
  }
  return "normal";
}

std::optional<int> launchTracked(const detail::SpawnOptions& options) {
  const std::optional<pid_t> pid = detail::spawnProcess(options);
  if (!pid) return std::nullopt;
  std::lock_guard lock(childrenMutex);
  // A child that has already ended keeps its pid until it is reaped, so a later reapChildren still
  // finds it.
  launchedChildren.insert(*pid);
  return *pid;
}

}  // namespace

std::optional<int> launchProgram(const std::string& program, const std::vector<std::string>& args,
                                 ShowMode show, const std::string& workingDirectory) {
  detail::SpawnOptions options;
  options.program =
      program.empty() || program.front() == '/' ? program : installedFilePath(program);
  options.args = args;
  options.workingDirectory = workingDirectory;
  options.showValue = showText(show);
  return launchTracked(options);
}

std::optional<int> runProgramAndWait(const std::string& program,
                                     const std::vector<std::string>& args,
                                     const std::string& workingDirectory) {
  detail::SpawnOptions options;
  options.program = program;
  options.args = args;
  options.workingDirectory = workingDirectory;
  options.showValue = showText(ShowMode::Normal);
  const std::optional<pid_t> pid = detail::spawnProcess(options);
  if (!pid) return std::nullopt;
  return detail::waitForExit(*pid);
}

// True says only that xdg-open was started; its exit code is dropped when reapChildren collects
// it.
bool openWithDefaultApplication(const std::string& target) {
  if (target.empty()) return false;
  detail::SpawnOptions options;
  options.program = "xdg-open";
  options.args = {target};
  options.searchPath = true;
  return launchTracked(options).has_value();
}

void reapChildren() {
  std::lock_guard lock(childrenMutex);
  for (auto it = launchedChildren.begin(); it != launchedChildren.end();) {
    int status = 0;
    // Waits for each known pid and not for -1, which would also take the exit status of helpers
    // and of children that runProgramAndWait is waiting for.
    const pid_t done = waitpid(*it, &status, WNOHANG);
    // done < 0: someone else reaped it (or it is not our child); forget it too.
    if (done != 0) {
      it = launchedChildren.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<int> startHelper(const HelperOptions& options) {
  detail::SpawnOptions spawn;
  spawn.program = options.program;
  spawn.args = options.args;
  spawn.searchPath = options.searchPath;
  spawn.environment = options.environment;
  spawn.passFds = options.passFds;
  // Any value but 0 sends spawnProcess down its fork and exec route.
  spawn.parentDeathSignal = options.parentDeathSignal;
  spawn.quietOutput = options.quietOutput;
  spawn.stdinFromNull = true;
  const std::optional<pid_t> pid = detail::spawnProcess(spawn);
  if (!pid) return std::nullopt;
  return *pid;
}

bool helperRunning(int pid) {
  if (pid <= 0) return false;
  int status = 0;
  // 0 means still running. The call that finds the helper ended also reaps it; later ones get -1
  // and so answer false too.
  return waitpid(pid, &status, WNOHANG) == 0;
}

void stopHelper(int pid, int graceMs) {
  if (pid <= 0) return;
  int status = 0;
  // Nothing is signalled once the helper has been reaped, because its pid may by then belong to
  // another process.
  if (waitpid(pid, &status, WNOHANG) != 0) return;
  kill(pid, SIGTERM);
  // Polls every 10 ms: a graceMs of 25 gives three rounds, about 30 ms. With 0 SIGKILL follows
  // SIGTERM at once.
  for (int waited = 0; waited < graceMs; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) != 0) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait may block; it is repeated only when a signal interrupts
  // it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

ShowMode requestedShowMode() {
  const char* value = std::getenv("MORVEXT_SHOW");
  if (!value) return ShowMode::Normal;
  const std::string text = value;
  if (text == "hidden") return ShowMode::Hidden;
  if (text == "minimised") return ShowMode::Minimised;
  return ShowMode::Normal;
}

}  // namespace platform
