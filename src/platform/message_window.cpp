#include "platform/message_window.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/main_loop.h"
#include "platform/main_loop_internal.h"
#include "platform/paths.h"
#include "platform/shared_bytes.h"
#include "platform/unique_fd.h"
#include "platform/window_registry.h"
#include "platform/window_wire.h"

namespace platform {
namespace {

using detail::Deadline;
using detail::WireKind;
using detail::WireRequest;

// Class names and titles are short texts; this bounds the info file.
constexpr std::size_t kMaxNameBytes = 1024;

// A point in time rather than a duration: the reads and writes given the same deadline share one
// budget instead of getting the full timeout each.
Deadline exchangeDeadline() { return std::chrono::steady_clock::now() + detail::kExchangeTimeout; }

using Fd = UniqueFd;

// False when the path and its terminating zero do not fit. Linux has 108 bytes in sun_path, so a
// path of 107 bytes passes and one of 108 is refused.
bool socketAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// Shared between the window object, its listener thread and deliveries
// queued for the main loop, which may outlive the window.
struct WindowCore {
  WindowHandle handle = 0;
  std::string className;
  std::string title;
  MessageWindow::Handler handler;
  Dispatch dispatch = Dispatch::MainLoop;
  std::recursive_mutex callMutex;  // recursive: a handler may send to its own window
  bool closed = false;
  // Open connections: read on threads of their own, or waiting in the main
  // loop's queue; shut down when the window goes, so their senders learn it
  // at once. Each connection has its thread until its request is read (and,
  // with a listener dispatch, answered), so a sender that sends nothing
  // delays no other sender.
  std::mutex pendingMutex;
  std::condition_variable connectionEnded;
  std::set<int> pending;
  int readers = 0;  // connection threads that have not ended
  bool stopping = false;
  // The bytes of the last large copy-data message, kept for the next one:
  // a window that receives pictures gets one of the same size each time,
  // which then needs no new memory and no clearing.
  std::mutex spareMutex;
  std::vector<uint8_t> spare;

  // The result may still hold bytes of an earlier message, so the caller must overwrite all of it.
  // A request of 65536 bytes takes the spare, and if that has the same size, resize does nothing;
  // one of 65535 bytes gets a new vector and leaves the spare for a larger message.
  std::vector<uint8_t> takeBuffer(std::size_t size) {
    std::vector<uint8_t> bytes;
    if (size >= kSpareMinBytes) {
      std::lock_guard lock(spareMutex);
      bytes.swap(spare);
    }
    bytes.resize(size);
    return bytes;
  }
  // Small buffers are ignored, so a short message between two pictures does not push out the large
  // spare.
  void keepBuffer(std::vector<uint8_t>&& bytes) {
    if (bytes.size() < kSpareMinBytes) return;
    std::lock_guard lock(spareMutex);
    spare = std::move(bytes);
  }
  static constexpr std::size_t kSpareMinBytes = 64 * 1024;

  void addPending(int fd) {
    std::lock_guard lock(pendingMutex);
    pending.insert(fd);
  }
  // False when the window dropped the connection meanwhile.
  bool takePending(int fd) {
    std::lock_guard lock(pendingMutex);
    return pending.erase(fd) > 0;
  }
  void dropPending() {
    std::lock_guard lock(pendingMutex);
    for (const int fd : pending) shutdown(fd, SHUT_RDWR);
    pending.clear();
    stopping = true;
    connectionEnded.notify_all();
  }
  // Waits until fewer than the most connection threads run; false once the
  // window goes.
  bool waitForReaderRoom() {
    std::unique_lock lock(pendingMutex);
    connectionEnded.wait(lock, [this] { return stopping || readers < kMaxReaders; });
    if (stopping) return false;
    ++readers;
    return true;
  }
  void readerEnded() {
    std::lock_guard lock(pendingMutex);
    --readers;
    connectionEnded.notify_all();
  }
  static constexpr int kMaxReaders = 64;

  // No value when the window is gone or the handler failed.
  std::optional<LResult> deliver(const IncomingMessage& message) {
    std::lock_guard lock(callMutex);
    if (closed || !handler) return std::nullopt;
    // A send from inside the handler to this window runs the handler here.
    const WindowCore* outer = deliveringOnThisThread;
    deliveringOnThisThread = this;
    struct Restore {
      const WindowCore* outer;
      ~Restore() { deliveringOnThisThread = outer; }
    } restore{outer};
    try {
      return handler(message);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "morvext: window \"%s\" failed on message %u: %s\n", className.c_str(),
                   message.message, error.what());
    } catch (...) {
      std::fprintf(stderr, "morvext: window \"%s\" failed on message %u\n", className.c_str(),
                   message.message);
    }
    return std::nullopt;
  }

  static thread_local const WindowCore* deliveringOnThisThread;
};

thread_local const WindowCore* WindowCore::deliveringOnThisThread = nullptr;

namespace {

std::mutex localWindowsMutex;
// This process's own windows, for the direct call in exchange. The weak pointers keep no core
// alive; localWindow turns one into an owner for the length of a send.
std::map<WindowHandle, std::weak_ptr<WindowCore>> localWindows;

std::shared_ptr<WindowCore> localWindow(WindowHandle handle) {
  std::lock_guard lock(localWindowsMutex);
  const auto found = localWindows.find(handle);
  return found == localWindows.end() ? nullptr : found->second.lock();
}

// Takes a new deadline, since the handler may have used up the time of the one the request was
// read with. A missing result goes out as a cleared flag with value 0, so the sender can tell it
// from a handler that returned 0.
void sendReply(int fd, const std::optional<LResult>& result) {
  uint8_t reply[detail::kReplyBytes];
  detail::encodeReply(result.has_value(), result.value_or(0), reply);
  detail::writeAll(fd, reply, sizeof reply, exchangeDeadline());
}

// The sender gave up (its send timed out) and closed the connection.
bool senderGone(int fd) {
  // The zero timeout makes this a look, not a wait. POLLRDHUP also fires when the peer closes only
  // its writing side, so a sender must keep both directions open until it has the reply.
  pollfd watched{fd, POLLRDHUP, 0};
  return poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The kernel supplies the user id of the connecting process, so it does not depend on anything in
// the request. A failed query counts as another user.
bool peerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == getuid();
}

// Reads one request from a connection and hands it to the window. A request
// queued for the main loop takes the connection with it.
void serveConnection(const std::shared_ptr<WindowCore>& core, Fd& connection) {
  if (!peerIsThisUser(connection.get())) return;
  const Deadline deadline = exchangeDeadline();
  uint8_t header[detail::kRequestHeaderBytes];
  int passed = -1;
  if (!detail::readAllTaking(connection.get(), header, sizeof header, passed, deadline)) return;
  const Fd sharedMemory(passed);
  const std::optional<WireRequest> request = detail::decodeRequest(header);
  if (!request) return;
  IncomingMessage message;
  message.message = request->message;
  message.wParam = request->wParam;
  message.lParam = request->lParam;
  if (request->kind != WireKind::Plain) {
    message.message = kMsgCopyData;
    message.dwData = request->dwData;
    message.data = core->takeBuffer(request->size);
  }
  if (request->kind == WireKind::CopyData &&
      !detail::readAll(connection.get(), message.data.data(), message.data.size(), deadline)) {
    return;
  }
  // Copied at once: the sender may use its memory again once it has the
  // answer, and a message waiting for the main thread must not change.
  if (request->kind == WireKind::SharedCopyData &&
      (sharedMemory.get() < 0 || !detail::copySharedBytes(sharedMemory.get(), message.data.size(),
                                                          message.data.data()))) {
    sendReply(connection.get(), std::nullopt);
    return;
  }
  if (request->target != core->handle) {
    sendReply(connection.get(), std::nullopt);
    return;
  }
  if (core->dispatch == Dispatch::MainLoop) {
    // Like a window message sent to another thread: it waits for the main
    // thread, and the listener goes on accepting meanwhile.
    auto shared = std::make_shared<std::pair<Fd, IncomingMessage>>(std::move(connection),
                                                                   std::move(message));
    detail::queueSentWork([core, shared] {
      // A message its sender stopped waiting for is not acted on late.
      if (!core->takePending(shared->first.get()) || senderGone(shared->first.get())) return;
      sendReply(shared->first.get(), core->deliver(shared->second));
      core->keepBuffer(std::move(shared->second.data));
    });
    return;
  }
  sendReply(connection.get(), core->deliver(message));
  core->keepBuffer(std::move(message.data));
}

void listenForMessages(const std::shared_ptr<WindowCore>& core, int listenFd, int stopFd) {
  pollfd watched[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[1].revents) return;
    if (!(watched[0].revents & POLLIN)) continue;
    if (!core->waitForReaderRoom()) return;
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      core->readerEnded();
      continue;
    }
    core->addPending(fd);
    const auto serve = [core, fd] {
      Fd connection(fd);
      serveConnection(core, connection);
      // Still here unless the main loop's queue took it: no longer the
      // window's to shut down once it is closed.
      if (connection.get() >= 0) core->takePending(fd);
      connection.reset();
      core->readerEnded();
    };
    try {
      std::thread(serve).detach();
    } catch (const std::system_error&) {
      serve();  // no thread to be had: served here, as one at a time
    }
  }
}

// Setting the top bit turns 0x12345678 into 0x92345678. It leaves 31 random bits and means the
// result cannot be 0, the value for no window.
std::optional<WindowHandle> randomHandle() {
  WindowHandle handle = 0;
  if (getrandom(&handle, sizeof handle, 0) != static_cast<ssize_t>(sizeof handle)) {
    return std::nullopt;
  }
  return handle | kMessageWindowHandleBit;
}

// DATA is sent on the socket, or for a SharedCopyData request stays in the
// shared memory SHARED, whose descriptor goes along.
std::optional<LResult> exchange(WindowHandle window, const WireRequest& request, const void* data,
                                int shared = -1) {
  if (window == 0) return std::nullopt;
  const std::shared_ptr<WindowCore> local = localWindow(window);
  const bool handlerThread = local && (local->dispatch == Dispatch::MainLoop
                                           ? isMainLoopThread()
                                           : WindowCore::deliveringOnThisThread == local.get());
  if (handlerThread) {
    // A send from the thread that handles the window: the handler runs here.
    IncomingMessage message;
    message.message = request.kind == WireKind::Plain ? request.message : kMsgCopyData;
    message.wParam = request.wParam;
    message.lParam = request.lParam;
    message.dwData = request.dwData;
    if (request.size > 0) {
      const auto* bytes = static_cast<const uint8_t*>(data);
      message.data.assign(bytes, bytes + request.size);
    }
    return local->deliver(message);
  }

  const std::string folder = detail::usableRuntimeFolder();
  if (folder.empty()) return std::nullopt;
  const std::string path = detail::windowSocketPath(folder, window);
  sockaddr_un address;
  if (!socketAddress(path, address)) return std::nullopt;
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return std::nullopt;
  const Deadline deadline = exchangeDeadline();
  for (;;) {
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      // The window's backlog is full; it is busy, not gone.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // A socket nobody listens on belongs to a program that died.
    if (errno == ECONNREFUSED) detail::liveWindowEntry(window);
    return std::nullopt;
  }
  uint8_t header[detail::kRequestHeaderBytes];
  detail::encodeRequest(request, header);
  if (request.kind == WireKind::SharedCopyData) {
    if (!detail::writeAllPassing(fd.get(), header, sizeof header, shared, deadline)) {
      return std::nullopt;
    }
  } else {
    if (!detail::writeAll(fd.get(), header, sizeof header, deadline)) return std::nullopt;
    if (request.size > 0 && !detail::writeAll(fd.get(), data, request.size, deadline)) {
      return std::nullopt;
    }
  }
  uint8_t reply[detail::kReplyBytes];
  if (!detail::readAll(fd.get(), reply, sizeof reply, deadline)) return std::nullopt;
  const auto decoded = detail::decodeReply(reply);
  return decoded ? *decoded : std::nullopt;
}

}  // namespace

// A null core marks a window whose construction failed; the destructor, handle() and
// attachDesktopWindow test for it.
struct MessageWindow::State {
  std::shared_ptr<WindowCore> core;
  detail::WindowEntry entry;
  std::string folder;
  Fd listenFd;
  Fd stopFd;
  std::thread listener;
};

// Each early return leaves core null, so the destructor will undo nothing; a step that fails after
// bind must therefore remove the window's files itself.
MessageWindow::MessageWindow(std::string className, std::string title, Handler handler,
                             Dispatch dispatch)
    : state_(std::make_unique<State>()) {
  if (className.size() > kMaxNameBytes || title.size() > kMaxNameBytes || className.empty()) {
    std::fprintf(stderr, "morvext: window class or title unusable\n");
    return;
  }
  state_->folder = detail::usableRuntimeFolder();
  if (state_->folder.empty()) return;

  Fd listenFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listenFd.get() < 0) return;
  WindowHandle handle = 0;
  // bind is the test for a free handle: a path already in use gives EADDRINUSE and leaves the
  // socket unbound, so the next candidate can use the same socket.
  for (int attempt = 0; attempt < 64 && handle == 0; ++attempt) {
    const std::optional<WindowHandle> candidate = randomHandle();
    if (!candidate || *candidate == 0) continue;
    sockaddr_un address;
    if (!socketAddress(detail::windowSocketPath(state_->folder, *candidate), address)) {
      std::fprintf(stderr, "morvext: the runtime folder path %s is too long for a socket\n",
                   state_->folder.c_str());
      return;
    }
    if (bind(listenFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      handle = *candidate;
    } else if (errno != EADDRINUSE) {
      std::fprintf(stderr, "morvext: cannot create a window socket: %s\n", std::strerror(errno));
      return;
    }
  }
  if (handle == 0 || ::listen(listenFd.get(), 64) != 0) {
    if (handle != 0) detail::removeWindowFiles(state_->folder, handle);
    return;
  }

  auto core = std::make_shared<WindowCore>();
  core->handle = handle;
  core->className = std::move(className);
  core->title = std::move(title);
  core->handler = std::move(handler);
  core->dispatch = dispatch;

  detail::WindowEntry entry;
  entry.handle = handle;
  entry.pid = static_cast<uint32_t>(getpid());
  entry.processStart = detail::processStartTime(getpid());
  entry.created = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch()).count());
  entry.className = core->className;
  entry.title = core->title;

  // Becomes readable when the destructor writes to it and stays so, because the listener only
  // polls it.
  Fd stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (stopFd.get() < 0) {
    detail::removeWindowFiles(state_->folder, handle);
    return;
  }
  // The socket already listens, so the window can be found from now on:
  // connections wait in its backlog until the listener takes them.
  if (!detail::writeWindowEntry(state_->folder, entry)) {
    std::fprintf(stderr, "morvext: cannot register window \"%s\"\n", core->className.c_str());
    detail::removeWindowFiles(state_->folder, handle);
    return;
  }
  {
    // Done before the listener starts, so a handler's send to its own window already finds the
    // core here.
    std::lock_guard lock(localWindowsMutex);
    localWindows[handle] = core;
  }
  // The thread gets its own copy of the shared_ptr but only the numbers of the descriptors; the
  // moves below change their owner, not the numbers.
  state_->listener = std::thread(listenForMessages, core, listenFd.get(), stopFd.get());
  state_->listenFd = std::move(listenFd);
  state_->stopFd = std::move(stopFd);
  state_->core = core;
  state_->entry = std::move(entry);
}

MessageWindow::~MessageWindow() {
  if (!state_ || !state_->core) return;
  const std::shared_ptr<WindowCore>& core = state_->core;
  const WindowHandle handle = core->handle;
  {
    std::lock_guard lock(localWindowsMutex);
    // From here on a send from this process no longer finds the core for a direct call.
    localWindows.erase(handle);
  }
  if (handle != 0) detail::removeWindowInfo(state_->folder, handle);
  {
    // Released again before the join below: the listener may be waiting for this mutex in deliver,
    // and joining it with the lock held would never end.
    std::lock_guard lock(core->callMutex);
    core->closed = true;
  }
  // A message queued after this call is still turned away, because deliver now finds closed set.
  core->dropPending();
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = write(state_->stopFd.get(), &one, sizeof one);
  if (state_->listener.joinable()) {
    if (state_->listener.get_id() == std::this_thread::get_id()) {
      state_->listener.detach();  // the window's own handler destroyed it
    } else {
      state_->listener.join();
    }
  }
  if (handle != 0) detail::removeWindowFiles(state_->folder, handle);
}

WindowHandle MessageWindow::handle() const {
  return state_ && state_->core ? state_->core->handle : 0;
}

// Writes the whole entry again with its created time unchanged, so the window keeps its rank in
// findWindow. The entry has no lock, so calls must not overlap.
bool MessageWindow::attachDesktopWindow(uint32_t desktopWindow) {
  if (!state_ || !state_->core) return false;
  state_->entry.desktopWindow = desktopWindow;
  return detail::writeWindowEntry(state_->folder, state_->entry);
}

// Matching is exact. No title accepts any title, while an empty one accepts only an untitled
// window. Of matches created at 5, 9 and 7 the one at 9 wins; with equal times the first listed
// stays.
WindowHandle findWindow(std::string_view className, std::optional<std::string_view> title) {
  WindowHandle best = 0;
  uint64_t newest = 0;
  for (const detail::WindowEntry& entry : detail::liveWindowEntries()) {
    if (entry.className != className) continue;
    if (title && entry.title != *title) continue;
    if (best == 0 || entry.created > newest) {
      best = entry.handle;
      newest = entry.created;
    }
  }
  return best;
}

bool windowExists(WindowHandle window) { return detail::liveWindowEntry(window).has_value(); }

uint32_t windowProcessId(WindowHandle window) {
  const auto entry = detail::liveWindowEntry(window);
  return entry ? entry->pid : 0;
}

std::optional<LResult> sendMessage(WindowHandle window, uint32_t message, uint64_t wParam,
                                   int64_t lParam) {
  WireRequest request;
  request.kind = WireKind::Plain;
  request.target = window;
  request.message = message;
  request.wParam = wParam;
  request.lParam = lParam;
  return exchange(window, request, nullptr);
}

namespace {

// Callers check the size against kMaxCopyDataBytes first, so the cast to 32 bits loses nothing.
WireRequest copyDataRequest(WireKind kind, WindowHandle window, uint64_t wParam, uint32_t dwData,
                            std::size_t size) {
  WireRequest request;
  request.kind = kind;
  request.target = window;
  request.message = kMsgCopyData;
  request.wParam = wParam;
  request.dwData = dwData;
  request.size = static_cast<uint32_t>(size);
  return request;
}

}  // namespace

std::optional<LResult> sendCopyData(WindowHandle window, uint64_t wParam, uint32_t dwData,
                                    const void* data, std::size_t size) {
  if (size > detail::kMaxCopyDataBytes || (size > 0 && !data)) return std::nullopt;
  return exchange(window, copyDataRequest(WireKind::CopyData, window, wParam, dwData, size), data);
}

std::optional<LResult> sendCopyData(WindowHandle window, uint64_t wParam, uint32_t dwData,
                                    const SharedBytes& bytes) {
  if (bytes.size() > detail::kMaxCopyDataBytes) return std::nullopt;
  // Nothing to share: an empty message goes on the socket.
  if (bytes.empty()) return sendCopyData(window, wParam, dwData, nullptr, 0);
  // The pointer serves the direct call in exchange, which copies the bytes from it; the descriptor
  // serves the socket path.
  return exchange(window,
                  copyDataRequest(WireKind::SharedCopyData, window, wParam, dwData, bytes.size()),
                  bytes.data(), bytes.descriptor());
}

namespace {

// Adds no separator, so the folder must already end in one.
std::string foregroundPath(const std::string& folder) { return folder + "foreground"; }

}  // namespace

WindowHandle foregroundWindow() {
  const std::string folder = detail::usableRuntimeFolder();
  if (folder.empty()) return 0;
  std::FILE* file = std::fopen(foregroundPath(folder).c_str(), "re");
  if (!file) return 0;
  unsigned long value = 0;
  const bool read = std::fscanf(file, "%lx", &value) == 1;
  std::fclose(file);
  // unsigned long has 64 bits on 64-bit Linux. Without the upper limit 0x180000001 would be cut to
  // 0x80000001 and name a different window.
  if (!read || value == 0 || value > 0xffffffffUL) return 0;
  const auto window = static_cast<WindowHandle>(value);
  // The destructor does not clear the record, so it may name a window that has gone.
  return windowExists(window) ? window : 0;
}

bool setForegroundWindow(WindowHandle window) {
  if (!windowExists(window)) return false;
  const std::string folder = detail::usableRuntimeFolder();
  char text[16];
  std::snprintf(text, sizeof text, "%08x\n", window);
  // Recorded first, so the window sees itself as the foreground one while it
  // handles the activation.
  if (folder.empty() || !replaceFileAtomically(foregroundPath(folder), text)) return false;
  // True means that the window answered, even if its handler returned 0. Without an answer the
  // result is false, but the record written above stays.
  return sendMessage(window, kMsgActivate, 1, 0).has_value();
}

}  // namespace platform
