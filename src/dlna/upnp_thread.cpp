/*
 * Runs a GLib main loop on its own thread and passes work to it from other threads. start()
 * publishes the context once the set-up has succeeded and stop() withdraws it; run(), post() and
 * running() go by that published pointer.
 */
#include "dlna/upnp_thread.h"

#include <glib.h>

#include <future>
#include <memory>

namespace {

gboolean runWork(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

// GLib calls this whether the work ran or was dropped with the context.
void deleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

UpnpThread::~UpnpThread() { stop([] {}); }

GMainContext* UpnpThread::referencedContext() const {
  // The reference is taken under the lock, so a stop on another thread cannot free the context
  // while the caller uses it.
  std::lock_guard lock(contextMutex_);
  return context_ ? g_main_context_ref(context_) : nullptr;
}

void UpnpThread::publishContext(GMainContext* value) {
  std::lock_guard lock(contextMutex_);
  context_ = value;
}

bool UpnpThread::start(const std::function<bool()>& setUp) {
  std::lock_guard guard(threadMutex_);
  if (running() || thread_.joinable()) return false;
  GMainContext* newContext = g_main_context_new();
  GMainLoop* newLoop = g_main_loop_new(newContext, FALSE);
  std::promise<bool> started;
  auto startedResult = started.get_future();
  thread_ = std::thread([&, newContext, newLoop] {
    // Makes this context the default for sources that the stack and its timers create on this
    // thread.
    g_main_context_push_thread_default(newContext);
    const bool ok = setUp();
    // Published before start() is released, so work can be posted as soon as start() returns;
    // during the set-up itself run() and post() still refuse.
    if (ok) publishContext(newContext);
    started.set_value(ok);
    if (ok) g_main_loop_run(newLoop);
    g_main_context_pop_thread_default(newContext);
  });
  const bool ok = startedResult.get();
  if (!ok) {
    thread_.join();
    g_main_loop_unref(newLoop);
    g_main_context_unref(newContext);
    return false;
  }
  loop_ = newLoop;
  return true;
}

// Call it from another thread, since it joins this one. The teardown must not call start() or
// stop(), because threadMutex_ is held.
void UpnpThread::stop(const std::function<void()>& tearDown) {
  std::lock_guard guard(threadMutex_);
  GMainContext* current = referencedContext();
  if (!current) return;
  run([&] {
    tearDown();
    // Let the stack finish what the teardown queued (byebye messages,
    // closing connections) before the loop ends.
    for (int round = 0; round < 50 && g_main_context_pending(current); ++round) {
      g_main_context_iteration(current, FALSE);
    }
    publishContext(nullptr);
    g_main_loop_quit(loop_);
  });
  thread_.join();
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  g_main_context_unref(current);  // ours
  g_main_context_unref(current);  // the one made at start
}

bool UpnpThread::running() const {
  std::lock_guard lock(contextMutex_);
  return context_ != nullptr;
}

bool UpnpThread::onThread() const {
  GMainContext* current = referencedContext();
  if (!current) return false;
  const bool owner = g_main_context_is_owner(current);
  g_main_context_unref(current);
  return owner;
}

bool UpnpThread::run(const std::function<void()>& work) {
  GMainContext* current = referencedContext();
  if (!current) return false;
  const bool owner = g_main_context_is_owner(current);
  g_main_context_unref(current);
  // Waiting here would block the very loop that has to run the work.
  if (owner) {
    work();
    return true;
  }
  // Shared with the queued work, so that work dropped by a stop breaks the
  // promise and the wait ends.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  if (!post([&work, done] {
        work();
        done->set_value();
      })) {
    return false;
  }
  // Leaves the queued work as the promise's only holder; with a copy kept here, dropped work would
  // leave the wait below hanging.
  done.reset();
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

bool UpnpThread::post(std::function<void()> work) {
  GMainContext* current = referencedContext();
  if (!current) return false;
  // Called on the UPnP thread itself, this runs the work at once instead of queuing it.
  g_main_context_invoke_full(current, G_PRIORITY_DEFAULT, runWork,
                             new std::function<void()>(std::move(work)), deleteWork);
  g_main_context_unref(current);
  return true;
}
