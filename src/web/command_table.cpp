#include "web/command_table.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "control/switcher.h"
#include "core/foreground.h"
#include "core/log.h"
#include "core/server_context.h"
#include "core/settings.h"
#include "media/media_sources.h"
#include "platform/message_window.h"
#include "platform/process.h"
#include "stream/recording.h"
#include "web/launch_command.h"
#include "web/local_thumb.h"
#include "web/recordings_list.h"

namespace {

// A player command may name its TV: "cmd=vlcPAUSE&playon=UUID". Without
// one it is for the TV launched last.
constexpr std::string_view kPlayOnField = "&playon=";
// The web-capture controller's hidden window and the message that raises
// the Chrome it drives.
constexpr const char* kCaptureControlWindow = "MORVEXTCHROMECONTROL";
constexpr uint32_t kMsgCaptureToFront = 2025;

CommandAnswer ok() { return plainAnswer("OK"); }

// What a fixed command runs over: the request's context, its switcher, and
// the output of the TV it is for.
struct CommandTarget {
  WebContext& context;
  Switcher& switcher;
  int output;
};

CommandAnswer postControl(const CommandTarget& target, int code) {
  target.switcher.control(target.output, code);
  return ok();
}

// Play and pause wait while the intro clip runs.
CommandAnswer postControlAfterIntro(const CommandTarget& target, int code) {
  if (target.switcher.introActive(target.output)) return plainAnswer("INHEADER");
  return postControl(target, code);
}

CommandAnswer openVendorPage(const char* page) {
  const std::string address = currentSettings().vendorSite + page;
  // A failed open is only logged; the client still gets OK.
  if (!platform::openWithDefaultApplication(address)) writeLogText("Could not open ", address);
  return ok();
}

CommandAnswer captureControllerToFront() {
  const platform::WindowHandle window =
      platform::findWindow(kCaptureControlWindow, kCaptureControlWindow);
  // Without the window nothing is sent, and the answer is OK all the same.
  if (window != 0) {
    platform::setForegroundWindow(window);
    platform::sendMessage(window, kMsgCaptureToFront, 0, 0);
  }
  return ok();
}

// "FAIL: " and the reason, which the interface shows.
CommandAnswer recordingFailure(const CommandResult& outcome) {
  return plainAnswer("FAIL: " + outcome.reason);
}

// A recording's own name is its time; what it is of goes beside it: the
// title of the tile the live output plays as it is saved.
void keepRecordingTitles(WebContext& context, const std::vector<std::string>& before) {
  // The recording follows output 1, whichever TV was launched last.
  const Output& live = context.switcher.engine().output(1);
  if (!live.started()) return;
  const std::string title = live.playedTile().title;
  for (const std::string& name : recordingNames(kRecordingsFolder)) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    if (!writeRecordingTitle(kRecordingsFolder, name, title))
      writeLogText("Could not keep the title of the recording ", name);
  }
}

using Target = const CommandTarget&;

struct FixedCommand {
  std::string_view text;
  CommandAnswer (*run)(const CommandTarget& target);
};

constexpr FixedCommand kFixedCommands[] = {
    {"cmd=makeLocalThumb", [](Target) { return makeLocalThumbCommand(); }},
    {"cmd=extChromeToFront", [](Target) { return captureControllerToFront(); }},
    {"cmd=showUI", [](Target) { showInterfaceOnce(); return ok(); }},
    {"cmd=vlcFFWD", [](Target target) { return postControl(target, CONTROL_FAST_FORWARD); }},
    {"cmd=vlcPLAY", [](Target target) { return postControlAfterIntro(target, CONTROL_PLAY); }},
    {"cmd=vlcPAUSE", [](Target target) { return postControlAfterIntro(target, CONTROL_PAUSE); }},
    {"cmd=vlcRWND", [](Target target) { return postControl(target, CONTROL_REWIND); }},
    {"cmd=vlcSTOP", [](Target target) { return postControl(target, CONTROL_STOP); }},
    {"cmd=recordNowPressed",
     [](Target target) {
       const CommandResult started = target.switcher.startRecording();
       if (!started.ok) {
         // Whatever was recording has been dropped with the failed restart.
         if (serverContext().recordState == 1) serverContext().recordState = 0;
         return recordingFailure(started);
       }
       serverContext().recordState = 1;
       return ok();
     }},
    {"cmd=recordThenPressed",
     [](Target) {
       serverContext().recordState = 1;
       return ok();
     }},
    {"cmd=stopPressed",
     [](Target target) {
       const std::vector<std::string> before = recordingNames(kRecordingsFolder);
       const CommandResult saved = target.switcher.stopAndSaveRecording();
       serverContext().recordState = 0;
       if (saved.ok) keepRecordingTitles(target.context, before);
       return saved.ok ? ok() : recordingFailure(saved);
     }},
    {"cmd=feedback", [](Target) { return openVendorPage("/feedback.html"); }},
    {"cmd=help", [](Target) { return openVendorPage("/help.html"); }},
    {"cmd=getRecordingsList",
     [](Target) { return jsonAnswer(recordingsListText(kRecordingsFolder)); }},
    {"cmd=getRecordingsDetails",
     [](Target) { return jsonAnswer(recordingsDetailsText(kRecordingsFolder)); }},
};

}  // namespace

std::optional<CommandAnswer> runFixedCommand(WebContext& context, const std::string& commandText) {
  Switcher& switcher = context.switcher;
  std::string_view text = commandText;
  std::string tv;
  // Only a fixed command takes the field; any other text (a launch) is not
  // one, whatever it holds.
  if (const std::size_t field = text.find(kPlayOnField); field != std::string_view::npos) {
    tv = std::string(text.substr(field + kPlayOnField.size()));
    text = text.substr(0, field);
  }
  for (const FixedCommand& command : kFixedCommands) {
    if (text != command.text) continue;
    CommandTarget target{context, switcher, switcher.lastLaunched()};
    if (!tv.empty()) {
      target.output = switcher.outputOf(tv);
      if (target.output == 0) return plainAnswer("FAIL: The TV plays nothing from Morvext");
    }
    return command.run(target);
  }
  return std::nullopt;
}
