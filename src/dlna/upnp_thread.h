#pragma once
#include <functional>
#include <mutex>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

// The thread the UPnP stack lives on: a GLib main loop with a main context
// of its own. Every GObject of the stack is made, used and released there.
class UpnpThread {
 public:
  UpnpThread() = default;
  ~UpnpThread();
  UpnpThread(const UpnpThread&) = delete;
  UpnpThread& operator=(const UpnpThread&) = delete;

  // Starts the thread and runs SETUP on it; returns SETUP's result. When it
  // is false the thread ends again.
  bool start(const std::function<bool()>& setUp);
  // Runs TEARDOWN on the thread, then ends its loop and joins it.
  void stop(const std::function<void()>& tearDown);
  bool running() const;

  // Runs WORK on the thread and waits until it has run; at once when called
  // on the thread itself. False (WORK not run) when the thread is not running.
  bool run(const std::function<void()>& work);
  // Queues WORK for the thread without waiting; false when it is not running.
  bool post(std::function<void()> work);
  // Whether the caller is the thread itself.
  bool onThread() const;

 private:
  // The running context with a reference the caller releases, or null.
  GMainContext* referencedContext() const;
  void publishContext(GMainContext* value);

  std::mutex threadMutex_;  // guards starting and stopping
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  mutable std::mutex contextMutex_;  // guards the context pointer against a stop
  GMainContext* context_ = nullptr;
};
