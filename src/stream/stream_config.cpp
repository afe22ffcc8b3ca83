/*
 * Keeps one set of stream settings behind a mutex and fills it from a text file of label and value
 * lines. loadStreamConfig reads the file, applyStreamConfigText lays its values over the current
 * ones, and setStreamConfig stores the result; readers get copies.
 */
#include "stream/stream_config.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/log.h"

namespace {

// Process-wide, as the settings of morvext.conf are: StreamConfig.txt is one
// file of the program folder, read at start and at a reload, and every
// output's encoder and play read the same values.
std::mutex configMutex;
StreamConfig current;
bool folderKnown = false;
std::string configFolder;

// The caller holds configMutex. The working directory is looked up once, so changing it later does
// not move the file.
const std::string& streamConfigFolder() {
  if (!folderKnown) {
    folderKnown = true;
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) {
      configFolder = buffer;
    } else {
      writeLog("Failed to get exe path");
    }
  }
  return configFolder;
}

}  // namespace

StreamConfig streamConfig() {
  std::lock_guard lock(configMutex);
  return current;
}

void setStreamConfig(const StreamConfig& config) {
  std::lock_guard lock(configMutex);
  current = config;
}

void setStreamConfigDefaults() { setStreamConfig(StreamConfig{}); }

// Reading stops at the first character that is no digit: " -12ab" gives -12, and text without a
// leading number gives 0.
int32_t parseConfigValue(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i) {
    value = value * 10 + (line[i] - '0');
    // Held at 2147483648, the next multiplication cannot overflow, and negating it gives exactly
    // INT32_MIN; a positive value is cut to INT32_MAX below.
    if (value > INT32_MAX) value = static_cast<long long>(INT32_MAX) + 1;  // saturate
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  return static_cast<int32_t>(value);
}

StreamConfig applyStreamConfigText(const StreamConfig& config, const std::string& text) {
  StreamConfig result = config;
  int32_t* settings[] = {&result.keyFrameInterval, &result.maxBFrames, &result.macroblockDecision,
                         &result.prerollPictures, &result.rendererPlayDelayMs};
  std::istringstream in(text);
  std::string line;
  // Values go by position, so the array's order is the file's and labels are not checked. A file
  // that ends early leaves the remaining settings as they were.
  for (int32_t* setting : settings) {
    if (!std::getline(in, line)) break;  // label
    if (!std::getline(in, line)) break;  // value
    *setting = parseConfigValue(line);
  }
  return result;
}

void loadStreamConfig() {
  std::string path;
  {
    // Released before streamConfig and setStreamConfig below, which lock the same non-recursive
    // mutex.
    std::lock_guard lock(configMutex);
    path = streamConfigFolder() + "/" + kStreamConfigFileName;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return;
  std::ostringstream text;
  text << file.rdbuf();
  setStreamConfig(applyStreamConfigText(streamConfig(), text.str()));
}
