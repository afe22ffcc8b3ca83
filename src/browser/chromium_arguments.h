#pragma once
#include <string>
#include <vector>

// The command line of Debian's chromium as the off-screen browser runs it:
// an application window of WIDTH x HEIGHT at the top left of its private
// display, a profile folder of its own, DevTools on the pipe pair (fds 3 and
// 4), sound without a user gesture, no background traffic of its own, and
// as few processes as one page needs.
std::vector<std::string> chromiumArguments(const std::string& profileFolder,
                                           const std::string& firstPage, int width, int height,
                                           bool runningAsRoot);
