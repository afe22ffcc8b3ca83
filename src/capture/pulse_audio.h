#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The sound server (PulseAudio or PipeWire's Pulse server) as capture needs
// it: a private null sink, the default sink, sink mute, and recording a
// sink's monitor as 16-bit stereo blocks time-stamped on clockMs().
namespace capture {

struct SinkInfo {
  std::string name;
  std::string monitorSource;
  int rate = 0;
  bool muted = false;
  uint32_t index = 0;
  uint32_t ownerModule = 0;  // the module that made it
};

class PulseConnection {
 public:
  // Null (reason in *error) when no sound server answers within 5 s.
  static std::unique_ptr<PulseConnection> connect(const std::string& clientName,
                                                  std::string* error);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Loads module-null-sink named SINKNAME at RATE; its module index.
  std::optional<uint32_t> loadNullSink(const std::string& sinkName, int rate,
                                       const std::string& description,
                                       const std::string& format = "s16le");
  bool unloadModule(uint32_t index);
  // Unloads null sinks named PREFIX followed by the process id of a process
  // that no longer runs (left behind by a program that was killed).
  void unloadOrphanedNullSinks(const std::string& prefix);
  std::optional<SinkInfo> sink(const std::string& name);
  std::optional<SinkInfo> defaultSink();
  bool setSinkMute(const std::string& name, bool mute);

  struct State;
  State& state() { return *state_; }

 private:
  explicit PulseConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Records SOURCE (a monitor source name) as signed 16-bit little-endian
// stereo at RATE and hands it over in blocks of blockFrames frames, each
// with the clockMs() time at which its first frame plays. The timestamps run
// on with the samples, follow the server's timing by stretching them by at
// most 2 %, and are set anew where that timing jumps by more than 20 ms (a
// gap). The callback runs on the sound server's thread and must return
// quickly.
class MonitorRecorder {
 public:
  using BlockCallback =
      std::function<void(const int16_t* frames, int frameCount, double firstFrameMs)>;
  static std::unique_ptr<MonitorRecorder> start(PulseConnection& connection,
                                                const std::string& source, int rate,
                                                int blockFrames, BlockCallback callback,
                                                std::string* error);
  // The same with 32-bit float samples (left, right), for a caller that
  // converts them itself.
  using FloatBlockCallback =
      std::function<void(const float* frames, int frameCount, double firstFrameMs)>;
  static std::unique_ptr<MonitorRecorder> startFloat(PulseConnection& connection,
                                                     const std::string& source, int rate,
                                                     int blockFrames, FloatBlockCallback callback,
                                                     std::string* error);
  ~MonitorRecorder();  // stops the recording; no callback runs afterwards
  MonitorRecorder(const MonitorRecorder&) = delete;
  MonitorRecorder& operator=(const MonitorRecorder&) = delete;

  struct State;

 private:
  explicit MonitorRecorder(std::unique_ptr<State> state);
  static std::unique_ptr<MonitorRecorder> open(PulseConnection& connection,
                                               const std::string& source, int rate,
                                               int blockFrames, std::unique_ptr<State> state,
                                               std::string* error);
  std::unique_ptr<State> state_;
};

// The streams of one sink played on another while this object lives: those
// playing when it starts and those that start on the first sink later. When
// it goes they are moved back (while both sinks exist). One per connection.
class SinkDiversion {
 public:
  static std::unique_ptr<SinkDiversion> start(PulseConnection& connection,
                                              const std::string& from, const std::string& to,
                                              std::string* error);
  ~SinkDiversion();
  SinkDiversion(const SinkDiversion&) = delete;
  SinkDiversion& operator=(const SinkDiversion&) = delete;

  int movedCount() const;  // streams moved away so far

  struct State;

 private:
  explicit SinkDiversion(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace capture
