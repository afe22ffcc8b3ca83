#pragma once
// The toolkit's dialogs; called on the GUI thread only.
#include <optional>
#include <string>

#include "platform/dialogs.h"

namespace platform::detail {

void showQtMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);
std::optional<std::string> chooseQtFile(const std::string& title, const std::string& initialFolder);

}  // namespace platform::detail
