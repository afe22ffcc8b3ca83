#pragma once
#include <QWidget>

#include "shell/browser_page.h"

class QWebEngineView;

// A page's popup in a top-level window of its own: its caption follows the
// page's title, it takes the size the page asks for, and it closes when the
// page closes itself (window.close()) or the user closes it. Closing a popup
// changes nothing else. It deletes itself when closed.
class PopupWindow final : public QWidget {
 public:
  PopupWindow(QWebEngineProfile* profile, const BrowserServices& services);
  QWebEnginePage* page() const;

 private:
  QWebEngineView* view_ = nullptr;
};
