#pragma once

typedef struct _GUPnPContext GUPnPContext;

// Serves the files of the content directory at the addresses its Browse
// answers give them (GET and HEAD, with byte ranges), on the media server's
// HTTP server beside the live stream. UPnP thread.
void addContentFileHandler(GUPnPContext* context);
