/*
 * Accepts a request only as the marker and two usable paths, so takeThumbnail never starts with an
 * empty path or an overlong target.
 */
#include "thumb/thumb_command_line.h"

std::optional<ThumbRequest> parseThumbArguments(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3 || arguments[0] != kThumbMarker) return std::nullopt;
  ThumbRequest request{arguments[1], arguments[2]};
  if (request.mediaPath.empty() || request.thumbPath.empty()) return std::nullopt;
  if (request.thumbPath.size() > kThumbPathLimit) return std::nullopt;
  return request;
}
