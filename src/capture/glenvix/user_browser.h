#pragma once
#include <string>
#include <vector>

// The user's own Chromium: the first of chromium, chromium-browser and
// google-chrome found on PATH (its full path; empty when none is).
std::string findUserBrowser();

// Its arguments: the application window on the landing page, whose sound
// plays without a click, with the user's normal profile.
// MORVEXT_TEST_BROWSER_FLAGS (for tests only: a
// profile without background traffic) adds its space-separated flags;
// --no-sandbox is added when running as root, where Chromium's sandbox
// refuses to start.
std::vector<std::string> userBrowserArguments(const std::string& landing);
