/*
 * Sets up the shell, runs the main loop until it quits and takes everything down in a fixed order.
 * Messages from Morvext enter through the message window and go to handleShellMessage, which acts
 * on the ShellWindow. When that window finishes closing, its callback first sends Morvext a close
 * message and then ends the loop. The parts hold references and pointers to each other's locals,
 * so the order of declaration and the explicit reset at the end decide what is still alive when.
 */
#include "shell/shell_program.h"

#include <unistd.h>

#include <QApplication>
#include <QWebEngineProfile>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/shell_message.h"
#include "platform/desktop.h"
#include "platform/desktop_window.h"
#include "platform/main_loop.h"
#include "platform/message_window.h"
#include "shell/browser_input_filter.h"
#include "shell/browser_profile.h"
#include "shell/console_log.h"
#include "shell/downloads.h"
#include "shell/shell_messages.h"
#include "shell/shell_window.h"

namespace {

std::string currentDirectory() {
  char path[PATH_MAX];
  // Falls back to a relative path when the directory cannot be read, so the log and cache still
  // get a usable location.
  return getcwd(path, sizeof path) ? path : ".";
}

// The shell's window once it exists; dialogs and boxes belong to it.
ShellWindow* mainWindow = nullptr;
QWidget* dialogOwner() { return mainWindow; }

// The main program shuts down on this close.
void closeMorvext() {
  if (const auto morvext = platform::findWindow(kMainWindowClass, kMainWindowTitle)) {
    platform::sendMessage(morvext, platform::kMsgClose, kShellCloseParam,
                          static_cast<int64_t>(kShellCloseParam));
  }
}

}  // namespace

int runShell(const std::string& startAddress) {
  // The browser's sandbox cannot start for root (as on build machines).
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  const std::string workingDirectory = currentDirectory();

  registerShellSchemes();
  platform::chooseDesktopModePreferringX11();
  if (!platform::isDesktop()) {
    std::fprintf(stderr, "MorvextUI: no display to show the interface on\n");
    return 0;
  }
  QCoreApplication::setApplicationName("MorvextUI");

  ConsoleLog consoleLog(workingDirectory);
  BrowserServices services;
  // The window and its pages refer to this one object, and the ShellWindow constructor adds
  // openPopup to it, so popups see the same services.
  services.startAddress = startAddress;
  services.consoleLog = &consoleLog;

  // Made and destroyed in this order: the profile outlives every page.
  std::unique_ptr<QWebEngineProfile> profile(makeShellProfile(workingDirectory));
  handleDownloads(profile.get(), dialogOwner);
  BrowserInputFilter inputFilter;
  qApp->installEventFilter(&inputFilter);

  auto window = std::make_unique<ShellWindow>(profile.get(), services, [] {
    closeMorvext();
    platform::quitMainLoop(0);
  });
  mainWindow = window.get();
  platform::MessageWindow messages(kShellWindowClass, kMainWindowTitle,
                                   [&window](const platform::IncomingMessage& message) {
                                     return handleShellMessage(*window, message);
                                   });
  if (messages.handle() == 0) {
    std::fprintf(stderr, "MorvextUI: cannot create its window\n");
    return 0;
  }
  // The listener is called at once with the current id and again when the toolkit makes the
  // desktop window anew.
  window->onDesktopWindowChange(
      [&messages](platform::DesktopWindowId desktop) { messages.attachDesktopWindow(desktop); });

  platform::MainLoopHandlers handlers;
  handlers.onQuitSignal = [&window] { window->closeForQuit(); };
  platform::stopTimer();  // the shell has no use for the 16 ms tick
  const int code = platform::runMainLoop(handlers);
  // Cleared before the window is destroyed, so that dialogOwner cannot return a dangling pointer
  // during the teardown.
  mainWindow = nullptr;
  window.reset();
  return code;
}
