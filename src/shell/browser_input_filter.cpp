#include "shell/browser_input_filter.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QWebEngineView>
#include <QWidget>

namespace {

// The widget that takes a browser view's input: the view or one inside it.
bool insideBrowserView(QObject* watched) {
  if (!watched->isWidgetType()) return false;
  for (auto* widget = static_cast<QWidget*>(watched); widget; widget = widget->parentWidget()) {
    if (qobject_cast<QWebEngineView*>(widget)) return true;
  }
  return false;
}

// The browser turns input methods on exactly while an editable field (a text
// input, a text area, editable content) has the focus.
bool editableFieldFocused(QObject* watched) {
  return static_cast<QWidget*>(watched)->inputMethodQuery(Qt::ImEnabled).toBool();
}

}  // namespace

bool BrowserInputFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space && insideBrowserView(watched) &&
          !editableFieldFocused(watched)) {
        return true;
      }
      break;
    case QEvent::DragEnter:
      if ((static_cast<QDragEnterEvent*>(event)->possibleActions() & Qt::LinkAction) &&
          insideBrowserView(watched)) {
        event->ignore();
        return true;
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}
