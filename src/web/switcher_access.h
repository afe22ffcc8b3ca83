#pragma once

class Switcher;

// The switcher the web server was started with: every request handler
// drives the engine through it. Set once by startHttpServer, before the
// first request; the switcher outlives the server.
Switcher& webSwitcher();
void useWebSwitcher(Switcher& switcher);
