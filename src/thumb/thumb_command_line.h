#pragma once
#include <optional>
#include <string>
#include <vector>

// The thumbnail maker's arguments: the marker "@", then the media path and
// the thumbnail path, each one argument of its own. The bytes of both paths
// are taken as they arrive, without any conversion or quoting.
struct ThumbRequest {
  std::string mediaPath;
  std::string thumbPath;
};

constexpr const char* kThumbMarker = "@";
// Longer thumbnail paths are refused rather than cut short, which would
// write the picture somewhere the caller never asked for.
constexpr size_t kThumbPathLimit = 1023;

// ARGUMENTS are the program's arguments after its own name. No value unless
// they are exactly the marker and two non-empty paths.
std::optional<ThumbRequest> parseThumbArguments(const std::vector<std::string>& arguments);
