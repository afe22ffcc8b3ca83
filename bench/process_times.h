#pragma once
// CPU time and peak memory of processes and of the processes they started,
// read from /proc, for the benchmarks that run whole programs.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

struct ProcessTimes {
  double cpuSeconds = 0;  // user and system, all threads
  long peakKiB = 0;       // peak resident memory
};

inline ProcessTimes timesOf(int pid) {
  ProcessTimes times;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return times;
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
  if (f.size() > 13) {
    times.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) times.peakKiB = std::stol(line.substr(6));
  }
  return times;
}

inline std::string nameOf(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Every process below ROOT (children, their children, ...).
inline std::vector<int> descendantsOf(int root) {
  std::map<int, int> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto close = text.rfind(')');
    int parent = 0;
    char state = 0;
    if (close != std::string::npos &&
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2) {
      parents[std::stoi(name)] = parent;
    }
  }
  std::vector<int> found;
  std::set<int> frontier{root};
  while (!frontier.empty()) {
    std::set<int> next;
    for (const auto& [pid, parent] : parents) {
      if (frontier.count(parent)) {
        found.push_back(pid);
        next.insert(pid);
      }
    }
    frontier = next;
  }
  return found;
}

// CPU seconds and summed peak memory per group of processes.
struct Group {
  double cpu = 0;
  long peakKiB = 0;
};
using Groups = std::map<std::string, Group>;

// The off-screen browser BROWSER (the capture program), its Xvfb and its
// chromium processes.
inline void addBrowserGroups(int browser, Groups& groups) {
  const ProcessTimes own = timesOf(browser);
  groups["capture program (chromium/chrome)"] = {own.cpuSeconds, own.peakKiB};
  for (const int pid : descendantsOf(browser)) {
    const ProcessTimes times = timesOf(pid);
    Group& group = groups[nameOf(pid) == "Xvfb" ? "Xvfb" : "chromium (all its processes)"];
    group.cpu += times.cpuSeconds;
    group.peakKiB += times.peakKiB;
  }
}

// What kind of chromium process PID is: its --type (with a utility's
// sub-type), "browser" for the one without.
inline std::string chromiumKind(int pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(file)), {});
  // chromium rewrites its command line into one string, spaces between.
  std::replace(text.begin(), text.end(), '\0', ' ');
  std::string type = "browser", subType;
  std::istringstream args(text);
  std::string arg;
  while (args >> arg) {
    if (arg.rfind("--type=", 0) == 0) type = arg.substr(7);
    if (arg.rfind("--utility-sub-type=", 0) == 0) subType = arg.substr(19);
  }
  if (!subType.empty()) type += " " + subType.substr(0, subType.find('.'));
  return type;
}

// The proportional share of resident memory of PID now (shared pages split
// between the processes that map them), in KiB.
inline long proportionalKiB(int pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::stol(line.substr(4));
  }
  return 0;
}

// The chromium processes below BROWSER (the capture program) by kind: how
// many, their summed peak resident memory (which counts chromium's shared
// code once per process) and their proportional share now.
inline void printChromiumMemory(int browser) {
  struct Kind {
    int count = 0;
    long peakKiB = 0;
    long proportionalKiB = 0;
  };
  std::map<std::string, Kind> kinds;
  Kind total;
  for (const int pid : descendantsOf(browser)) {
    const std::string name = nameOf(pid);
    if (name == "Xvfb") continue;
    Kind& kind = kinds[chromiumKind(pid)];
    const long peak = timesOf(pid).peakKiB;
    const long share = proportionalKiB(pid);
    ++kind.count;
    kind.peakKiB += peak;
    kind.proportionalKiB += share;
    ++total.count;
    total.peakKiB += peak;
    total.proportionalKiB += share;
  }
  std::printf("  chromium's processes: peak resident memory summed, proportional share now\n");
  for (const auto& [name, kind] : kinds) {
    std::printf("    %-34s %2d  %5ld MiB  %5ld MiB\n", name.c_str(), kind.count,
                kind.peakKiB / 1024, kind.proportionalKiB / 1024);
  }
  std::printf("    %-34s %2d  %5ld MiB  %5ld MiB\n", "all", total.count, total.peakKiB / 1024,
              total.proportionalKiB / 1024);
}

// Each group's share of one core between two readings SECONDS apart, its
// peak memory, and their sum.
inline void printGroups(const Groups& before, const Groups& after, double seconds) {
  double total = 0;
  for (const auto& [name, group] : after) {
    const auto earlier = before.find(name);
    const double cpu = group.cpu - (earlier != before.end() ? earlier->second.cpu : 0);
    total += cpu;
    std::printf("  %-36s %5.1f %% of one core, peak memory %ld MiB\n", name.c_str(),
                100.0 * cpu / seconds, group.peakKiB / 1024);
  }
  std::printf("  %-36s %5.1f %% of one core\n", "together", 100.0 * total / seconds);
}

}  // namespace bench
