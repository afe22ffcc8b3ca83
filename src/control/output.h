#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/serial_worker.h"
#include "control/tv_start.h"
#include "stream/frame_clock.h"
#include "stream/output_stream.h"

class TvControl;
class FailureObserver;

// The request waiting behind an output's intro.
struct QueuedRequest {
  bool pending = false;
  std::string data;
  std::string type;
  std::string location;
};

// What an output plays, as the launch named it: the tile's title and
// picture, its kind ("film", "music", "recording", "stream", "web",
// "own-browser"), the media id of a file on the PC or the address, and the
// launch's number (each launch on any output gets the next one; 0: none).
struct PlayedTile {
  std::string title;
  std::string image;
  std::string kind;
  std::string media;
  uint64_t launch = 0;
};

// Where the output's TV is in its start: told to play and not read yet (the
// output shows the test card), read its stream since it was told to play,
// or did not read within the start timeout.
struct TvStartStatus {
  bool waiting = false;
  bool read = false;
  bool timedOut = false;
};

// One stream output, its whole life: muxer output 0 is the recording (it has
// no stream of its own: it encodes output 1's pictures), 1 and 2 are the
// live outputs. An output has its stream (canvases, post box, muxer, ring,
// encoding thread), the channel it shows and the clock's time line for it,
// its intro, test card and queued request, the wait for its TV's first read,
// and the renderers it streams to, each told to play on the output's own
// play thread.
class Output {
 public:
  // The TVs: the engine's DLNA, attached while it runs (null: no TV is told
  // anything).
  Output(int number, FailureObserver& failures, const std::atomic<TvControl*>& tvs);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  int number() const { return number_; }
  // Null for the recording output.
  OutputStream* stream() { return stream_.get(); }

  // What it shows (media/canvas.h's CHANNEL_ numbers).
  int channel() const { return channel_.load(); }
  void setChannel(int channel);
  // The clock's time line for this output; restarted at every channel start.
  FrameClockState& clock() { return clock_; }
  void restartClock() { clock_.restart(); }

  // Opens the stream with PREROLLPICTURES test-card pictures; started only
  // when its muxer opened, else not started with the reason reported.
  bool start(int prerollPictures);
  // Closes the stream if it runs (its readers take its end) and tells every
  // renderer to stop; none is playing then, and the set is empty.
  void stop();
  bool started() const { return started_.load(); }
  // Engine stop: not started any more, without a close.
  void clearStarted() { started_.store(false); }

  // The renderers it streams to (UUIDs), the one launched last first.
  void addRenderer(const std::string& id);
  // Tells RENDERERID to stop and forgets it; true when it was one of them.
  bool removeRenderer(const std::string& id);
  std::vector<std::string> renderers() const;
  bool hasRenderer(const std::string& id) const;
  // The renderer launched last, also after the output stopped (empty: none
  // since the program started).
  std::string rendererId() const;
  // Play was accepted by RENDERERID (by any renderer, for the empty id).
  bool rendererPlaying(const std::string& id = {}) const;
  // On the output's play thread: after the configured renderer play delay,
  // tells RENDERERID (the one launched last, when empty) to play the
  // output's stream; it counts as playing only when it accepted, else the
  // reason is reported for the output.
  void requestPlay(const std::string& rendererId = {});
  // Waits until the plays asked so far have been sent (tests, shutdown).
  void waitForPlays();

  // What the last launch on the output named, kept until the output stops
  // (forgetPlayedTile). Each set takes the next launch number.
  void setPlayedTile(PlayedTile tile);
  PlayedTile playedTile() const;
  void forgetPlayedTile();

  TvStartWait& tvStart() { return tvStart_; }
  TvStartStatus tvStartStatus();

  // The switch's own state of the output (the switcher's lock guards the
  // changes; the clock reads the flags).
  std::atomic<bool> active{false};         // in its intro, or waiting for its TV
  std::atomic<bool> testCardDue{false};    // shows the test card until the TV reads
  std::atomic<bool> testCardFresh{false};  // the test card is not drawn yet
  std::atomic<bool> clearCanvas{false};    // the next draw starts from black
  void queue(const std::string& type, const std::string& data, const std::string& location);
  bool takeQueued(QueuedRequest& request);
  QueuedRequest queued() const;
  void clearQueue();

 private:
  struct Renderer {
    std::string id;
    bool playing = false;
  };
  void play(const std::string& rendererId);
  void stopRenderer(const std::string& id);

  const int number_;
  FailureObserver& failures_;
  const std::atomic<TvControl*>& tvs_;
  std::unique_ptr<OutputStream> stream_;
  std::atomic<int> channel_{0};
  FrameClockState clock_;
  std::atomic<bool> started_{false};
  mutable std::mutex renderersMutex_;
  std::vector<Renderer> renderers_;
  std::string lastRenderer_;
  mutable std::mutex tileMutex_;
  PlayedTile tile_;
  mutable std::mutex queueMutex_;
  QueuedRequest queued_;
  TvStartWait tvStart_;
  SerialWorker plays_;  // last: its thread goes first
};
