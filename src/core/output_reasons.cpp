/*
 * Keeps one reason per output in a map under a mutex; a later report replaces the earlier one.
 */
#include "core/output_reasons.h"

#include <map>
#include <mutex>

namespace {

std::mutex reasonsMutex;
std::map<int, std::string> reasons;

}  // namespace

void reportOutputReason(int output, const std::string& reason) {
  std::lock_guard lock(reasonsMutex);
  if (reason.empty()) {
    reasons.erase(output);
  } else {
    reasons[output] = reason;
  }
}

// The empty reason erases the entry, so the map never holds empty texts.
void clearOutputReason(int output) { reportOutputReason(output, {}); }

std::string outputReason(int output) {
  std::lock_guard lock(reasonsMutex);
  const auto found = reasons.find(output);
  return found == reasons.end() ? std::string() : found->second;
}
