#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

extern char** environ;

namespace platform::detail {
namespace {

constexpr const char* kShowVariable = "MORVEXT_SHOW=";

std::vector<std::string> childEnvironment(const std::string& showValue) {
  std::vector<std::string> env;
  const std::size_t prefixLength = std::strlen(kShowVariable);
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, kShowVariable, prefixLength) == 0) continue;
    env.emplace_back(*entry);
  }
  if (!showValue.empty()) env.push_back(kShowVariable + showValue);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

std::optional<pid_t> spawnProcess(const SpawnOptions& options) {
  if (options.program.empty()) return std::nullopt;
  std::string program = options.program;
  // A relative path names a file of our current directory, also when the
  // child starts in another one.
  if (!options.searchPath && program.front() != '/' && !options.workingDirectory.empty()) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
    program = std::string(cwd) + "/" + program;
  }

  std::vector<std::string> argv{options.program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = childEnvironment(options.showValue);
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envPointers = pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);

  // The child starts with default signal dispositions and nothing blocked,
  // whatever this process set up for itself.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  if (options.stdinFromNull) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, STDOUT_FILENO);
  }

  pid_t pid = 0;
  const int error = options.searchPath
                        ? posix_spawnp(&pid, program.c_str(), &actions, &attributes,
                                       argvPointers.data(), envPointers.data())
                        : posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                      argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::nullopt;
  return pid;
}

std::optional<int> waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::optional<ProgramOutput> runProgramForOutput(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 std::size_t maxBytes) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  SpawnOptions options;
  options.program = program;
  options.args = args;
  options.searchPath = true;
  options.stdoutFd = pipeFds[1];
  options.stdinFromNull = true;
  const std::optional<pid_t> pid = spawnProcess(options);
  close(pipeFds[1]);
  if (!pid) {
    close(pipeFds[0]);
    return std::nullopt;
  }
  ProgramOutput result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Keep reading past the limit so the child never blocks on a full pipe.
    const std::size_t room = maxBytes - std::min(maxBytes, result.output.size());
    result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  close(pipeFds[0]);
  const std::optional<int> code = waitForExit(*pid);
  if (!code) return std::nullopt;
  result.exitCode = *code;
  return result;
}

}  // namespace platform::detail
