#pragma once
#include <string>

// UPnP start-up, renderer discovery and configuration.
bool dlnaStart(const std::string& friendlyName, const std::string& configText);
bool dlnaStop();
bool dlnaReloadConfig(const std::string& configText);
bool dlnaRefreshRenderers();
bool dlnaSetRenderersChangedCallback(void (*callback)());

// The DLNA state shown in the status document.
void setDlnaStateText(const std::string& text);
std::string dlnaStateText();
