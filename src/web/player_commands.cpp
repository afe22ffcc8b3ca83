/*
 * Carries out the seek, start over, track and volume commands on the output launched last. A
 * command with numbers has them parsed first, so a malformed one is refused whatever is playing.
 * Then the intro and the state of the output are checked, and only after that does the request go
 * to the player or, for the volume, to the switcher.
 */
#include "web/player_commands.h"

#include <map>
#include <string_view>
#include <vector>

#include "control/switcher.h"
#include "media/media_sources.h"
#include "media/player.h"
#include "web/structured_command.h"

namespace {

constexpr const char* kLiveStream = "FAIL: A live stream cannot be paused or wound.";
constexpr const char* kNothingPlays = "FAIL: Nothing plays on the TV.";

// The film commands are for the TV launched last.
int filmOutput(Switcher& switcher) { return switcher.lastLaunched(); }
Player& livePlayer(Switcher& switcher) {
  return switcher.media().playerOfOutput(filmOutput(switcher));
}
bool introActive(Switcher& switcher) { return switcher.introActive(filmOutput(switcher)); }
bool outputStarted(Switcher& switcher) {
  return switcher.engine().output(filmOutput(switcher)).started();
}

// The NAME=PL=VALUE fields after the command word, as numbers; false when a
// field is not one of NAMES, repeats, is missing or is not a number.
bool readNumbers(const std::string& commandText, const std::vector<std::string>& names,
                 std::map<std::string, int>& numbers) {
  if (commandText.size() >= kCommandBufferBytes) return false;
  const std::vector<std::string> segments = commandSegments(commandText);
  // With exactly one field for each name and repeats refused below, an unknown field name always
  // leaves a wanted one missing. The last loop finds that, so names need no check while they are
  // read.
  if (segments.size() != names.size() + 1) return false;
  for (size_t i = 1; i < segments.size(); ++i) {
    const CommandField field = splitField(segments[i]);
    int value = 0;
    if (field.parts != 2 || numbers.count(field.name) != 0 || !parseDecimalInt(field.value, value))
      return false;
    numbers[field.name] = value;
  }
  for (const std::string& name : names)
    if (numbers.count(name) == 0) return false;
  return true;
}

// Why what plays cannot take a seek, a start over or a track choice; empty
// when it can.
std::string cannotWind(Switcher& switcher) {
  // The intro is asked about first, so that while it runs the answer is INHEADER and not one of
  // the failure reasons below.
  if (introActive(switcher)) return "INHEADER";
  if (!outputStarted(switcher)) return kNothingPlays;
  const PlayerProgress progress = livePlayer(switcher).progress();
  if (livePlayer(switcher).stateText() == "Stopped") return kNothingPlays;
  if (!progress.seekable) return kLiveStream;
  return "";
}

CommandAnswer ok() { return plainAnswer("OK"); }

CommandAnswer seek(Switcher& switcher, const std::string& commandText) {
  std::map<std::string, int> numbers;
  // The value is looked up only after readNumbers succeeded, which guarantees the entry exists; on
  // a failed parse the lookup is skipped. No upper limit is checked here.
  if (!readNumbers(commandText, {"ms"}, numbers) || numbers["ms"] < 0)
    return refuseCommand(commandText, "(7) Error in Command:");
  const std::string why = cannotWind(switcher);
  if (!why.empty()) return plainAnswer(why);
  livePlayer(switcher).requestSeek(numbers["ms"]);
  return ok();
}

CommandAnswer startOver(Switcher& switcher) {
  const std::string why = cannotWind(switcher);
  if (!why.empty()) return plainAnswer(why);
  livePlayer(switcher).requestStartOver();
  return ok();
}

CommandAnswer chooseTracks(Switcher& switcher, const std::string& commandText) {
  std::map<std::string, int> numbers;
  if (!readNumbers(commandText, {"audio", "subtitle"}, numbers))
    return refuseCommand(commandText, "(7.1) Error in Command:");
  // These checks leave out whether the player can seek, so a stream that cannot be wound may still
  // have its tracks chosen.
  if (introActive(switcher)) return plainAnswer("INHEADER");
  if (!outputStarted(switcher) || livePlayer(switcher).stateText() == "Stopped")
    return plainAnswer(kNothingPlays);
  const TrackChoice choice = livePlayer(switcher).trackChoice();
  const int audio = numbers["audio"];
  const int subtitle = numbers["subtitle"];
  // With two audio tracks, -1, 0 and 1 pass and 2 is refused. The sizes are cast to int because in
  // an unsigned comparison -1 would become a huge number and be refused.
  if (audio < -1 || audio >= static_cast<int>(choice.audio.size()) || subtitle < -1 ||
      subtitle >= static_cast<int>(choice.subtitles.size()))
    return plainAnswer("FAIL: There is no such track.");
  livePlayer(switcher).requestTracks(audio, subtitle);
  return ok();
}

CommandAnswer volume(Switcher& switcher, const std::string& commandText) {
  std::map<std::string, int> numbers;
  if (!readNumbers(commandText, {"percent"}, numbers) || numbers["percent"] < 0 ||
      numbers["percent"] > kMaxVolumePercent)
    return refuseCommand(commandText, "(7.2) Error in Command:");
  if (introActive(switcher)) return plainAnswer("INHEADER");
  // Only the output has to be started: unlike the other commands, the volume does not ask whether
  // the player is stopped.
  if (!outputStarted(switcher)) return plainAnswer(kNothingPlays);
  const CommandResult set = switcher.setVolume(filmOutput(switcher), numbers["percent"]);
  return set.ok ? ok() : plainAnswer("FAIL: " + set.reason);
}

}  // namespace

std::optional<CommandAnswer> runPlayerCommand(Switcher& switcher, const std::string& commandText) {
  const std::string_view text = commandText;
  // Start over has no fields and must match exactly. The others match by their beginning, so one
  // with wrong fields is still answered here, as malformed, and not passed back as unknown.
  if (text == "cmd=vlcSTARTOVER") return startOver(switcher);
  if (text.starts_with("cmd=vlcSEEK&PL&")) return seek(switcher, commandText);
  if (text.starts_with("cmd=vlcTRACKS&PL&")) return chooseTracks(switcher, commandText);
  if (text.starts_with("cmd=vlcVOLUME&PL&")) return volume(switcher, commandText);
  return std::nullopt;
}
