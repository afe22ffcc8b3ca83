#include "stream/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "core/output_reasons.h"
#include "platform/paths.h"
#include "stream/muxer_output.h"
#include "stream/output_stream.h"
#include "stream/video_encoder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecordingNameBytes = 256;
constexpr const char* kRecordingEnding = ".ts";
// A temporary file that could not be copied into the recordings folder stays
// whole in the data folder under this ending, out of the next recording's way.
constexpr const char* kUnsavedEnding = ".unsaved.ts";
constexpr std::size_t kCopyBufferBytes = 1 << 20;

bool keptInName(char c) {
  return c == ' ' || c == '-' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z');
}

std::string errorWords(int error) {
  if (error == ENOSPC || error == EDQUOT) return "the disk is full";
  std::string words = std::strerror(error);
  if (!words.empty()) words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

RecordingOutcome failed(const std::string& reason) {
  reportOutputReason(kRecordingOutput, reason);
  return {false, reason};
}

// STEM + ENDING when no such file exists, else STEM + "-2" + ENDING, "-3", ...
std::string freeName(const std::string& stem, const std::string& ending) {
  std::error_code error;
  std::string candidate = stem + ending;
  for (int n = 2; fs::exists(candidate, error); ++n) candidate = stem + "-" + std::to_string(n) + ending;
  return candidate;
}

// Copies FROM into a new file TO. 0 once the whole file is copied and on
// the disk, else the errno of the first failure (TO then holds what got
// there).
int copyWhole(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  std::vector<char> buffer(kCopyBufferBytes);
  int error = 0;
  while (error == 0) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t put = write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno != EINTR) error = errno;
      if (put > 0) done += put;
    }
  }
  if (error == 0 && fsync(out) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  return error;
}

// The temporary file could not be copied: it moves aside in its own folder,
// so that the next recording does not overwrite it.
void keepUnsaved(const std::string& temporary, const std::string& stem) {
  const std::string kept =
      freeName(dataFolderPath() + fs::path(stem).filename().string(), kUnsavedEnding);
  std::error_code error;
  fs::rename(temporary, kept, error);
  writeLogText("The whole recording is kept as ", error ? temporary : kept);
}

// Moves the recording's temporary file to NAME (".ts") without replacing an
// earlier recording; copies when the two folders are on different file
// systems. WRITEERROR: the errno of a failed write of the temporary file
// (0: none): what there is then is saved as "<name>.partial.ts".
RecordingOutcome saveRecording(const std::string& name, int writeError) {
  const std::string temporary = dataFolderPath() + kRecordingTempName;
  std::string stem = name;
  if (stem.ends_with(kRecordingEnding)) stem.resize(stem.size() - std::strlen(kRecordingEnding));
  std::error_code error;
  if (fs::path(stem).has_parent_path()) fs::create_directories(fs::path(stem).parent_path(), error);

  const std::string target = writeError == 0 ? freeName(stem, kRecordingEnding)
                                             : freeName(stem, kPartialRecordingEnding);
  const std::string partial =
      writeError == 0 ? freeName(fs::path(target).replace_extension().string(),
                                 kPartialRecordingEnding)
                      : target;
  int failure = writeError;
  if (!error) fs::rename(temporary, target, error);
  if (error) {
    // Copied under the partial name first: a copy that breaks off is never
    // listed as a whole recording.
    int copyError = copyWhole(temporary, partial);
    error.clear();
    if (copyError == 0 && partial != target) {
      fs::rename(partial, target, error);
      copyError = error.value();
    }
    if (copyError == 0) {
      fs::remove(temporary, error);
    } else {
      writeLogText("Could not copy the recording into ", partial);
      keepUnsaved(temporary, stem);
      if (failure == 0) failure = copyError;
    }
  }
  if (failure != 0) {
    writeLogText("The recording could not be saved whole; what there is: ", partial);
    return failed(recordingFailureReason(failure));
  }
  clearOutputReason(kRecordingOutput);
  return {};
}

}  // namespace

std::string recordingFailureReason(int error) {
  return "The recording could not be saved: " + errorWords(error);
}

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

Recording::Recording(OutputStream& live, const std::atomic<bool>& stopping)
    : live_(live), stopping_(stopping), muxer_(kRecordingOutput, nullptr) {
  muxer_.soundLeader = &live.muxer();
}

Recording::~Recording() { finalise(); }

// The busy lock waits for a picture the encoding thread is writing into the
// recording; nothing else needs to settle. The recording's sound reader
// takes the live output's place at its first picture.
RecordingOutcome Recording::start() {
  std::unique_lock busy(muxer_.busy);
  closeOutput(muxer_);
  const bool started = !stopping_.load() && openOutput(muxer_);
  if (started) muxer_.soundFollowsLive.store(1);
  // Why the file could not be opened (a stopping engine opens none).
  const int openError = started || stopping_.load() ? 0 : muxer_.fileError;
  busy.unlock();
  if (!started) {
    writeLog("Recording could not be started");
    std::string reason = "The recording could not be started";
    if (openError != 0) reason += ": " + errorWords(openError);
    return failed(reason);
  }
  clearOutputReason(kRecordingOutput);
  return {};
}

RecordingOutcome Recording::stopAndSave() {
  std::lock_guard busy(muxer_.busy);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  RecordingOutcome outcome;
  if (closeOutput(muxer_)) {
    outcome = saveRecording(recordingFileName("", local), muxer_.fileError);
  } else {
    writeLog("No recording was running: nothing saved");
  }
  // After the engine has stopped no fresh recording is begun. The temporary
  // file is saved or moved aside by now, so the fresh one overwrites nothing.
  if (!stopping_.load() && openOutput(muxer_)) muxer_.soundFollowsLive.store(1);
  return outcome;
}

void Recording::finalise() {
  std::lock_guard busy(muxer_.busy);
  closeOutput(muxer_);
}

void Recording::encode(int32_t count, int64_t picturePts) {
  if (!isOpen()) return;
  std::unique_lock busy(muxer_.busy, std::try_to_lock);
  if (busy.owns_lock()) writeLiveFrame(muxer_, live_.picture(), count, picturePts);
}
