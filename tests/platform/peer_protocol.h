#pragma once
// What the test peer answers, shared by the peer and the tests.
#include <cstddef>
#include <cstdint>

namespace peer {

// Asks the peer to send kMsgCalledBack to the window in wParam (with the
// same lParam) and to answer with that result + 1.
constexpr uint32_t kMsgCallBack = 0x8001;
constexpr uint32_t kMsgCalledBack = 0x8002;

inline int64_t copyDataResult(const uint8_t* data, std::size_t size, uint32_t dwData) {
  uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum = sum * 31 + data[i];
  return static_cast<int64_t>(sum ^ (static_cast<uint64_t>(dwData) << 40));
}

inline int64_t plainResult(int64_t lParam) { return lParam * 2 + 1; }

}  // namespace peer
