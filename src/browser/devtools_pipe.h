#pragma once
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The browser's DevTools protocol over the pipe pair of
// --remote-debugging-pipe: JSON messages ending in a NUL byte, commands
// answered by id, events delivered to a handler on the reader thread.
class DevToolsPipe {
 public:
  using Json = nlohmann::json;
  // method, params, sessionId ("" for the browser itself)
  using EventHandler = std::function<void(const std::string&, const Json&, const std::string&)>;

  // writeFd: the browser reads commands from it; readFd: it writes to it.
  DevToolsPipe(int writeFd, int readFd, EventHandler onEvent);
  ~DevToolsPipe();  // closes both ends and joins the reader
  DevToolsPipe(const DevToolsPipe&) = delete;
  DevToolsPipe& operator=(const DevToolsPipe&) = delete;

  // Sends a command and does not wait; false when the pipe is closed.
  bool post(const std::string& method, const Json& params, const std::string& sessionId = "");
  // Sends a command and waits for its result; no value on an error answer,
  // a closed pipe, after timeoutMs, or once *abandon is set and
  // wakeWaiters() was called.
  std::optional<Json> call(const std::string& method, const Json& params,
                           const std::string& sessionId = "", int timeoutMs = 5000,
                           const std::atomic<bool>* abandon = nullptr);
  // Has every waiting call look at its abandon flag.
  void wakeWaiters();
  // False once the browser closed its end.
  bool open() const;

 private:
  int64_t write(const std::string& method, const Json& params, const std::string& sessionId);
  void readLoop();
  void handle(const std::string& text);

  int writeFd_;
  int readFd_;
  int stopFd_;
  EventHandler onEvent_;
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  std::map<int64_t, std::optional<Json>> answers_;  // waited-for ids
  int64_t nextId_ = 1;
  bool open_ = true;
  std::mutex writeMutex_;
  std::thread reader_;
};
