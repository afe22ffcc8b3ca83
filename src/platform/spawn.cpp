/*
 * Starts child programs from an argument vector and collects their results. spawnProcess prepares
 * arguments and environment, then uses posix_spawn, or fork and exec when a parent-death signal is
 * wanted. Both routes set up the working folder, the null streams, stdoutFd and the passed
 * descriptors in that order, so a later step wins over an earlier one. The caller must reap the
 * returned pid, usually with waitForExit; runProgramForOutput does both around a pipe.
 */
#include "platform/spawn.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace platform::detail {
namespace {

constexpr const char* kShowVariable = "MORVEXT_SHOW=";

// The "=" is part of the comparison, so "PATH=/x" matches an entry "PATH=/bin" but not
// "PATHEXT=a".
bool sameName(const char* entry, const std::string& assignment) {
  const std::size_t equals = assignment.find('=');
  const std::size_t length = equals == std::string::npos ? assignment.size() : equals + 1;
  return std::strncmp(entry, assignment.c_str(), length) == 0;
}

std::vector<std::string> childEnvironment(const std::string& showValue,
                                          const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  const std::size_t prefixLength = std::strlen(kShowVariable);
  for (char** entry = environ; entry && *entry; ++entry) {
    // Our own show mode is meant for this process alone. It is dropped even when showValue is
    // empty, and the child then gets no such variable.
    if (std::strncmp(*entry, kShowVariable, prefixLength) == 0) continue;
    // getenv usually returns the first of two entries with the same name, so an inherited one
    // would hide its replacement if it stayed.
    if (std::any_of(extra.begin(), extra.end(),
                    [&](const std::string& assignment) { return sameName(*entry, assignment); }))
      continue;
    env.emplace_back(*entry);
  }
  if (!showValue.empty()) env.push_back(kShowVariable + showValue);
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The program's path as execve needs it: searched in PATH when asked.
std::string resolveProgram(const std::string& program, bool searchPath) {
  // A name with a slash is already a path and is not searched for, as with execvp.
  if (!searchPath || program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // "<=" lets an empty last piece count: "/bin:" tries "/bin/NAME" and then "./NAME", because an
  // empty piece means the current folder.
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    std::string candidate = folders.substr(start, end - start);
    candidate = (candidate.empty() ? std::string(".") : candidate) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// fork and exec, for what posix_spawn cannot set up: a signal when the
// parent thread ends. The child only makes async-signal-safe calls.
std::optional<pid_t> forkAndExec(const std::string& program, const SpawnOptions& options,
                                 char* const* argv, char* const* envp) {
  const pid_t parent = getpid();
  int nullFd = -1;
  if (options.stdinFromNull || options.quietOutput) {
    // Opened before the fork so that a failure can still be returned to the caller. The descriptor
    // itself closes at exec, while its dup2 copies stay open.
    nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    if (nullFd >= 0) close(nullFd);
    return std::nullopt;
  }
  if (pid == 0) {
    // If the parent ended before prctl took effect, the signal would never come. getppid then no
    // longer gives the pid noted before the fork, and the child quits.
    if (prctl(PR_SET_PDEATHSIG, options.parentDeathSignal) != 0 || getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // Ignored signals stay ignored across execve, so they are reset here. This comes before the
    // mask is cleared, so that a signal held back until then meets the default action and not a
    // handler copied from the parent.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
      _exit(127);
    }
    if (options.stdinFromNull) dup2(nullFd, STDIN_FILENO);
    if (options.quietOutput) {
      dup2(nullFd, STDOUT_FILENO);
      dup2(nullFd, STDERR_FILENO);
    }
    // Comes after quietOutput so that a capture pipe replaces /dev/null while standard error stays
    // quiet.
    if (options.stdoutFd >= 0) dup2(options.stdoutFd, STDOUT_FILENO);
    // Moved out of the way first, so one mapping never overwrites another's source.
    int moved[16];
    const std::size_t count = std::min<std::size_t>(options.passFds.size(), 16);
    // With {5, 6} and {6, 5}, a direct dup2 of 5 onto 6 would lose the old 6. Copies numbered 100
    // or higher keep both sources, and they close at exec.
    for (std::size_t i = 0; i < count; ++i) moved[i] = fcntl(options.passFds[i].first, F_DUPFD_CLOEXEC, 100);
    for (std::size_t i = 0; i < count; ++i) {
      if (moved[i] < 0 || dup2(moved[i], options.passFds[i].second) < 0) _exit(127);
    }
    execve(program.c_str(), argv, envp);
    // The caller already has a pid by now, so a failed exec shows only as exit code 127. _exit
    // skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  if (nullFd >= 0) close(nullFd);
  return pid;
}

// The result points into texts, which must stay alive and unchanged until the child has been
// started. The closing null is how exec finds the end.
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

  // The child sees the program name as the caller gave it, even when program was made absolute
  // above.
  std::vector<std::string> argv{options.program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env = childEnvironment(options.showValue, options.environment);
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envPointers = pointers(env);
  if (options.parentDeathSignal != 0) {
    // Searched before the fork, because getenv and string building are not async-signal-safe. It
    // also lets a program that is not found be reported as no value.
    const std::string resolved = resolveProgram(program, options.searchPath);
    if (resolved.empty()) return std::nullopt;
    return forkAndExec(resolved, options, argvPointers.data(), envPointers.data());
  }

  // File actions run in the child in the order they are added, so the order of the blocks below
  // matters.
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
  if (options.quietOutput) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (options.stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, STDOUT_FILENO);
  }
  for (const auto& [from, to] : options.passFds) {
    posix_spawn_file_actions_adddup2(&actions, from, to);
  }

  pid_t pid = 0;
  const int error = options.searchPath
                        ? posix_spawnp(&pid, program.c_str(), &actions, &attributes,
                                       argvPointers.data(), envPointers.data())
                        : posix_spawn(&pid, program.c_str(), &actions, &attributes,
                                      argvPointers.data(), envPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number and does not report through errno.
  if (error != 0) return std::nullopt;
  return pid;
}

std::optional<int> waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // Any other error, such as ECHILD for a child that was already reaped, means the status cannot
    // be had.
    if (errno != EINTR) return std::nullopt;
  }
  // A child ended by a signal has no exit code.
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
  // Our copy of the write end must go before reading starts, or read would never see the end of
  // the output.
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
    // The end comes when the last holder of the write end closes it, which can be a process the
    // child started and not the child itself.
    if (got <= 0) break;
    // Keep reading past the limit so the child never blocks on a full pipe.
    const std::size_t room = maxBytes - std::min(maxBytes, result.output.size());
    // With maxBytes 4096 and 4000 bytes held, a read of 500 adds 96; after that room is 0 and
    // further output is thrown away.
    result.output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
  close(pipeFds[0]);
  // Waiting only after the output has ended avoids a deadlock with a child that is blocked on a
  // full pipe.
  const std::optional<int> code = waitForExit(*pid);
  if (!code) return std::nullopt;
  // A nonzero code still counts as a result, so callers must check exitCode themselves.
  result.exitCode = *code;
  return result;
}

}  // namespace platform::detail
