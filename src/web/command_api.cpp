#include "web/command_api.h"

#include "core/log.h"

// Nothing there yet: the response keeps its presets.
void runCommand(HttpRequest&, const std::string&) { writeLog("command API not built yet"); }
