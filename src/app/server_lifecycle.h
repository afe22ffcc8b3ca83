#pragma once
#include <string>

// Brings the server up inside the splash fade-out tick and takes it down on
// every quit path; both run on the main thread.
bool initialiseServer();
class MediaSources;
void shutdownServer(MediaSources& media);

// DLNA, built by initialiseServer: the stream engine tells it when the TVs'
// reads may reach the switcher; the settings reload hands it the device
// types fetched again.
void dlnaEngineStarted();
void reloadDlnaConfig(const std::string& configText);
