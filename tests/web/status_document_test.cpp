#include "web/status_document.h"

#include <string>

#include <gtest/gtest.h>

#include "command_support.h"
#include "control/switcher.h"
#include "core/server_context.h"
#include "dlna/dlna.h"
#include "web_servers.h"

namespace {

// Fits a disabled recorder, an empty DLNA text and nothing playing. It stops inside the devices
// array, so with no renderers "]}" completes it.
const std::string kHead =
    "{\"recordState\":\"disabled\",\"signedIn\":\"true\",\"dlnaState\":\"\","
    "\"vlcState\":\"NothingSpecial\",\"vlcMediaType\":\"None\",\"devices\":[";

// Leaves the object open: the caller adds "}," between entries and "}]}" after the last. Label and
// id go in unchanged, so they must be passed already escaped. The uneven spaces round the colons
// are part of the expected bytes.
std::string entry(const std::string& label, const std::string& id, bool playing) {
  return "{\"name\": \"external\",\"icon\" : \"./images/device-icons/device-02.svg\","
         "\"iconHighlighted\" : \"./images/device-icons/device-02.svg\",\"label\" : \"" +
         label + "\"," +
         (playing ? "\"class\" : \"devicesPlaying\",\"label2\" : \"testing\","
                  : "\"class\" : \"devices\",") +
         "\"idx\" : \"" + id + "\"";
}

TEST(DevicesDocument, ServedByteExactForZeroOneAndTwoRenderers) {
  const struct {
    std::vector<RendererListEntry> renderers;
    std::string document;
  } cases[] = {
      {{}, kHead + "]}"},
      {{{"TV One", "uuid:1"}}, kHead + entry("TV One", "uuid:1", false) + "}]}"},
      // The name is cut at its "(", as the renderer list keeps it.
      {{{"TV One", "uuid:1"}, {"Den TV (DMR)", "uuid:2"}},
       kHead + entry("TV One", "uuid:1", false) + "}," + entry("Den TV ", "uuid:2", false) + "}]}"},
  };
  serverContext().recordState = -1;
  web_test::dlna().setStateText("");
  for (const auto& c : cases) {
    web_test::showRenderers(c.renderers);
    const web_test::Reply reply = web_test::get("/devices.json");
    EXPECT_TRUE(reply.wellFormed);
    EXPECT_EQ(reply.body, c.document);
    EXPECT_EQ(reply.headers.at("Content-Type"), "application/json");
    EXPECT_EQ(reply.headers.at("Cache-Control"), "no-transform,public,max-age=0,s-maxage=0");
  }
  web_test::showRenderers({});
}

// Names that once cut to nothing or broke the JSON: every renderer is listed
// (an odd name by its id), a gap in the slots ends nothing, and bytes that
// are not UTF-8 become U+FFFD.
TEST(DevicesDocument, ListsEveryRendererWhateverItsNameAndAcrossAGap) {
  serverContext().recordState = -1;
  web_test::dlna().setStateText("");
  RendererList list{};
  fillRendererList(list, {{"(x", "uuid:1"},
                          {"", "uuid:2"},
                          {"   ", "uuid:3"},
                          {"gap", "uuid:gap"},
                          {"Caf\xe9 TV", "uuid:5"}});
  list.names[3][0] = '\0';
  list.ids[3][0] = '\0';
  web_test::listRenderers(list);
  EXPECT_EQ(web_test::get("/devices.json").body,
            kHead + entry("(x", "uuid:1", false) + "}," + entry("uuid:2", "uuid:2", false) + "}," +
                entry("uuid:3", "uuid:3", false) + "}," +
                entry("Caf\xEF\xBF\xBD TV", "uuid:5", false) + "}]}");
  web_test::showRenderers({});
}

TEST(DevicesDocument, ShowsRecordStatePlayerAndAPlayingRenderer) {
  DevicesStatus status;
  status.recordState = 1;
  status.dlnaState = "STOPPED";
  status.playerExists = true;
  status.playerState = "Playing";
  status.mediaKind = "Movie";
  // The third value says whether the renderer is playing, which changes its class and adds a
  // label2.
  status.renderers = {{"TV One", "uuid:1", false}, {"TV Two", "uuid:2", true}};
  EXPECT_EQ(devicesDocumentText(status),
            "{\"recordState\":\"recording\",\"signedIn\":\"true\",\"dlnaState\":\"STOPPED\","
            "\"vlcState\":\"Playing\",\"vlcMediaType\":\"Movie\",\"devices\":[" +
                entry("TV One", "uuid:1", false) + "}," + entry("TV Two", "uuid:2", true) +
                "}]}");
  status.recordState = 0;
  status.renderers.clear();
  EXPECT_TRUE(devicesDocumentText(status).starts_with("{\"recordState\":\"enabled\",\"signedIn\""));
}

TEST(DevicesDocument, OutsideTextsCannotBreakTheJson) {
  web_test::showRenderers({{"My \"TV\" \\ 1", "uuid:\"x\""}});
  web_test::dlna().setStateText("Renderer said \"no\"\r\n");
  EXPECT_EQ(web_test::get("/devices.json").body,
            "{\"recordState\":\"disabled\",\"signedIn\":\"true\","
            "\"dlnaState\":\"Renderer said \\\"no\\\"\\r\\n\","
            "\"vlcState\":\"NothingSpecial\",\"vlcMediaType\":\"None\",\"devices\":[" +
                entry("My \\\"TV\\\" \\\\ 1", "uuid:\\\"x\\\"", false) + "}]}");
  web_test::showRenderers({});
  web_test::dlna().setStateText("");
}

}  // namespace
