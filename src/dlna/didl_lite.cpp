/*
 * Builds the two texts that describe the live stream to a renderer: its URL and its DIDL-Lite
 * document. The document is joined from fixed parts in order, with the item tag chosen by variant
 * and the caller's protocolInfo and URL placed between them.
 */
#include "dlna/didl_lite.h"

#include <cstdio>

namespace {

constexpr const char* kDidlStart =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\""
    " xmlns:sec=\"http://www.sec.co.kr/\""
    " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";

constexpr const char* kItemPlain =
    "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"1\">";
constexpr const char* kItemManagedUnrestricted =
    "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"0\""
    " dlna:dlnaManaged=\"00000004\">";
constexpr const char* kItemManaged =
    "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"1\""
    " dlna:dlnaManaged=\"00000004\">";

// Ends inside the open protocolInfo attribute, so the value must follow directly and its closing
// quote comes after it.
constexpr const char* kItemBody =
    "<dc:title>Morvext Live Video Stream</dc:title>"
    "<upnp:class>object.item.videoItem</upnp:class>"
    "<dc:creator>Unknown</dc:creator>"
    "<upnp:genre>Unknown</upnp:genre>"
    "<res size=\"100000000\" duration=\"9:00:0.0\" nrAudioChannels=\"2\" protocolInfo=\"";

}  // namespace

std::string liveStreamUrl(const std::string& address, int port) {
  char url[512];
  // The path is the same whichever output plays; the stream handler picks the output itself. The
  // buffer holds at most 511 characters and the terminator.
  std::snprintf(url, sizeof url, "http://%s:%d/0/MorvextLiveStream.mp4", address.c_str(), port);
  return url;
}

std::string liveStreamDidl(const std::string& didlVariant, const std::string& protocolInfo,
                           const std::string& url) {
  // The plain item is preset, so an empty or unknown variant still gives a complete document.
  const char* item = kItemPlain;
  if (didlVariant == "managed04r0") {
    item = kItemManagedUnrestricted;
  } else if (didlVariant == "managed04") {
    item = kItemManaged;
  }
  std::string document = kDidlStart;
  document += item;
  document += kItemBody;
  document += protocolInfo;
  document += "\">";
  document += url;
  document += "</res></item></DIDL-Lite>";
  return document;
}
