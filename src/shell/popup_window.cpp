#include "shell/popup_window.h"

#include <QVBoxLayout>
#include <QWebEngineView>

PopupWindow::PopupWindow(QWebEngineProfile* profile, const BrowserServices& services) {
  setAttribute(Qt::WA_DeleteOnClose);
  resize(1024, 720);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  auto* browserPage = new BrowserPage(profile, services, view_);
  view_->setPage(browserPage);
  layout->addWidget(view_);
  setFocusProxy(view_);
  connect(browserPage, &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
  connect(browserPage, &QWebEnginePage::windowCloseRequested, this, &QWidget::close);
  connect(browserPage, &QWebEnginePage::geometryChangeRequested, this, [this](const QRect& asked) {
    if (asked.width() > 0 && asked.height() > 0) resize(asked.size());
  });
}

QWebEnginePage* PopupWindow::page() const { return view_->page(); }
