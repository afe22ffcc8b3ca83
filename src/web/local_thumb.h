#pragma once
#include <functional>
#include <optional>
#include <string>

#include "web/command_answer.h"

// "cmd=makeLocalThumb": the person picks a media file, its thumbnail is made
// in the data folder's "Thumbs" folder and its path is registered. JSON with
// the media id, the thumbnail name and the title; "CANCELLED" when no file
// was picked (always, headless); "FAIL" when no thumbnail could be made.
CommandAnswer makeLocalThumbCommand();

// Brings the interface shell's window forward (the dialog opens over it) and
// shows the file dialog in the Documents folder; no value when cancelled.
std::optional<std::string> chooseLocalMediaFile();

// The steps after a file was picked. MAKETHUMB writes the picture of the
// media at its first path to its second and reports success.
using ThumbnailMaker = std::function<bool(const std::string& mediaPath, const std::string& thumbPath)>;
CommandAnswer localThumbAnswer(const std::string& mediaPath, const ThumbnailMaker& makeThumb);

// Makes the picture of MEDIAPATH in the data folder's "Thumbs" folder: the
// tile picture name ("THUMB-<stamp>.png"), or empty when none could be made
// (logged).
std::string localThumbPicture(const std::string& mediaPath, const ThumbnailMaker& makeThumb);

// The title shown for a media path: its file name, at most 255 bytes (a UTF-8
// sequence is not cut), or one blank for a path without "/".
std::string localMediaTitle(const std::string& mediaPath);
