// Starting the toolkit. Qt ends the process when its platform plugin cannot
// connect, so the display is probed first and an unusable one means headless.
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/desktop_mode.h"

namespace platform::detail {
namespace {

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool x11Reachable() {
  if (environmentText("DISPLAY").empty()) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool ok = connection && xcb_connection_has_error(connection) == 0;
  if (connection) xcb_disconnect(connection);
  return ok;
}

bool waylandReachable() {
  std::string name = environmentText("WAYLAND_DISPLAY");
  if (name.empty()) return false;
  const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms";
  if (QDir(plugins).entryList({"libqwayland*.so"}).isEmpty()) return false;
  if (name.front() != '/') name = environmentText("XDG_RUNTIME_DIR") + "/" + name;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool displayUsable(bool preferX11) {
  // An explicit platform choice (for example "offscreen") is the user's.
  if (!environmentText("QT_QPA_PLATFORM").empty()) return true;
  if (x11Reachable()) {
    // Without the Wayland plugin Qt would still try Wayland first on a
    // Wayland session and fail; X11 is known to work.
    if (preferX11 || !waylandReachable()) qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
  }
  if (waylandReachable()) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    return true;
  }
  return false;
}

void startQtApplication() {
  // QApplication keeps references to these for its whole life, which is the
  // process's: it is never destroyed, windows may exist until exit.
  static char name[] = "Morvext";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  static QApplication* application = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  (void)application;
}

}  // namespace platform::detail
