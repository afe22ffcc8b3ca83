#include "platform/service_manager.h"

#include <systemd/sd-daemon.h>

namespace platform {

void notifyServiceReady(const std::string& status) {
  sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void notifyServiceStopping() { sd_notify(0, "STOPPING=1"); }

}  // namespace platform
