#pragma once
#include <string>
#include <vector>

#include "web/command_answer.h"

// The recordings of a folder: its ".ts" files, without folders and without
// recordings kept as ".partial.ts", in the order the file system lists them.
// Empty when the folder is missing or cannot be read.
std::vector<std::string> recordingNames(const std::string& folder);

// The JSON array of those names; "[]" when there are none.
std::string recordingsListText(const std::string& folder);

// What a recording is of: one line of UTF-8 in a file beside it, named as
// the recording with this ending ("Recordings/_2024-05-03-21-40-12.ts.title"),
// written when the recording is saved; the recording's own name is fixed.
inline constexpr const char* kRecordingTitleEnding = ".title";
std::string recordingTitle(const std::string& folder, const std::string& name);
bool writeRecordingTitle(const std::string& folder, const std::string& name,
                         const std::string& title);

// "cmd=getRecordingsDetails": the JSON array of the recordings of FOLDER,
// newest first by the time they were saved, each
// {"name":"_2024-05-03-21-40-12.ts","title":"Holiday Film","lengthMs":40000,
// "savedAt":1714765212000} (an empty title when none was kept, lengthMs -1
// when it cannot be told, savedAt in ms since 1970).
std::string recordingsDetailsText(const std::string& folder);

// "cmd=deleteRecording&PL&name=PL=<name>": removes the recording of FOLDER
// the list names NAME, and its title file. Only a name the list holds is
// taken, and the file removed is the one the listing found, so no path in
// the request reaches the file system. {"result":"ok"}, or
// {"result":"refused","reason":"..."}; a malformed command answers "500".
CommandAnswer deleteRecordingCommand(const std::string& folder, const std::string& commandText);
