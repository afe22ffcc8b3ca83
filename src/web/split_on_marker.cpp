/*
 * Cuts a text into copied pieces around a marker in one scan from the left.
 */
#include "web/split_on_marker.h"

std::vector<std::string> splitOnMarker(std::string_view text, std::string_view marker,
                                       int maxCuts) {
  std::vector<std::string> segments;
  if (marker.empty() || text.size() <= marker.size()) {
    segments.emplace_back(text);
    return segments;
  }
  // For "a=PL=b" this is 2, so the marker at 1 cuts; for "a=PL=" it is 1 and the marker at 1 is
  // not looked at.
  const std::size_t lastStart = text.size() - marker.size();  // scan positions below this
  std::size_t segmentStart = 0;
  int cuts = 0;
  for (std::size_t p = 0; p < lastStart && cuts < maxCuts;) {
    if (text.compare(p, marker.size(), marker) == 0) {
      segments.emplace_back(text.substr(segmentStart, p - segmentStart));
      ++cuts;
      p += marker.size();
      segmentStart = p;
    } else {
      ++p;
    }
  }
  segments.emplace_back(text.substr(segmentStart));
  return segments;
}
