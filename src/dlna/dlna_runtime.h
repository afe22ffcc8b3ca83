#pragma once
// The UPnP objects and renderer state of a running DLNA subsystem. Only the
// files of this folder include it.
#include <libgupnp/gupnp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dlna/device_type_table.h"

// A renderer found on the network. Its GObjects are released on the UPnP
// thread.
struct KnownRenderer {
  std::string uuid;
  RendererDescription description;
  GUPnPServiceProxy* avTransport = nullptr;  // null: no AVTransport:1
  ~KnownRenderer();
};
using RendererReference = std::shared_ptr<KnownRenderer>;

struct DlnaRuntime {
  // UPnP thread only.
  GUPnPContext* context = nullptr;
  GUPnPRootDevice* rootDevice = nullptr;
  GUPnPControlPoint* controlPoint = nullptr;
  GUPnPService* contentDirectory = nullptr;
  GUPnPService* connectionManager = nullptr;
  std::string descriptionFolder;

  // Set before the stack starts, read-only while it runs.
  std::string friendlyName;
  std::string ownUuid;
  std::string serverAddress;
  int serverPort = 0;

  std::atomic<bool> started{false};
  std::atomic<void (*)()> renderersChanged{nullptr};

  // Renderer UUID to renderer, in order of arrival.
  std::mutex mapMutex;
  std::vector<RendererReference> renderers;

  // The renderer that play and stop act on. Never held with mapMutex.
  std::mutex currentMutex;
  RendererReference currentRenderer;
};

DlnaRuntime& dlnaRuntime();

// Media server: description, services and the stream handler (UPnP thread).
bool startMediaServer(DlnaRuntime& runtime);
void stopMediaServer(DlnaRuntime& runtime);

// Control point on "upnp:rootdevice" (UPnP thread).
void startControlPoint(DlnaRuntime& runtime);
void stopControlPoint(DlnaRuntime& runtime);
