/*
 * Fills a self-deleting window with a browser view and ties the page's close and resize requests
 * to it.
 */
#include "shell/popup_window.h"

#include <QWebEngineView>

PopupWindow::PopupWindow(QWebEngineProfile* profile, const BrowserServices& services) {
  setAttribute(Qt::WA_DeleteOnClose);
  resize(1024, 720);
  view_ = addBrowserView(this, profile, services);
  QWebEnginePage* browserPage = view_->page();
  connect(browserPage, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
  connect(browserPage, &QWebEnginePage::geometryChangeRequested, this, [this](const QRect& asked) {
    // A request without a positive width and height leaves the size alone, at first 1024 x 720.
    if (asked.width() > 0 && asked.height() > 0) resize(asked.size());
  });
}

QWebEnginePage* PopupWindow::page() const { return view_->page(); }
