// Without a display the shell draws nothing; the start-up sequence still runs
// its steps and timing against it.
#include "platform/desktop_mode.h"

namespace platform::detail {
namespace {

class HeadlessShell final : public DesktopShell {
 public:
  void createSplash() override {}
  void setSplashAlpha(uint8_t, bool) override {}
  void showVersionLabel(const std::string&) override {}
  void hideSplash() override {}
  void focusSplash() override {}
  void addTrayIcon(const std::string&, std::function<void(int)>) override {}
  void removeTrayIcon() override {}
  void createPanel(std::function<void()>) override {}
  void showPanel(bool) override {}
  void movePanel(int, int) override {}
  void setPanelText(const std::string&) override {}
  void refreshDesktop() override {}
};

}  // namespace

DesktopShell& headlessShell() {
  static HeadlessShell shell;
  return shell;
}

}  // namespace platform::detail
