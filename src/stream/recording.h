#pragma once
#include <ctime>
#include <string>

// The recording (muxer output 0): it receives the same pictures as output 1
// and its sound reader follows output 1's.
constexpr const char* kRecordingsFolder = "Recordings";
// What a recording that could not be saved whole is named in the recordings
// folder ("Recordings/_<time>.partial.ts"); the recordings list leaves such
// files out.
constexpr const char* kPartialRecordingEnding = ".partial.ts";

// What a recording command did: ok, or the reason in the words the
// interface shows ("The recording could not be saved: the disk is full").
struct RecordingOutcome {
  bool ok = true;
  std::string reason;
};

// Starts a fresh temporary recording (what was recorded before is dropped).
// Not ok when it could not be started (logged); nothing is recorded then.
RecordingOutcome startRecording();
// Saves what was recorded as "Recordings/_<local time>.ts" and starts a
// fresh one. With no recording open nothing is saved (logged, ok). When a
// write of the recording failed, or the copy into the recordings folder did,
// what there is stays as "<name>.partial.ts", the temporary file is never
// lost (kept in the data folder when it could not be copied), and the
// outcome says why; the reason is also reported for the recording output.
RecordingOutcome stopAndSaveRecording();
// "Recordings/%s_%s.ts" from NAME (characters other than space, "-", "_",
// digits and letters become "_") and TIME as "%Y-%m-%d-%H-%M-%S"; at most
// 255 characters.
std::string recordingFileName(const std::string& name, const std::tm& time);
// "The recording could not be saved: " and what ERROR (an errno value)
// means in plain words ("the disk is full" for a full disk or quota).
std::string recordingFailureReason(int error);
