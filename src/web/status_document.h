#pragma once
#include <string>
#include <vector>

#include "web/http_request.h"

class Switcher;

// Fills REQUEST with the device status document "/devices.json".
void buildDevicesDocument(Switcher& switcher, HttpRequest& request);

// What the document shows, read at one moment.
struct DevicesStatus {
  struct Renderer {
    std::string name;
    std::string id;
    bool playing = false;
  };
  int recordState = -1;  // -1 disabled, 0 enabled, 1 recording
  std::string dlnaState;
  bool playerExists = false;
  std::string playerState;  // shown only when the player exists
  std::string mediaKind;
  std::vector<Renderer> renderers;
};

DevicesStatus currentDevicesStatus(Switcher& switcher);
std::string devicesDocumentText(const DevicesStatus& status);
