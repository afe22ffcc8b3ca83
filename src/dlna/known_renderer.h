#pragma once
// A renderer found on the network. Only the files of this folder include it.
#include <libgupnp/gupnp.h>

#include <memory>
#include <string>

#include "dlna/device_type_table.h"

class UpnpThread;

// Its GObjects are released on the UPnP thread.
struct KnownRenderer {
  std::string uuid;
  RendererDescription description;
  GUPnPServiceProxy* avTransport = nullptr;  // never null once listed
  UpnpThread* thread = nullptr;              // where the proxy is released
  ~KnownRenderer();
};
using RendererReference = std::shared_ptr<KnownRenderer>;
