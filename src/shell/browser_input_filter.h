#pragma once
#include <QObject>

// Input the shell keeps from its pages, watched for the whole application so
// that every browser view (the interface and each popup) is covered, also
// after a view replaced the widget that takes its input:
// - the space bar while the focus is not in an editable field: consumed for
//   every key event type, so it never scrolls or presses anything;
// - a drag whose allowed operations include "link": refused, so links are
//   not dragged into the browser.
class BrowserInputFilter final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
