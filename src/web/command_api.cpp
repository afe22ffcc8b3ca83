/*
 * Turns one command text into an answer by offering it to the fixed commands, the player commands
 * and the prefix-matched tile and recording commands in turn, then stores the result in the
 * request.
 */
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

CommandAnswer answerFor(WebContext& context, const std::string& commandText) {
  if (auto fixed = runFixedCommand(context, commandText)) return *fixed;
  if (auto player = runPlayerCommand(context.switcher, commandText)) return *player;
  const std::string_view text = commandText;
  if (text.starts_with("cmd=saveTile")) return saveTileCommand(commandText);
  if (text.starts_with("cmd=deleteTile")) return deleteTileCommand(commandText);
  if (text.starts_with("cmd=deleteRecording&PL&"))
    return deleteRecordingCommand(kRecordingsFolder, commandText);
  // Whatever no earlier step took ends here, so a misspelt command is handled as a launch too.
  return context.launches.run(context.switcher, commandText);
}

}  // namespace

// Text without a zero byte stays whole, because substr then gets npos as its length.
void runCommand(WebContext& context, HttpRequest& request, const std::string& commandText) {
  // The command is a text: a decoded zero byte ends it.
  const CommandAnswer answer = answerFor(context, commandText.substr(0, commandText.find('\0')));
  request.answer = answer.text;
  if (answer.json) request.contentType = "application/json";
  request.extraHeader = kNoCacheHeader;
}
