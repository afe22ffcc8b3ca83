/*
 * Builds the device status in two steps: the current state is first copied into a plain record,
 * then the JSON text is put together from that record alone. The text is joined by hand, so each
 * piece relies on the one before it for its opening brace or comma.
 */
#include "web/status_document.h"

#include "control/switcher.h"
#include "core/json_text.h"
#include "core/server_context.h"
#include "dlna/dlna.h"
#include "media/media_sources.h"
#include "web/cache_policy.h"

namespace {

// The fragment also opens the document's object, so it must come first. A number other than 0 and
// 1 counts as disabled.
const char* recordStateFragment(int recordState) {
  switch (recordState) {
    case 0: return "{\"recordState\":\"enabled\",";
    case 1: return "{\"recordState\":\"recording\",";
    default: return "{\"recordState\":\"disabled\",";
  }
}

}  // namespace

DevicesStatus currentDevicesStatus(Switcher& switcher) {
  DevicesStatus status;
  status.recordState = serverContext().recordState.load();
  // May be null; the state text is then empty and no renderers are listed.
  const Dlna* dlna = switcher.engine().dlna();
  status.dlnaState = dlna ? dlna->stateText() : "";
  Player& player = switcher.media().player(0);
  status.playerExists = switcher.media().playerExists();
  if (status.playerExists) {
    status.playerState = player.stateText();
    status.mediaKind = player.mediaKindText();
  }
  // The list is a temporary that lives as long as the loop, so its strings can be moved out.
  for (ListedRenderer& listed : dlna ? dlna->listedRenderers() : std::vector<ListedRenderer>{}) {
    DevicesStatus::Renderer renderer{std::move(listed.name), std::move(listed.id)};
    // Asked with renderer.id, since listed.id has been moved from by now.
    const int output = switcher.outputOf(renderer.id);
    renderer.playing = output != 0 && switcher.engine().output(output).started();
    status.renderers.push_back(std::move(renderer));
  }
  return status;
}

std::string devicesDocumentText(const DevicesStatus& status) {
  std::string text = recordStateFragment(status.recordState);
  text += "\"signedIn\":\"true\",";
  text += "\"dlnaState\":\"" + jsonEscaped(status.dlnaState) + "\",";
  if (status.playerExists) {
    text += "\"vlcState\":\"" + jsonEscaped(status.playerState) + "\",";
    text += "\"vlcMediaType\":\"" + jsonEscaped(status.mediaKind) + "\",";
  } else {
    text += "\"vlcState\":\"NothingSpecial\",";
    text += "\"vlcMediaType\":\"None\",";
  }
  text += "\"devices\":[";
  bool first = true;
  for (const DevicesStatus::Renderer& renderer : status.renderers) {
    // Each device object is left open at the end of its round; the next round closes it, and the
    // last one is closed after the loop. An empty list gives "devices":[].
    if (!first) text += "},";
    first = false;
    text += "{\"name\": \"external\",\"icon\" : \"./images/device-icons/device-02.svg\","
            "\"iconHighlighted\" : \"./images/device-icons/device-02.svg\",\"label\" : \"";
    text += jsonEscaped(renderer.name);
    text += "\",";
    if (renderer.playing)
      text += "\"class\" : \"devicesPlaying\",\"label2\" : \"testing\",";
    else
      text += "\"class\" : \"devices\",";
    text += "\"idx\" : \"" + jsonEscaped(renderer.id) + "\"";
  }
  if (!status.renderers.empty()) text += "}";
  text += "]}";
  return text;
}

void buildDevicesDocument(Switcher& switcher, HttpRequest& request) {
  request.answer = devicesDocumentText(currentDevicesStatus(switcher));
  request.contentType = "application/json";
  request.extraHeader = kNoCacheHeader;
}
