#pragma once
// Where this process's resident memory goes at its peak: a thread reads the
// resident size once a second and, at each new high, how much of the named
// regions (the bench registers them: rings, canvases, frame slots) is
// resident (mincore) and what smaps says of the mapped files and of the
// anonymous rest.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace bench {

struct MemoryRegion {
  const void* start = nullptr;
  size_t bytes = 0;
};

// The resident bytes of [START, START + BYTES), whole pages.
inline size_t residentBytes(const MemoryRegion& region) {
  if (region.start == nullptr || region.bytes == 0) return 0;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(region.start) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(region.start) + region.bytes;
  const size_t pages = (end - first + page - 1) / page;
  std::vector<unsigned char> flags(pages);
  if (mincore(reinterpret_cast<void*>(first), pages * page, flags.data()) != 0) return 0;
  size_t resident = 0;
  for (const unsigned char flag : flags) resident += (flag & 1) ? page : 0;
  return resident;
}

struct MemorySnapshot {
  long residentKiB = 0;
  long anonymousKiB = 0;
  std::map<std::string, long> namedKiB;                 // the registered regions
  std::map<std::string, long> fileKiB;                  // mapped files, by name
  std::vector<std::pair<long, long>> largestAnonymous;  // (resident KiB, size KiB)
  // malloc's own account: bytes in use in its heaps, free bytes it keeps
  // there, and bytes in blocks of their own mapping.
  size_t heapInUse = 0, heapFree = 0, heapMapped = 0;
};

inline long residentKiBNow() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A group name for a mapped file: its base name without the version.
inline std::string fileGroup(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  const auto so = name.find(".so");
  if (so != std::string::npos) name = name.substr(0, so);
  return name;
}

inline void readSmaps(MemorySnapshot& snapshot) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line, owner;
  long sizeKiB = 0;
  bool anonymous = false;
  while (std::getline(smaps, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first.back() != ':') {  // a mapping's own line: range perms offset device inode path
      std::string perms, offset, device, inode;
      fields >> perms >> offset >> device >> inode;
      owner.clear();
      std::getline(fields >> std::ws, owner);
      anonymous = owner.empty() || owner[0] == '[';
      continue;
    }
    if (line.rfind("Size:", 0) == 0) sizeKiB = std::atol(line.c_str() + 5);
    if (line.rfind("Rss:", 0) != 0) continue;
    const long rss = std::atol(line.c_str() + 4);
    if (anonymous) {
      snapshot.anonymousKiB += rss;
      snapshot.largestAnonymous.emplace_back(rss, sizeKiB);
    } else {
      snapshot.fileKiB[fileGroup(owner)] += rss;
    }
  }
  std::sort(snapshot.largestAnonymous.rbegin(), snapshot.largestAnonymous.rend());
  if (snapshot.largestAnonymous.size() > 12) snapshot.largestAnonymous.resize(12);
}

class PeakMemoryWatch {
 public:
  using Regions = std::function<std::vector<std::pair<std::string, MemoryRegion>>()>;
  explicit PeakMemoryWatch(Regions regions) : regions_(std::move(regions)) {
    thread_ = std::thread([this] { watch(); });
  }
  ~PeakMemoryWatch() { stop(); }
  PeakMemoryWatch(const PeakMemoryWatch&) = delete;
  PeakMemoryWatch& operator=(const PeakMemoryWatch&) = delete;

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  MemorySnapshot peak() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      const long now = residentKiBNow();
      MemorySnapshot snapshot;
      // A new high by more than a MiB is looked at closely.
      const bool higher = now > peakSeen_ + 1024;
      if (higher) {
        snapshot.residentKiB = now;
        for (const auto& [name, region] : regions_())
          snapshot.namedKiB[name] += static_cast<long>(residentBytes(region) / 1024);
        readSmaps(snapshot);
        const struct mallinfo2 heap = mallinfo2();
        snapshot.heapInUse = heap.uordblks;
        snapshot.heapFree = heap.fordblks;
        snapshot.heapMapped = heap.hblkhd;
      }
      lock.lock();
      if (higher) {
        peakSeen_ = now;
        peak_ = std::move(snapshot);
      }
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; });
    }
  }

  Regions regions_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  long peakSeen_ = 0;
  MemorySnapshot peak_;
  std::thread thread_;
};

inline void printMemorySnapshot(const MemorySnapshot& snapshot) {
  std::printf("where the resident memory was at its highest (%.1f MiB):\n",
              static_cast<double>(snapshot.residentKiB) / 1024.0);
  long named = 0;
  for (const auto& [name, kib] : snapshot.namedKiB) {
    named += kib;
    std::printf("  %-44s %7.1f MiB\n", name.c_str(), static_cast<double>(kib) / 1024.0);
  }
  std::printf("  %-44s %7.1f MiB\n", "other anonymous memory (heaps, stacks, ...)",
              static_cast<double>(snapshot.anonymousKiB - named) / 1024.0);
  std::printf("  %-44s %.1f in use, %.1f free in its heaps, %.1f in blocks mapped alone (MiB)\n",
              "of which malloc:", static_cast<double>(snapshot.heapInUse) / 1048576.0,
              static_cast<double>(snapshot.heapFree) / 1048576.0,
              static_cast<double>(snapshot.heapMapped) / 1048576.0);
  std::vector<std::pair<long, std::string>> files;
  long fileTotal = 0;
  for (const auto& [name, kib] : snapshot.fileKiB) {
    files.emplace_back(kib, name);
    fileTotal += kib;
  }
  std::sort(files.rbegin(), files.rend());
  std::printf("  %-44s %7.1f MiB, the largest:", "mapped files (code, data)",
              static_cast<double>(fileTotal) / 1024.0);
  for (size_t i = 0; i < files.size() && i < 6; ++i)
    std::printf(" %s %.1f", files[i].second.c_str(), static_cast<double>(files[i].first) / 1024.0);
  std::printf("\n  largest anonymous mappings (resident/size MiB):");
  for (const auto& [rss, size] : snapshot.largestAnonymous)
    std::printf(" %.1f/%.1f", static_cast<double>(rss) / 1024.0,
                static_cast<double>(size) / 1024.0);
  std::printf("\n");
}

}  // namespace bench
