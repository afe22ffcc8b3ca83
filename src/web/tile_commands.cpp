#include "web/tile_commands.h"

#include <optional>
#include <string_view>
#include <vector>

#include "content/media_id_registry.h"
#include "content/tile_catalogue.h"
#include "web/structured_command.h"

namespace {

constexpr const char* kTileSaved = "{\"result\":\"ok\"}";
constexpr const char* kNoRoomForTile =
    "No room for another tile: the tiles would pass 65535 bytes. Delete a tile first.";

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

}  // namespace

CommandAnswer saveTileCommand(const std::string& commandText) {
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
  if (fields.params && !resolveMediaParams(fields.cmd.value_or(""), *fields.params))
    return refuseCommand(commandText, "Error in Creating tile:");

  const bool complete = fields.id && *fields.id >= 0 && fields.exe && fields.cmd &&
                        fields.name && fields.params && fields.cat && fields.image;
  if (!complete) return refuseCommand(commandText, "(2.1) Error in Command:");
  switch (saveTile(*fields.id, *fields.cat, *fields.exe, *fields.cmd, *fields.name,
                   *fields.params, *fields.image)) {
    case TileEdit::Done: return jsonAnswer(kTileSaved);
    case TileEdit::TooLong: return refuseCommand(kNoRoomForTile, "Error in Creating tile:");
    default: return refuseCommand(commandText, "(2.1) Error in Command:");
  }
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
  if (deleteTile(id, catField.value) != TileEdit::Done)
    return refuseCommand(commandText, "(3.1) Error in Command:");
  return jsonAnswer(kTileSaved);
}
