#pragma once
// A bench that talks to renderers runs inside a network namespace of its
// own: started outside one, it runs itself again inside the one
// tests/run_in_namespace.sh makes and removes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

// Replaces the process with PROGRAM run again in a namespace; INSIDEVARIABLE
// marks the second run, so a namespace that does not work is said once
// instead of looping. Returns only on failure.
inline int runInOwnNamespace(const char* program, const char* insideVariable, int argc,
                             char** argv) {
  if (std::getenv(insideVariable)) {
    std::fprintf(stderr, "%s: the namespace it was started in is not usable\n", program);
    return 1;
  }
  setenv(insideVariable, "1", 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string script = std::string(MORVEXT_SOURCE_DIR) + "/tests/run_in_namespace.sh";
  std::vector<char*> args = {const_cast<char*>("sh"), const_cast<char*>(script.c_str()),
                             const_cast<char*>(self.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("sh", args.data());
  std::perror((std::string(program) + ": sh").c_str());
  return 1;
}

}  // namespace bench
