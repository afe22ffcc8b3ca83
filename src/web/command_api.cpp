#include "web/command_api.h"

#include <string_view>

#include "web/cache_policy.h"
#include "web/command_table.h"
#include "stream/recording.h"
#include "web/launch_command.h"
#include "web/player_commands.h"
#include "web/recordings_list.h"
#include "web/tile_commands.h"

namespace {

CommandAnswer answerFor(Switcher& switcher, const std::string& commandText) {
  if (auto fixed = runFixedCommand(switcher, commandText)) return *fixed;
  if (auto player = runPlayerCommand(switcher, commandText)) return *player;
  const std::string_view text = commandText;
  if (text.starts_with("cmd=saveTile")) return saveTileCommand(commandText);
  if (text.starts_with("cmd=deleteTile")) return deleteTileCommand(commandText);
  if (text.starts_with("cmd=deleteRecording&PL&"))
    return deleteRecordingCommand(kRecordingsFolder, commandText);
  return launchCommand(switcher, commandText);
}

}  // namespace

void runCommand(Switcher& switcher, HttpRequest& request, const std::string& commandText) {
  // The command is a text: a decoded zero byte ends it.
  const CommandAnswer answer = answerFor(switcher, commandText.substr(0, commandText.find('\0')));
  request.answer = answer.text;
  if (answer.json) request.contentType = "application/json";
  request.extraHeader = kNoCacheHeader;
}
