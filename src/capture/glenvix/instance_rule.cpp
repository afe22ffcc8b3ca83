/*
 * Makes room for a new instance by finding an earlier one's control window, sending it a close and
 * looking again after a second.
 */
#include "capture/glenvix/instance_rule.h"

#include "capture/glenvix/glenvix_program.h"
#include "platform/clock.h"
#include "platform/message_window.h"

EarlierInstance closeEarlierInstance() {
  bool closed = false;
  for (int look = 0; look < 10; ++look) {
    const platform::WindowHandle window =
        platform::findWindow(kControlWindowName, kControlWindowName);
    if (window == 0) break;
    platform::sendMessage(window, platform::kMsgClose, 0, 0);
    closed = true;
    sleepMs(1000);
  }
  // The tenth close may have worked, so one last look decides.
  if (platform::findWindow(kControlWindowName, kControlWindowName) != 0) {
    return EarlierInstance::WouldNotClose;
  }
  return closed ? EarlierInstance::Closed : EarlierInstance::None;
}
