#pragma once
#include <string>

class QWebEngineProfile;

// The one browser profile of the shell: storage and cache in "cache" under
// the working directory, Chromium's own error pages off (the shell shows its
// own), addresses of schemes the browser does not know refused, and
// "spotify:" addresses handed to the system.

// Before the toolkit starts: makes "spotify" a scheme the browser knows.
void registerShellSchemes();
QWebEngineProfile* makeShellProfile(const std::string& workingDirectory);

// Whether a navigation goes to the system instead of the browser; such an
// address is opened with the desktop's default application.
bool openedBySystem(const std::string& address);
