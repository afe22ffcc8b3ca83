#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "control/engine.h"
#include "control/serial_worker.h"

struct AudioSyncRing;
class MediaSources;
class Player;

// What a command did: ok, or the reason in the words the interface shows.
struct CommandResult {
  bool ok = true;
  std::string reason;
};

constexpr const char* kIntroClipPath = "Video/intro.ts";
// Said when a web tile is asked for on a TV while the one off-screen
// browser shows a page on another.
constexpr const char* kWebPageOnAnotherTv = "The web page is playing on another TV";

// The switcher: the one command interface over the engine's outputs. A
// forced play starts the output (the test card until its TV reads, then the
// intro, then the tile); a play during the intro replaces the queued tile;
// any other play switches the channel at once. Stops, the player's
// controls, the recording (it follows output 1) and what a TV's own remote
// does go through here too. Commands come on HTTP threads, the intro's end
// on the player's end thread and a TV's first read on its wait's thread:
// one switch runs at a time.
class Switcher {
 public:
  Switcher(Engine& engine, MediaSources& media);
  Switcher(const Switcher&) = delete;
  Switcher& operator=(const Switcher&) = delete;
  // Shuts the engine down first: its clock draws through the switcher and
  // the TV start waits call back into it.
  ~Switcher();

  Engine& engine() { return engine_; }
  MediaSources& media() { return media_; }

  // Play TYPE ("VLC", "CHROME", "EXTCHROME") with PARAMS on OUTPUT for the
  // renderer RENDERERID. LOCATION is "Local" or "Remote". FORCE restarts the
  // output for the renderer. TILE is what the output tells it plays, from
  // this play until it stops.
  CommandResult play(int output, const std::string& rendererId, const std::string& type,
                     const std::string& location, const std::string& params, bool force,
                     const PlayedTile& tile = {});
  // Stops RENDERERID on OUTPUT (empty: every renderer of it). The output
  // keeps running for its other renderers; with none left it stops, with
  // what it played.
  CommandResult stopTv(int output, const std::string& rendererId);
  // A player control (media/player.h CONTROL_ codes) for OUTPUT.
  CommandResult control(int output, int code);
  // The volume of OUTPUT's sound, 0 to 100: a film's (its player keeps it
  // for the film) or a web page's (kept for its tile's address).
  CommandResult setVolume(int output, int percent);
  // The recording (it follows output 1).
  CommandResult startRecording();
  CommandResult stopAndSaveRecording();

  // OUTPUT shows the web source as it is: the direct web channel without
  // sending the off-screen browser anywhere.
  CommandResult showWebSource(int output);

  // The player's end of media on OUTPUT: the intro's end starts the queued
  // tile.
  void mediaEnded(int output);
  // A renderer's transport changed (UPnP thread): a TV paused with its own
  // remote pauses the file it plays; its Play resumes it.
  void transportChanged(const std::string& uuid, const std::string& state);
  bool playerPausedByTv() const { return pausedByTv_.load(); }

  // The output RENDERERID streams from (0 when none).
  int outputOf(const std::string& rendererId);
  // The output launched last (1 before any launch).
  int lastLaunched() const { return lastLaunched_.load(); }
  bool introActive(int output) { return engine_.output(output).active.load(); }

  // The frame clock's fetch: draws OUTPUT's due picture into CANVAS
  // (bottom-up BGR, 3,840-byte rows). LASTWIDTH/LASTHEIGHT are the
  // remembered size of the picture last drawn into that canvas buffer; both
  // are kCanvasAllBlack once the buffer was cleared to black, so that a
  // black channel does not clear it again on every call. True when the
  // canvas holds a new picture or was cleared. PICTUREPTS, when given, gets
  // the pts of the source picture drawn, or -1 when the canvas shows none.
  static constexpr int32_t kCanvasAllBlack = -1;
  bool drawFrame(Output& output, uint8_t* canvas, int64_t tMs, int32_t& lastWidth,
                 int32_t& lastHeight, int64_t* picturePts = nullptr);

 private:
  void dispatch(Output& output, const std::string& data, const std::string& location,
                const std::string& type, bool noNavigate);
  void startLocalMedia(Output& output, const std::string& path, const std::string& location,
                       const std::string& kind);
  void startIntro(Output& output);
  void startWebChannel(Output& output, const std::string& address, bool noNavigate);
  void startExternalWebChannel(Output& output, const std::string& address, bool noLaunch);
  void finishChannelStart(Output& output, bool syncMode, float gain);
  // A web page's sound plays at the volume last chosen for its tile.
  void applyPageVolume(Output& output);
  void tvReadWasAProbe(Output& output);
  void awaitTvThenStartIntro(Output& output);
  void startIntroOnceTvReads(Output& output, uint64_t wait, TvStartOutcome outcome);
  void showIdlePageUnlessShown();
  void showIdlePage();
  // Whether another output than OUTPUT shows the off-screen browser's page.
  bool webPageOnAnotherOutput(const Output& output);
  // Stops what OUTPUT plays (its sources, if no other output shows them).
  void stopSources(Output& output);
  bool playsAFile(Output& output);
  Player& playerOf(const Output& output);
  AudioSyncRing& soundOf(const Output& output);
  void showChannel(Output& output, int channel);

  Engine& engine_;
  MediaSources& media_;
  std::recursive_mutex switchMutex_;
  std::atomic<bool> firstSelectDone_{false};
  std::atomic<bool> idlePageShown_{false};
  std::atomic<bool> pausedByTv_{false};
  std::atomic<int> lastLaunched_{1};
  // Where a read that was a probe takes the switch (see the constructor).
  SerialWorker probes_;
};
