#pragma once
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/desktop_window.h"
#include "shell/browser_page.h"
#include "shell/popup_window.h"
#include "shell/window_memory.h"

class QWebEngineView;

// The shell's main window, "Morvext": the interface's browser fills it and
// has the focus. It starts hidden (shown when Morvext asks), keeps its place,
// size and zoom between runs, F11 toggles full screen and Ctrl+plus, minus
// and 0 zoom.
//
// Closing it first asks the page (which may run its unload handlers); once
// the page agrees, the window goes, its popups with it, and ONCLOSED runs.
class ShellWindow final : public QWidget {
 public:
  ShellWindow(QWebEngineProfile* profile, BrowserServices& services, std::function<void()> onClosed);
  ~ShellWindow() override;

  void showInterface();
  void hideInterface();
  // Raises the window and gives it the focus (when it is shown).
  void bringToFront();
  // A close that must happen (Morvext quits, a quit signal): when the page
  // does not agree within a few seconds the window closes all the same.
  void closeForQuit();
  // LISTENER learns the id of the window's desktop window now and whenever
  // it changes.
  void onDesktopWindowChange(std::function<void(platform::DesktopWindowId)> listener);

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QWebEnginePage* openPopup();
  void requestClose();
  void finishClose();
  platform::DesktopWindowId desktopWindow();  // 0 when not on X11
  void toggleFullScreen();
  void zoomTo(double factor);

  QWebEngineProfile* profile_;
  BrowserServices& services_;
  std::function<void()> onClosed_;
  std::function<void(platform::DesktopWindowId)> onDesktopWindow_;
  QWebEngineView* view_ = nullptr;
  std::vector<QPointer<PopupWindow>> popups_;
  WindowMemory memory_;
  bool closed_ = false;
};
