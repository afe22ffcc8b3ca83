#pragma once
#include <string>

class Switcher;

// The server's start (log, stream settings, sound rate, DLNA) and its end
// (the recording saved, the engine and DLNA stopped, the media let go).
bool initialiseServer(Switcher& switcher);
void shutdownServer(Switcher& switcher);
// The settings reload hands DLNA the device types fetched again.
void reloadDlnaConfig(const std::string& configText);
