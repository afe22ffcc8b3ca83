/*
 * Shows Qt's modal message box and file picker and turns their results into standard types. Both
 * calls block in a nested event loop until the user closes the dialog, so other GUI-thread work
 * can run before they return.
 */
#include "platform/dialogs_qt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace platform::detail {

void showQtMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  QMessageBox::Icon shown = QMessageBox::NoIcon;
  switch (icon) {
    case MessageIcon::Information: shown = QMessageBox::Information; break;
    case MessageIcon::Warning: shown = QMessageBox::Warning; break;
    case MessageIcon::Error: shown = QMessageBox::Critical; break;
    case MessageIcon::None: break;
  }
  QMessageBox box(shown, QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

std::optional<std::string> chooseQtFile(const std::string& title, const std::string& initialFolder) {
  const QString chosen = QFileDialog::getOpenFileName(nullptr, QString::fromStdString(title),
                                                      QString::fromStdString(initialFolder));
  // Qt reports a cancelled picker as an empty name; it becomes no value here, so callers need no
  // test for an empty path.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace platform::detail
