#pragma once
// Watching the transport of the renderers Morvext plays on (the state that
// renderer_transport.h publishes). Only the files of this folder include it.
#include <string>

#include "dlna/dlna_runtime.h"

// Any thread, before Play is sent: the renderer's Play counts from now, and
// its events are subscribed (once) on the UPnP thread.
void watchRenderer(const RendererReference& renderer);
// Any thread: the renderer answered ACTION with an error (CODE: its UPnP
// error code, 0 when the answer carried none).
void noteActionRefused(const std::string& uuid, const std::string& action,
                       const std::string& reason, int code);
// Any thread: Morvext told the renderer to stop; its connection closing
// says nothing about it.
void noteRendererStopped(const std::string& uuid);
// UPnP thread: the renderer left the network, or the stack stops.
void forgetRenderer(const std::string& uuid);
void forgetAllRenderers();
