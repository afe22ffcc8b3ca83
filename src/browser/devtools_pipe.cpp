/*
 * Sends DevTools commands from the callers' threads and reads answers and events on one reader
 * thread. A call leaves an empty slot in answers_ under its id and sleeps on answered_ until
 * handle() fills the slot or the pipe closes. mutex_ guards the slots, the ids and open_, while
 * writeMutex_ guards the write end, so a slow write does not hold up the reader.
 */
#include "browser/devtools_pipe.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// A message longer than this is not a DevTools answer we asked for.
constexpr std::size_t kMaxMessageBytes = 64 * 1024 * 1024;

}  // namespace

DevToolsPipe::DevToolsPipe(int writeFd, int readFd, EventHandler onEvent)
    : writeFd_(writeFd), readFd_(readFd), stopFd_(eventfd(0, EFD_CLOEXEC)),
      onEvent_(std::move(onEvent)) {
  // Started last, once the members it uses are ready; events may reach the handler before the
  // constructor returns.
  reader_ = std::thread([this] { readLoop(); });
}

DevToolsPipe::~DevToolsPipe() {
  {
    std::lock_guard lock(writeMutex_);
    if (writeFd_ >= 0) close(writeFd_);
    writeFd_ = -1;
  }
  const uint64_t one = 1;
  // The reader sleeps in poll without a timeout, so this wakes it even if the browser keeps its
  // end open.
  [[maybe_unused]] const ssize_t ignored = ::write(stopFd_, &one, sizeof one);
  {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  answered_.notify_all();
  // Joined before its descriptors are closed, as the reader still polls them; the event handler
  // must therefore not destroy this object.
  if (reader_.joinable()) reader_.join();
  close(readFd_);
  close(stopFd_);
}

int64_t DevToolsPipe::write(const std::string& method, const Json& params,
                            const std::string& sessionId) {
  int64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (!open_) return 0;
    id = nextId_++;
  }
  Json message = {{"id", id}, {"method", method}, {"params", params}};
  if (!sessionId.empty()) message["sessionId"] = sessionId;
  // dump() escapes control characters, so the only NUL byte is the one that ends the message.
  std::string text = message.dump();
  text.push_back('\0');
  // Held over the whole loop, so partial writes of two messages cannot mix.
  std::lock_guard lock(writeMutex_);
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0 && writeFd_ >= 0) {
    const ssize_t wrote = ::write(writeFd_, at, left);
    if (wrote < 0 && errno == EINTR) continue;
    // Ids start at 1, which leaves 0 free to mean failure.
    if (wrote <= 0) return 0;
    at += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  return left == 0 ? id : 0;
}

bool DevToolsPipe::post(const std::string& method, const Json& params,
                        const std::string& sessionId) {
  return write(method, params, sessionId) != 0;
}

std::optional<DevToolsPipe::Json> DevToolsPipe::call(const std::string& method, const Json& params,
                                                     const std::string& sessionId, int timeoutMs,
                                                     const std::atomic<bool>* abandon) {
  std::unique_lock lock(mutex_);
  if (!open_) return std::nullopt;
  // Registered before the command goes out, so an early answer is kept.
  const int64_t id = nextId_;
  answers_[id];
  lock.unlock();
  const int64_t sent = write(method, params, sessionId);
  lock.lock();
  if (sent != id) {
    answers_.erase(id);
    return std::nullopt;
  }
  answered_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return !open_ || answers_[id].has_value() || (abandon && abandon->load());
  });
  std::optional<Json> answer = std::move(answers_[id]);
  // An answer that comes after a timeout finds no slot and is dropped by handle().
  answers_.erase(id);
  if (!answer || answer->contains("error")) return std::nullopt;
  return answer->value("result", Json::object());
}

void DevToolsPipe::wakeWaiters() {
  // The lock keeps the wake-up from falling between a waiter's check and its sleep; the abandon
  // flag must be set first.
  std::lock_guard lock(mutex_);
  answered_.notify_all();
}

bool DevToolsPipe::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

void DevToolsPipe::readLoop() {
  std::string pending;
  char buffer[65536];
  pollfd watched[2] = {{readFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents) break;
    const ssize_t got = read(readFd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    // One read may end mid-message: after "A NUL B", A is handled and B waits for more bytes.
    while ((end = pending.find('\0')) != std::string::npos) {
      handle(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    if (pending.size() > kMaxMessageBytes) break;
  }
  {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  answered_.notify_all();
}

void DevToolsPipe::handle(const std::string& text) {
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return;
  if (message.contains("id") && message["id"].is_number_integer()) {
    const int64_t id = message["id"].get<int64_t>();
    std::lock_guard lock(mutex_);
    const auto waiting = answers_.find(id);
    // Answers to post() have no slot and are ignored.
    if (waiting != answers_.end()) {
      waiting->second = message;
      answered_.notify_all();
    }
    return;
  }
  if (!message.contains("method") || !message["method"].is_string() || !onEvent_) return;
  // Moved out, not copied: a trace's events come in messages of megabytes.
  Json params = Json::object();
  if (const auto found = message.find("params"); found != message.end()) {
    params = std::move(*found);
  }
  // Runs without mutex_ held, so the handler may post; a call() from it would wait out its
  // timeout, since this thread reads the answers.
  onEvent_(message["method"].get<std::string>(), params,
           message.value("sessionId", std::string()));
}
