/*
 * Pins the DIDL-Lite document and the address that describe a live stream to a renderer. The
 * expected document is put together from a fixed start, an item element that depends on the
 * variant, and a fixed body, then compared byte by byte, so even a changed space fails. The
 * address tests build a path from an output number and read the number back from a path.
 */
#include "dlna/didl_lite.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kUrl = "http://10.77.0.1:41234/0/MorvextLiveStream.mp4";
constexpr const char* kInfo = "http-get:*:video/mpeg:DLNA.ORG_OP=01";

const std::string kStart =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\" xmlns:sec=\"http://www.sec.co.kr/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">";
// Repeats the text of kInfo and kUrl, so a change to either constant has to be made here too.
const std::string kBody =
    "<dc:title>Morvext Live Video Stream</dc:title><upnp:class>object.item.videoItem</upnp:class>"
    "<dc:creator>Unknown</dc:creator><upnp:genre>Unknown</upnp:genre>"
    "<res size=\"100000000\" duration=\"9:00:0.0\" nrAudioChannels=\"2\" "
    "protocolInfo=\"http-get:*:video/mpeg:DLNA.ORG_OP=01\">"
    "http://10.77.0.1:41234/0/MorvextLiveStream.mp4</res></item></DIDL-Lite>";

TEST(LiveStreamDidl, ThreeTemplatesByteForByte) {
  struct Case {
    const char* variant;
    std::string item;
  };
  // The variant changes only the item element. managed04r0 differs from managed04 in
  // restricted="0". Names are compared with case, so "Managed04" gets the plain item, as does an
  // empty name.
  const Case cases[] = {
      {"managed04r0",
       "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"0\" "
       "dlna:dlnaManaged=\"00000004\">"},
      {"managed04",
       "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"1\" "
       "dlna:dlnaManaged=\"00000004\">"},
      {"plain", "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"1\">"},
      {"Managed04", "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"1\">"},
      {"", "<item id=\"0\\MorvextLiveStream.mp4\" parentID=\"0\" restricted=\"1\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    EXPECT_EQ(liveStreamDidl(c.variant, kInfo, kUrl, 1), kStart + c.item + kBody);
  }
}

TEST(LiveStreamDidl, LongProtocolInfoIsKeptWhole) {
  // 2047 characters is the longest protocolInfo that the device type table keeps. The info must be
  // followed directly by the address and the closing tags, which shows that nothing was cut.
  const std::string info(2047, 'x');
  const std::string document = liveStreamDidl("plain", info, kUrl, 1);
  EXPECT_GT(document.size(), 1023u);
  EXPECT_NE(document.find(info + "\">" + kUrl + "</res></item></DIDL-Lite>"), std::string::npos);
}

// Each TV output has its own address; the first keeps the one it always had.
TEST(LiveStreamUrl, EachOutputHasItsOwnAddressAndItemAndPathsReadBack) {
  EXPECT_EQ(liveStreamUrl("10.77.0.1", 41234, 1), kUrl);
  // The folder in the path is the output number less one: output 2 is under /1/, and its item id
  // starts with 1 as well.
  EXPECT_EQ(liveStreamUrl("10.77.0.1", 41234, 2), "http://10.77.0.1:41234/1/MorvextLiveStream.mp4");
  EXPECT_NE(liveStreamDidl("plain", kInfo, "u", 2).find("<item id=\"1\\MorvextLiveStream.mp4\""),
            std::string::npos);
  // Paths that name no known output are read as output 1. "/10/" shows that the whole folder name
  // counts, not its first digit.
  const std::pair<const char*, int> paths[] = {
      {"/0/MorvextLiveStream.mp4", 1}, {"/1/MorvextLiveStream.mp4", 2},
      {"/", 1}, {"/other", 1}, {"/10/MorvextLiveStream.mp4", 1}, {"", 1}};
  for (const auto& [path, output] : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(liveStreamOutputOfPath(path), output);
    // Building the path again is checked here for output 2 only, because several different paths
    // are read as output 1.
    if (std::string(path).ends_with(".mp4") && output == 2)
      EXPECT_EQ(liveStreamPath(output), path);
  }
  EXPECT_EQ(liveStreamPath(1), "/0/MorvextLiveStream.mp4");
}

}  // namespace
