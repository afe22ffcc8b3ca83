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
#include "web/switcher_access.h"
#include "web/local_thumb.h"
#include "web/recordings_list.h"

namespace {

// A player command may name its TV: "cmd=vlcPAUSE&playon=UUID". Without
// one it is for the TV launched last.
constexpr std::string_view kPlayOnField = "&playon=";
thread_local int commandOutput = 1;
// The web-capture controller's hidden window and the message that raises
// the Chrome it drives.
constexpr const char* kCaptureControlWindow = "MORVEXTCHROMECONTROL";
constexpr uint32_t kMsgCaptureToFront = 2025;

CommandAnswer ok() { return plainAnswer("OK"); }

CommandAnswer postControl(int code) {
  webSwitcher().control(commandOutput, code);
  return ok();
}

// Play and pause wait while the intro clip runs.
CommandAnswer postControlAfterIntro(int code) {
  if (webSwitcher().introActive(commandOutput)) return plainAnswer("INHEADER");
  return postControl(code);
}

CommandAnswer openVendorPage(const char* page) {
  const std::string address = currentSettings().vendorSite + page;
  if (!platform::openWithDefaultApplication(address)) writeLogText("Could not open ", address);
  return ok();
}

CommandAnswer captureControllerToFront() {
  const platform::WindowHandle window =
      platform::findWindow(kCaptureControlWindow, kCaptureControlWindow);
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
void keepRecordingTitles(const std::vector<std::string>& before) {
  // The recording follows output 1, whichever TV was launched last.
  const Output& live = webSwitcher().engine().output(1);
  if (!live.started()) return;
  const std::string title = live.playedTile().title;
  for (const std::string& name : recordingNames(kRecordingsFolder)) {
    if (std::find(before.begin(), before.end(), name) != before.end()) continue;
    if (!writeRecordingTitle(kRecordingsFolder, name, title))
      writeLogText("Could not keep the title of the recording ", name);
  }
}

struct FixedCommand {
  std::string_view text;
  CommandAnswer (*run)();
};

constexpr FixedCommand kFixedCommands[] = {
    {"cmd=makeLocalThumb", makeLocalThumbCommand},
    {"cmd=extChromeToFront", captureControllerToFront},
    {"cmd=showUI", [] { showInterfaceOnce(); return ok(); }},
    {"cmd=vlcFFWD", [] { return postControl(CONTROL_FAST_FORWARD); }},
    {"cmd=vlcPLAY", [] { return postControlAfterIntro(CONTROL_PLAY); }},
    {"cmd=vlcPAUSE", [] { return postControlAfterIntro(CONTROL_PAUSE); }},
    {"cmd=vlcRWND", [] { return postControl(CONTROL_REWIND); }},
    {"cmd=vlcSTOP", [] { return postControl(CONTROL_STOP); }},
    {"cmd=recordNowPressed",
     [] {
       const CommandResult started = webSwitcher().startRecording();
       if (!started.ok) {
         // Whatever was recording has been dropped with the failed restart.
         if (serverContext().recordState == 1) serverContext().recordState = 0;
         return recordingFailure(started);
       }
       serverContext().recordState = 1;
       return ok();
     }},
    {"cmd=recordThenPressed",
     [] {
       serverContext().recordState = 1;
       return ok();
     }},
    {"cmd=stopPressed",
     [] {
       const std::vector<std::string> before = recordingNames(kRecordingsFolder);
       const CommandResult saved = webSwitcher().stopAndSaveRecording();
       serverContext().recordState = 0;
       if (saved.ok) keepRecordingTitles(before);
       return saved.ok ? ok() : recordingFailure(saved);
     }},
    {"cmd=feedback", [] { return openVendorPage("/feedback.html"); }},
    {"cmd=help", [] { return openVendorPage("/help.html"); }},
    {"cmd=getRecordingsList", [] { return jsonAnswer(recordingsListText(kRecordingsFolder)); }},
    {"cmd=getRecordingsDetails", [] { return jsonAnswer(recordingsDetailsText(kRecordingsFolder)); }},
};

}  // namespace

std::optional<CommandAnswer> runFixedCommand(const std::string& commandText) {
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
    commandOutput = webSwitcher().lastLaunched();
    if (!tv.empty()) {
      commandOutput = webSwitcher().outputOf(tv);
      if (commandOutput == 0) return plainAnswer("FAIL: The TV plays nothing from Morvext");
    }
    return command.run();
  }
  return std::nullopt;
}
