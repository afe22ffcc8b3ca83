#include "platform/sleep_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {

SleepInhibitor::SleepInhibitor(TakeLock take, Report report)
    : take_(std::move(take)), report_(std::move(report)), thread_([this] { run(); }) {}

SleepInhibitor::~SleepInhibitor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  if (lock_ >= 0) close(lock_);
}

void SleepInhibitor::setPlaying(int holder, bool playing) {
  {
    std::lock_guard lock(mutex_);
    if (playing) {
      holders_.insert(holder);
    } else {
      holders_.erase(holder);
    }
    const bool wanted = !holders_.empty();
    if (wanted == wanted_) return;
    wanted_ = wanted;
    if (wanted) ++playStarts_;
    ++requests_;
  }
  changed_.notify_all();
}

bool SleepInhibitor::settledLockHeld() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_ == requests_; });
  return lock_ >= 0;
}

void SleepInhibitor::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || done_ != requests_; });
    if (stopping_) return;
    const unsigned request = requests_;
    if (wanted_ && lock_ < 0 && triedStart_ != playStarts_) {
      triedStart_ = playStarts_;
      lock.unlock();
      std::string why;
      const int taken = take_(&why);
      if (taken < 0 && report_) report_("cannot keep the machine awake while a TV plays: " + why);
      lock.lock();
      lock_ = taken;
      continue;  // what the holders want may have changed meanwhile
    }
    if (!wanted_ && lock_ >= 0) {
      close(lock_);
      lock_ = -1;
    }
    done_ = request;
    changed_.notify_all();
  }
}

namespace {

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

}  // namespace

int takeLogindSleepLock(std::string* why) {
  sd_bus* opened = nullptr;
  if (const int error = sd_bus_open_system(&opened); error < 0) {
    *why = std::string("no system bus: ") + std::strerror(-error);
    return -1;
  }
  std::unique_ptr<sd_bus, BusDeleter> bus(opened);
  for (const char* what : {"sleep:idle:handle-lid-switch", "sleep:idle", "idle"}) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int result = sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "Inhibit", &error, &reply,
                                    "ssss", what, "Morvext", "A TV is playing", "block");
    int lock = -1;
    if (result >= 0) {
      int passed = -1;
      // The descriptor belongs to the reply: ours is a copy.
      result = sd_bus_message_read(reply, "h", &passed);
      if (result >= 0) lock = fcntl(passed, F_DUPFD_CLOEXEC, 3);
      if (lock < 0) *why = std::string("logind's answer held no lock: ") + std::strerror(errno);
    } else {
      *why = error.message ? error.message : std::strerror(-result);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (lock >= 0) return lock;
  }
  return -1;
}

namespace {

std::atomic<SleepInhibitor*> programInhibitor{nullptr};

}  // namespace

void startSleepInhibitor(SleepInhibitor::Report report) {
  // Lives as long as the process: the program leaves without destructors.
  static SleepInhibitor inhibitor(takeLogindSleepLock, std::move(report));
  programInhibitor = &inhibitor;
}

void keepAwakeWhilePlaying(int holder, bool playing) {
  if (SleepInhibitor* inhibitor = programInhibitor.load()) inhibitor->setPlaying(holder, playing);
}

}  // namespace platform
