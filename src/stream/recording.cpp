/*
 * Starts the recording output afresh, or ends it under a time-stamped name and begins again. Both
 * commands hold output 0's busy flag from before the close until after the reopening, so a picture
 * arriving in between is not written. The sound mark is set before the flag is released, so it is
 * in place when the first picture comes.
 */
#include "stream/recording.h"

#include <cstdio>
#include <ctime>

#include "core/log.h"
#include "platform/clock.h"
#include "stream/engine_state.h"
#include "stream/muxer_output.h"

namespace {

constexpr int kRecordingNameBytes = 256;

bool keptInName(char c) {
  return c == ' ' || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

// The recording's sound reader takes the live output's place at the
// recording's first picture.
void followLiveSoundFromFirstPicture() { muxerOutput(kRecordingOutput).soundFollowsLive.store(1); }

}  // namespace

std::string recordingFileName(const std::string& name, const std::tm& time) {
  std::string cleaned = name;
  for (char& c : cleaned) {
    // Works byte by byte: "a/b:c" becomes "a_b_c", and a two-byte UTF-8 letter becomes two
    // underscores.
    if (!keptInName(c)) c = '_';
  }
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &time);
  char fileName[kRecordingNameBytes];
  std::snprintf(fileName, sizeof fileName, "%s/%s_%s.ts", kRecordingsFolder, cleaned.c_str(),
                stamp);
  return fileName;
}

bool startRecording() {
  sleepMs(100);
  takeMuxerBusy(kRecordingOutput);
  closeOutput(kRecordingOutput);
  const bool started = !engineStopping() && openOutput(kRecordingOutput);
  if (started) followLiveSoundFromFirstPicture();
  releaseMuxerBusy(kRecordingOutput);
  if (!started) writeLog("Recording could not be started");
  return started;
}

void stopAndSaveRecording() {
  sleepMs(100);
  takeMuxerBusy(kRecordingOutput);
  // Read after the wait for the busy flag, so the name carries the time of the save, not of the
  // request.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  if (!closeOutput(kRecordingOutput, recordingFileName("", local)))
    writeLog("No recording was running: nothing saved");
  // After the engine has stopped no fresh recording is begun.
  if (!engineStopping() && openOutput(kRecordingOutput)) followLiveSoundFromFirstPicture();
  releaseMuxerBusy(kRecordingOutput);
}
