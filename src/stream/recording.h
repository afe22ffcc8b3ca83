#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "stream/muxer_output.h"

class OutputStream;

// The recording (muxer output 0): it receives the same pictures as the live
// output it follows (output 1) and its sound reader follows that output's.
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

class Recording {
 public:
  // Follows LIVE; once STOPPING (the engine's) is set no fresh recording
  // starts. Both outlive it.
  Recording(OutputStream& live, const std::atomic<bool>& stopping);
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording();

  // Starts a fresh temporary recording (what was recorded before is
  // dropped). Not ok when it could not be started (logged); nothing is
  // recorded then.
  RecordingOutcome start();
  // Saves what was recorded as "Recordings/_<local time>.ts" and starts a
  // fresh one. With no recording open nothing is saved (logged, ok). When a
  // write of the recording failed, or the copy into the recordings folder
  // did, what there is stays as "<name>.partial.ts", the temporary file is
  // never lost (kept in the data folder when it could not be copied), and
  // the outcome says why; the reason is also reported for the recording
  // output.
  RecordingOutcome stopAndSave();
  // Closes it, its temporary file kept (shutdown).
  void finalise();
  // The followed output's held picture into it while it records, unless a
  // command holds it now. On the followed output's encoding thread.
  void encode(int32_t count, int64_t picturePts);
  bool isOpen() const { return muxer_.open.load() != 0; }
  MuxerOutput& muxer() { return muxer_; }

 private:
  OutputStream& live_;
  const std::atomic<bool>& stopping_;
  MuxerOutput muxer_;
};
// "Recordings/%s_%s.ts" from NAME (characters other than space, "-", "_",
// digits and letters become "_") and TIME as "%Y-%m-%d-%H-%M-%S"; at most
// 255 characters.
std::string recordingFileName(const std::string& name, const std::tm& time);
// "The recording could not be saved: " and what ERROR (an errno value)
// means in plain words ("the disk is full" for a full disk or quota).
std::string recordingFailureReason(int error);
