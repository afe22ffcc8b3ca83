#pragma once
// The splash window (toolkit types stay in the .cpp files).
#include <cstdint>
#include <string>

namespace platform::detail {

class SplashWindow;

SplashWindow* createSplashWindow();
void setSplashWindowAlpha(SplashWindow* window, uint8_t alpha, bool colourKey);
void showSplashVersion(SplashWindow* window, const std::string& text);
void hideSplashWindow(SplashWindow* window);
void focusSplashWindow(SplashWindow* window);

}  // namespace platform::detail
