#include "web/http_server.h"
#include "web/request_router.h"

// Nothing there yet: replaced by the HTTP server.
bool startHttpServer() { return false; }
void setWebContentAddress(const std::string&) {}
