#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

// Keeping the machine awake while a TV plays (library
// morvext_platform_service): logind's sleep inhibitor is held while at
// least one holder plays and let go when the last one stops.
namespace platform {

class SleepInhibitor {
 public:
  // Takes the lock from the system: a descriptor that holds it while open,
  // or -1 with the reason in *WHY.
  using TakeLock = std::function<int(std::string* why)>;
  using Report = std::function<void(const std::string& line)>;

  // The lock is taken and let go on a thread of the inhibitor's own, so no
  // caller waits for the system bus. REPORT gets a line when taking failed.
  SleepInhibitor(TakeLock take, Report report);
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // HOLDER (a TV's output, say) plays or stops; idempotent per holder. A
  // failed take is tried again when the holders go from none to one.
  void setPlaying(int holder, bool playing);
  // Waits until the thread has done what the holders ask for; then whether
  // the lock is held.
  bool settledLockHeld();

 private:
  void run();

  TakeLock take_;
  Report report_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> holders_;
  bool wanted_ = false;
  // Times the holders went from none to one, and the last of those the
  // thread took the lock for (a refused take is not tried again before the
  // next one).
  unsigned playStarts_ = 0;
  unsigned triedStart_ = 0;
  unsigned requests_ = 0;
  unsigned done_ = 0;
  int lock_ = -1;
  bool stopping_ = false;
  std::thread thread_;
};

// logind's "sleep:idle:handle-lid-switch" block lock, or the most of it the
// system allows ("sleep:idle", then "idle"): the desktop's idle suspend and
// the lid then leave the machine running.
int takeLogindSleepLock(std::string* why);

// The program's inhibitor: until startSleepInhibitor (Morvext calls it once
// at start) keepAwakeWhilePlaying does nothing, so tests and other programs
// never touch the system bus.
void startSleepInhibitor(SleepInhibitor::Report report);
void keepAwakeWhilePlaying(int holder, bool playing);

}  // namespace platform
