#pragma once
#include <string>
#include <string_view>
#include <vector>

// Cuts TEXT at each MARKER, from the left, at most MAXCUTS times; the
// segments are the texts between the cuts (cuts + 1 of them). A marker that
// ends exactly at the end of the text is no cut, so "name=PL=" stays whole.
std::vector<std::string> splitOnMarker(std::string_view text, std::string_view marker,
                                       int maxCuts);
