#pragma once

// Builds the interface file index, binds the HTTP port of the settings on all
// interfaces and starts the accept thread. False when the port cannot be
// bound (the server is then not running).
bool startHttpServer();
