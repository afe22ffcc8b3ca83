#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The visible parts of the main program on a desktop: splash window, tray
// icon with its menu, and the diagnostic panel. Headless, every call here
// draws nothing and returns at once. The toolkit never leaves this folder.
namespace platform {

// Decides desktop or headless once (later calls change nothing), before any
// window: headless when there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY), when the display cannot be reached (a line on standard
// error says so), or when forced. Call it on the main thread: on a desktop it
// starts the toolkit there, and runMainLoop must then run on that thread.
// Until it is called everything behaves as headless.
void chooseDesktopMode(bool forceHeadless);
// chooseDesktopMode(false) for a program whose windows other programs raise
// and move: where the session offers both Wayland and X11 (XWayland), the
// toolkit uses X11, whose windows can be raised and moved from outside.
void chooseDesktopModePreferringX11();
bool isDesktop();

// Tray menu command numbers.
constexpr int kTrayQuit = 2026;
constexpr int kTrayReloadSettings = 2039;
constexpr int kTrayCancel = 2036;

// Calls may come from any thread; off the main thread they are queued for it
// in order (and run once the main loop runs), so none of them waits.
// Callbacks run on the main thread.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // Splash: 640 x 360, centred, starts fully transparent.
  virtual void createSplash() = 0;
  // colourKey true: magenta pixels of the picture are see-through.
  virtual void setSplashAlpha(uint8_t alpha, bool colourKey) = 0;
  virtual void showVersionLabel(const std::string& text) = 0;
  virtual void hideSplash() = 0;
  virtual void focusSplash() = 0;

  // Tray icon; the menu reports one of the kTray* numbers.
  virtual void addTrayIcon(const std::string& tip, std::function<void(int command)> onCommand) = 0;
  virtual void removeTrayIcon() = 0;
  // Whether the desktop shows tray icons at all (many show none without an
  // extension). Call it on the main thread.
  virtual bool trayAvailable() { return false; }

  // Diagnostic panel, placed at (x, y) on the screen.
  virtual void createPanel(std::function<void()> onClicked) = 0;
  virtual void showPanel(bool shown) = 0;
  virtual void movePanel(int x, int y) = 0;
  virtual void setPanelText(const std::string& text) = 0;

  // The "fetching content" box shown while start-up fetches content.
  virtual void showFetchDialog(const std::string& /*text*/) {}
  virtual void closeFetchDialog() {}

  // Repaints the whole desktop after the program's windows are gone.
  virtual void refreshDesktop() = 0;
};

// The shell of the chosen mode (a do-nothing one headless).
DesktopShell& desktopShell();

}  // namespace platform
