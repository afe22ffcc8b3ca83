#pragma once
// What one run of the live-edge bench found.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace live_edge {

struct LaunchFigures {
  double seconds = 0;
  double introShown = 0;  // seconds of intro pictures shown before the film
};

struct SecondTileFigures {
  double seconds = 0;
  int newTransportUris = 0;
};

struct ReaderFigures {
  std::string failure;  // empty when it read and decoded
  std::size_t bytes = 0;
  double streamSeconds = 0;
  double readSeconds = 0;
  int errors = 0;                    // out of step, counters skipped, decoder errors
  std::optional<double> behindLive;  // at the end of its read
};

struct ReadersFigures {
  std::vector<ReaderFigures> readers;
  std::optional<double> tvBehindBefore, tvBehindAfter;
  double tvLongestGap = 0;        // between two pictures on the TV while they read
  double tvLongestGapBefore = 0;  // the same for as long before them
  bool tvPlaying = false;         // the renderer still PLAYING after them
};

struct RunFigures {
  std::string failure;
  std::optional<LaunchFigures> launch;
  std::optional<double> pause;
  std::optional<SecondTileFigures> second;
  std::optional<double> click;
  std::optional<ReadersFigures> readers;
};

inline double median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace live_edge
