/*
 * Packs one request or reply into a fixed byte array, moves it over a non-blocking socket before a
 * deadline, and copies out data handed over as shared memory. Encoder and decoder must name the
 * same fields in the same order and widths, since a running offset alone places them. The transfer
 * functions try the socket first and call waitFor only when it would block. On the main loop's
 * thread that wait also runs sent work, so other handlers can run in the middle of a transfer.
 */
#include "platform/window_wire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/main_loop.h"
#include "platform/main_loop_internal.h"

namespace platform::detail {
namespace {

// On a little-endian machine 0x5758564D lies in memory as 4D 56 58 57, which spells the text.
constexpr uint32_t kRequestMagic = 0x5758564D;  // "MVXW"
constexpr uint32_t kReplyMagic = 0x5258564D;    // "MVXR"
constexpr uint16_t kVersion = 1;

// The argument's type sets how many bytes are written, hence the casts at the calls. memcpy is
// used because a byte array need not be aligned for wider types.
template <typename T>
void put(uint8_t* out, std::size_t& at, T value) {
  std::memcpy(out + at, &value, sizeof value);
  at += sizeof value;
}

template <typename T>
T take(const uint8_t* in, std::size_t& at) {
  T value;
  std::memcpy(&value, in + at, sizeof value);
  at += sizeof value;
  return value;
}

// Waits until FD is ready for EVENTS; false at the deadline or on error.
bool waitFor(int fd, short events, Deadline deadline) {
  const bool answerOwnWindows = isMainLoopThread();
  // The second descriptor is polled only on the main loop's thread; without it, work sent to that
  // thread would sit until this wait ends.
  pollfd watched[2] = {{fd, events, 0}, {sentWorkFd(), POLLIN, 0}};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The count is rounded down, so one is added: with 2.7 ms left it is 2 and poll may wait 3.
    // Time left is worked out anew each round, so signals and sent work do not extend the
    // deadline.
    const int ready = poll(watched, answerOwnWindows ? 2 : 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // A hang-up or error also counts as ready, so that the caller's next send or recv reports it.
    if (watched[0].revents & (events | POLLHUP | POLLERR)) return true;
    if (answerOwnWindows && (watched[1].revents & POLLIN)) runSentWork();
  }
}

}  // namespace

void encodeRequest(const WireRequest& request, uint8_t (&out)[kRequestHeaderBytes]) {
  // The widths add up to the header size: 4 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 4 = 40.
  std::size_t at = 0;
  put(out, at, kRequestMagic);
  put(out, at, kVersion);
  put(out, at, static_cast<uint16_t>(request.kind));
  put(out, at, request.target);
  put(out, at, request.message);
  put(out, at, request.wParam);
  put(out, at, request.lParam);
  put(out, at, request.dwData);
  put(out, at, request.size);
}

std::optional<WireRequest> decodeRequest(const uint8_t (&in)[kRequestHeaderBytes]) {
  std::size_t at = 0;
  if (take<uint32_t>(in, at) != kRequestMagic || take<uint16_t>(in, at) != kVersion) {
    return std::nullopt;
  }
  WireRequest request;
  const auto kind = take<uint16_t>(in, at);
  // Checked before the cast, so a decoded request holds one of the three named kinds.
  if (kind != static_cast<uint16_t>(WireKind::Plain) &&
      kind != static_cast<uint16_t>(WireKind::CopyData) &&
      kind != static_cast<uint16_t>(WireKind::SharedCopyData)) {
    return std::nullopt;
  }
  request.kind = static_cast<WireKind>(kind);
  request.target = take<uint32_t>(in, at);
  request.message = take<uint32_t>(in, at);
  request.wParam = take<uint64_t>(in, at);
  request.lParam = take<int64_t>(in, at);
  request.dwData = take<uint32_t>(in, at);
  request.size = take<uint32_t>(in, at);
  if (request.size > kMaxCopyDataBytes) return std::nullopt;
  if (request.kind == WireKind::Plain && request.size != 0) return std::nullopt;
  return request;
}

void encodeReply(bool handled, LResult result, uint8_t (&out)[kReplyBytes]) {
  std::size_t at = 0;
  put(out, at, kReplyMagic);
  put(out, at, static_cast<uint32_t>(handled ? 0 : 1));
  put(out, at, result);
}

std::optional<std::optional<LResult>> decodeReply(const uint8_t (&in)[kReplyBytes]) {
  std::size_t at = 0;
  if (take<uint32_t>(in, at) != kReplyMagic) return std::nullopt;
  const auto status = take<uint32_t>(in, at);
  const auto result = take<LResult>(in, at);
  // Yields a filled outer value with an empty inner one: a valid reply saying the message was not
  // handled. A plain nullopt here would instead mean that the bytes were no reply.
  if (status != 0) return std::optional<LResult>();
  return std::optional<LResult>(result);
}

bool writeAll(int fd, const void* data, std::size_t size, Deadline deadline) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // May take only part of the data, so the loop goes on from there. MSG_NOSIGNAL turns a closed
    // peer into an error instead of a SIGPIPE that could end the program.
    const ssize_t wrote = send(fd, bytes, size, MSG_NOSIGNAL);
    if (wrote > 0) {
      bytes += wrote;
      size -= static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t size, Deadline deadline) {
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = recv(fd, bytes, size, 0);
    if (got > 0) {
      bytes += got;
      size -= static_cast<std::size_t>(got);
      continue;
    }
    // The peer closed before all bytes came; a partial message counts as failure.
    if (got == 0) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waitFor(fd, POLLIN, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool writeAllPassing(int fd, const void* data, std::size_t size, int passed, Deadline deadline) {
  // On a stream socket a descriptor needs at least one byte of data to travel with.
  if (size == 0) return false;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  iovec chunk{const_cast<void*>(data), size};
  msghdr header{};
  header.msg_iov = &chunk;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  cmsghdr* rights = CMSG_FIRSTHDR(&header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(rights), &passed, sizeof passed);
  for (;;) {
    // A failed call sent nothing, so repeating it does not pass the descriptor twice. The receiver
    // gets a duplicate; the caller still owns its own.
    const ssize_t wrote = sendmsg(fd, &header, MSG_NOSIGNAL);
    if (wrote > 0) {
      // The descriptor went with the first byte; the rest is plain.
      return writeAll(fd, static_cast<const uint8_t*>(data) + wrote,
                      size - static_cast<std::size_t>(wrote), deadline);
    }
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
}

bool readAllTaking(int fd, void* data, std::size_t size, int& taken, Deadline deadline) {
  taken = -1;
  auto* bytes = static_cast<uint8_t*>(data);
  while (size > 0) {
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    iovec chunk{bytes, size};
    msghdr header{};
    header.msg_iov = &chunk;
    header.msg_iovlen = 1;
    header.msg_control = control;
    // Set again on each round because recvmsg overwrites it with the length received.
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd, &header, MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLIN, deadline)) continue;
      break;
    }
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
      if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
      // The length covers the header and the descriptors: two of them add 8 bytes, and 8 / 4 gives
      // 2.
      const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(part) + i * sizeof(int), sizeof passed);
        if (taken < 0) {
          taken = passed;
        } else {
          close(passed);
        }
      }
    }
    if (got == 0) break;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  if (size == 0) return true;
  // On failure a descriptor that already arrived is closed here; after success the caller owns it
  // and must close it.
  if (taken >= 0) close(taken);
  taken = -1;
  return false;
}

bool copySharedBytes(int descriptor, std::size_t size, uint8_t* out) {
  // Returns early because mmap refuses a length of 0.
  if (size == 0) return true;
  // Sealed against shrinking: the memory cannot be cut short under the
  // mapping while it is read (which would end this program with SIGBUS).
  const int seals = fcntl(descriptor, F_GET_SEALS);
  struct stat status {};
  // Seals are read before the size: once the shrink seal is set it cannot be removed, so the size
  // found by fstat remains a lower bound. The descriptor stays open for the caller.
  if (seals < 0 || !(seals & F_SEAL_SHRINK) || fstat(descriptor, &status) != 0 ||
      !S_ISREG(status.st_mode) || status.st_size < 0 ||
      static_cast<uint64_t>(status.st_size) < size) {
    return false;
  }
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, descriptor, 0);
  if (mapped == MAP_FAILED) return false;
  std::memcpy(out, mapped, size);
  munmap(mapped, size);
  return true;
}

}  // namespace platform::detail
