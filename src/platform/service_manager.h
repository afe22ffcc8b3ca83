#pragma once
#include <string>

// Telling the service manager (systemd) how the service stands, through
// libsystemd (library morvext_platform_service). Without a manager waiting
// for it (the program was not started as a notify service) every call does
// nothing.
namespace platform {

// The service is up: a unit of Type=notify counts as started from now on.
// STATUS is shown by "systemctl status".
void notifyServiceReady(const std::string& status);
// The service is on its way out.
void notifyServiceStopping();

}  // namespace platform
