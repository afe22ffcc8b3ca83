#include "web/status_document.h"

#include "core/log.h"

// Nothing there yet: the response keeps its presets.
void buildDevicesDocument(HttpRequest&) { writeLog("command API not built yet"); }
