#include "shell/shell_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <algorithm>

#include "platform/desktop_window.h"

namespace {

// How long a close that must happen waits for the page's unload handlers.
constexpr int kForcedCloseMs = 3000;

}  // namespace

ShellWindow::ShellWindow(QWebEngineProfile* profile, BrowserServices& services,
                         std::function<void()> onClosed)
    : profile_(profile), services_(services), onClosed_(std::move(onClosed)),
      memory_(loadWindowMemory()) {
  setWindowTitle("Morvext");
  services_.openPopup = [this] { return openPopup(); };

  view_ = addBrowserView(this, profile_, services_);
  QWebEnginePage* page = view_->page();
  connect(page, &QWebEnginePage::windowCloseRequested, this, &ShellWindow::finishClose);
  // Chromium may reset the zoom when the page changes; the remembered one stays.
  connect(page, &QWebEnginePage::loadFinished, this, [this] { view_->setZoomFactor(memory_.zoom); });

  auto shortcut = [this](const QKeySequence& keys, auto action) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
  };
  shortcut(QKeySequence(Qt::Key_F11), [this] { toggleFullScreen(); });
  shortcut(QKeySequence::ZoomIn, [this] { zoomTo(nextZoomStep(memory_.zoom, true)); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoomTo(nextZoomStep(memory_.zoom, true)); });
  shortcut(QKeySequence::ZoomOut, [this] { zoomTo(nextZoomStep(memory_.zoom, false)); });
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { zoomTo(1.0); });

  // Created hidden: maximised the first time, else as it was left.
  resize(1280, 720);
  if (memory_.geometry.isEmpty() || !restoreGeometry(memory_.geometry)) {
    setWindowState(Qt::WindowMaximized);
  }
  view_->setZoomFactor(memory_.zoom);
  view_->load(QUrl(QString::fromStdString(services_.startAddress)));
}

ShellWindow::~ShellWindow() {
  // Popups first: their pages must go before the profile they use.
  for (const QPointer<PopupWindow>& popup : popups_) delete popup.data();
}

void ShellWindow::showInterface() {
  if (closed_) return;
  // In the state it was made or left in. The desktop window may have been
  // made anew meanwhile (see event()), without that state: it gets it here.
  if (windowHandle()) windowHandle()->setWindowStates(windowState());
  show();
  bringToFront();
}

void ShellWindow::hideInterface() {
  if (!closed_) hide();
}

void ShellWindow::bringToFront() {
  if (closed_ || !isVisible()) return;
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  raise();
  activateWindow();
  view_->setFocus();
  // Qt activates a window that is not mapped yet once it is; a mapped one is
  // raised through the window manager at once.
  if (windowHandle() && windowHandle()->isExposed()) platform::activateDesktopWindow(desktopWindow());
}

bool ShellWindow::event(QEvent* event) {
  // The browser's view needs a drawing surface that the hidden window did
  // not have, so the toolkit makes its desktop window anew, with a new id.
  if (event->type() == QEvent::WinIdChange && onDesktopWindow_) onDesktopWindow_(desktopWindow());
  return QWidget::event(event);
}

void ShellWindow::onDesktopWindowChange(std::function<void(platform::DesktopWindowId)> listener) {
  onDesktopWindow_ = std::move(listener);
  onDesktopWindow_(desktopWindow());
}

platform::DesktopWindowId ShellWindow::desktopWindow() {
  // Only on X11 is the toolkit's window id an X11 window.
  if (QGuiApplication::platformName() != "xcb") return 0;
  return static_cast<platform::DesktopWindowId>(winId());
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  event->ignore();
  requestClose();
}

void ShellWindow::closeForQuit() {
  if (closed_) return;
  requestClose();
  QTimer::singleShot(kForcedCloseMs, this, [this] { finishClose(); });
}

void ShellWindow::requestClose() {
  // The page runs its unload handlers and then asks for the close
  // (windowCloseRequested), or stays when the user keeps it.
  view_->page()->triggerAction(QWebEnginePage::RequestClose);
}

void ShellWindow::finishClose() {
  if (closed_) return;
  closed_ = true;
  memory_.geometry = saveGeometry();
  saveWindowMemory(memory_);
  hide();
  for (const QPointer<PopupWindow>& popup : popups_) {
    if (popup) popup->close();
  }
  // Called from the page's own signal: it goes once that has returned.
  view_->deleteLater();
  if (onClosed_) onClosed_();
}

QWebEnginePage* ShellWindow::openPopup() {
  if (closed_) return nullptr;
  auto* popup = new PopupWindow(profile_, services_);
  popups_.erase(std::remove_if(popups_.begin(), popups_.end(),
                               [](const QPointer<PopupWindow>& gone) { return gone.isNull(); }),
                popups_.end());
  popups_.emplace_back(popup);
  popup->show();
  popup->activateWindow();
  popup->setFocus();
  return popup->page();
}

void ShellWindow::toggleFullScreen() {
  setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void ShellWindow::zoomTo(double factor) {
  if (closed_) return;
  memory_.zoom = factor;
  view_->setZoomFactor(factor);
  saveWindowMemory(memory_);
}
