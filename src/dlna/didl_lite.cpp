/*
 * Builds the address of each output's live stream and the DIDL-Lite document that describes it to
 * a renderer. folderOf turns the output into the folder that path, URL and item id share, and
 * liveStreamOutputOfPath turns a requested path back into the output. The document is joined from
 * fixed fragments that end in the middle of an attribute, so their order matters.
 */
#include "dlna/didl_lite.h"

namespace {

constexpr const char* kDidlStart =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\""
    " xmlns:sec=\"http://www.sec.co.kr/\""
    " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";

constexpr const char* kStreamName = "MorvextLiveStream.mp4";
constexpr const char* kItemPlain = "\" parentID=\"0\" restricted=\"1\">";
constexpr const char* kItemManagedUnrestricted =
    "\" parentID=\"0\" restricted=\"0\" dlna:dlnaManaged=\"00000004\">";
constexpr const char* kItemManaged =
    "\" parentID=\"0\" restricted=\"1\" dlna:dlnaManaged=\"00000004\">";

// The folder number of OUTPUT's stream: 0 for output 1, 1 for output 2.
std::string folderOf(int output) {
  // Numbers outside 1 and 2 still give a valid folder: 0 and below fall into folder 0, 3 and above
  // into folder 1.
  return std::to_string(output >= kLastTvOutput ? 1 : 0);
}

constexpr const char* kItemBody =
    "<dc:title>Morvext Live Video Stream</dc:title>"
    "<upnp:class>object.item.videoItem</upnp:class>"
    "<dc:creator>Unknown</dc:creator>"
    "<upnp:genre>Unknown</upnp:genre>"
    "<res size=\"100000000\" duration=\"9:00:0.0\" nrAudioChannels=\"2\" protocolInfo=\"";

}  // namespace

std::string liveStreamPath(int output) { return "/" + folderOf(output) + "/" + kStreamName; }

int liveStreamOutputOfPath(std::string_view path) {
  return path.starts_with("/1/") ? kLastTvOutput : kFirstTvOutput;
}

std::string liveStreamUrl(const std::string& address, int port, int output) {
  return "http://" + address + ":" + std::to_string(port) + liveStreamPath(output);
}

std::string liveStreamDidl(const std::string& didlVariant, const std::string& protocolInfo,
                           const std::string& url, int output) {
  const char* item = kItemPlain;
  if (didlVariant == "managed04r0") {
    item = kItemManagedUnrestricted;
  } else if (didlVariant == "managed04") {
    item = kItemManaged;
  }
  std::string document = kDidlStart;
  // Leaves the id attribute open; the item fragment chosen above begins with its closing quote.
  // For output 1 the id reads 0\MorvextLiveStream.mp4, with a backslash where the path has a
  // slash.
  document += "<item id=\"" + folderOf(output) + "\\" + kStreamName;
  document += item;
  document += kItemBody;
  // kItemBody ends inside the protocolInfo attribute, which the next append closes. Nothing is
  // escaped here, so protocolInfo and url must already be valid XML text.
  document += protocolInfo;
  document += "\">";
  document += url;
  document += "</res></item></DIDL-Lite>";
  return document;
}
