#include "web/tile_commands.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "content/media_id_registry.h"
#include "content/tile_catalogue.h"
#include "core/json_text.h"
#include "core/log.h"
#include "web/structured_command.h"

namespace {

constexpr const char* kTileDeleted = "{\"result\":\"ok\"}";

// What stands after a save: the place and title of the tile, and the title
// of the one it took the place of (another device may have saved there
// first).
CommandAnswer savedAnswer(int id, const std::string& cat, const std::string& title,
                          const TileEditReport& report) {
  std::string text = "{\"result\":\"ok\",\"id\":\"" + std::to_string(id) + "\",\"cat\":\"" +
                     jsonEscaped(cat) + "\",\"title\":\"" + jsonEscaped(title) + "\"";
  if (!report.replacedTitle.empty())
    text += ",\"replaced\":\"" + jsonEscaped(report.replacedTitle) + "\"";
  return jsonAnswer(text + "}");
}

// A well-formed edit that could not be done, with the reason the interface
// shows.
CommandAnswer refusedAnswer(const std::string& reason) {
  return jsonAnswer("{\"result\":\"refused\",\"reason\":\"" + jsonEscaped(reason) + "\"}");
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

struct SaveTileFields {
  std::optional<int> id;
  std::optional<std::string> exe, cmd, name, params, cat, image;
};

// Field names are recognised by their start, in this order.
void takeSaveTileField(SaveTileFields& fields, CommandField field) {
  const std::string& name = field.name;
  if (startsWith(name, "id")) {
    int id = 0;
    // A value that is no number leaves the id missing: never tile 0 by accident.
    if (parseDecimalInt(field.value, id)) fields.id = id;
    else fields.id.reset();
  } else if (startsWith(name, "exe")) {
    fields.exe = std::move(field.value);
  } else if (startsWith(name, "cmd")) {
    fields.cmd = std::move(field.value);
  } else if (startsWith(name, "name")) {
    fields.name = std::move(field.value);
  } else if (startsWith(name, "params")) {
    fields.params = std::move(field.value);
  } else if (startsWith(name, "cat")) {
    fields.cat = std::move(field.value);
  } else if (startsWith(name, "ima")) {
    fields.image = std::move(field.value);
  }
}

// Why PATH cannot be played as a file on the PC, or empty when it can.
std::string localFileProblem(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (std::filesystem::is_directory(status)) return "That is a folder, not a file";
  if (error || !std::filesystem::is_regular_file(status)) return "No such file";
  return "";
}

bool isBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

}  // namespace

CommandAnswer saveTileCommand(const std::string& commandText, const ThumbnailMaker& makeThumb) {
  if (commandText.size() >= kCommandBufferBytes)
    return refuseCommand(commandText, "(2) Error in Command:");
  const std::vector<std::string> segments = commandSegments(commandText);
  if (segments.size() != 8)
    return refuseCommand(commandText, "(2) Error incorrect number of Commands:");

  SaveTileFields fields;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    CommandField field = splitField(segments[i]);
    if (field.parts > 2) return refuseCommand(commandText, "(2) Error in Command:");
    takeSaveTileField(fields, std::move(field));
  }

  // The params are resolved with the tile's cmd wherever that field stands,
  // so a local-media id never goes into the file as if it were a path.
  if (fields.params && !resolveMediaParams(fields.cmd.value_or(""), *fields.params)) {
    writeLogOncePer("tile-edit", "Error in Creating tile: no such media id in " + commandText);
    return refusedAnswer("The chosen file is no longer known to Morvext. Choose it again.");
  }

  const bool complete = fields.id && *fields.id >= 0 && fields.exe && fields.cmd &&
                        fields.name && fields.params && fields.cat && fields.image;
  if (!complete) return refuseCommand(commandText, "(2.1) Error in Command:");
  if (*fields.exe == "Local" && *fields.cmd == "VLC") {
    const std::string problem = localFileProblem(*fields.params);
    if (!problem.empty()) return refusedAnswer(problem);
    if (isBlank(*fields.image)) {
      const std::string picture = localThumbPicture(*fields.params, makeThumb);
      if (!picture.empty()) fields.image = picture;
    }
  }
  TileEditReport report;
  if (saveTile(*fields.id, *fields.cat, *fields.exe, *fields.cmd, *fields.name, *fields.params,
               *fields.image, &report) != TileEdit::Done)
    return refusedAnswer(report.reason);
  return savedAnswer(*fields.id, *fields.cat, *fields.name, report);
}

CommandAnswer deleteTileCommand(const std::string& commandText) {
  if (commandText.size() >= kCommandBufferBytes)
    return refuseCommand(commandText, "(3) Error in Command:");
  const std::vector<std::string> segments = commandSegments(commandText);
  if (segments.size() != 3)
    return refuseCommand(commandText, "(3) Error incorrect number of Commands:");

  const CommandField idField = splitField(segments[1]);
  const CommandField catField = splitField(segments[2]);
  if (idField.parts > 2 || catField.parts > 2)
    return refuseCommand(commandText, "(3) Error in Command:");
  int id = 0;
  if (!startsWith(idField.name, "id") || !startsWith(catField.name, "cat") ||
      !parseDecimalInt(idField.value, id))
    return refuseCommand(commandText, "(3.1) Error in Command:");
  // No such tile, or a file that could not be rewritten: say so.
  TileEditReport report;
  if (deleteTile(id, catField.value, &report) != TileEdit::Done) return refusedAnswer(report.reason);
  return jsonAnswer(kTileDeleted);
}
