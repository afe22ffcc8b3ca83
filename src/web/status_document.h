#pragma once
#include "web/http_request.h"

// Fills REQUEST with the device status document "/devices.json".
void buildDevicesDocument(HttpRequest& request);
