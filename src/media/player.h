#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/track_choice.h"

// A libVLC player source: one media player (or media list player) of the
// program's instance, feeding its own frame-store source and its own sound
// ring. A stream-output chain attached to every media transcodes to I420
// pictures of at most 1280 x 720 and 16-bit stereo PCM and hands them to the
// player's callbacks. Sound without a picture gets its pictures from
// SoundOnlyPictures (cover art or a card), made as its sound arrives.

struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;
struct libvlc_media_list_player_t;
struct libvlc_event_t;
struct AudioSyncRing;
class FrameStore;
class SoundOnlyPictures;
class ResumePositions;
class VlcInstance;

constexpr int CONTROL_PLAY = 1;
constexpr int CONTROL_PAUSE = 2;
constexpr int CONTROL_STOP = 3;
constexpr int CONTROL_REWIND = 4;
constexpr int CONTROL_FAST_FORWARD = 5;

// What the player does beyond its state text, for the interface: a start
// waits for the service step; the last start gave up before anything played
// (no such file, neither sound nor picture, media libVLC could not make) and
// why, as a word ("no-such-file", "no-sound-or-picture"; empty when not
// known); the position and length of the media in milliseconds (0 when not
// known, as for live streams).
struct PlayerProgress {
  bool startPending = false;
  bool startFailed = false;
  std::string failure;
  int64_t timeMs = 0;
  int64_t lengthMs = 0;
  // What the media takes: winding (not a live stream) and pausing.
  bool seekable = false;
  bool canPause = false;
  // Where this start continued a film stopped earlier (0: from the start).
  int64_t resumedFromMs = 0;
  int volumePercent = 100;
};

// Output size of the transcoded picture for a source of WIDTH x HEIGHT with
// the given sample aspect (a zero in it: square pixels).
struct OutputSize {
  int width = 0;
  int height = 0;
};
OutputSize playerOutputSize(unsigned width, unsigned height, unsigned sarNum, unsigned sarDen);

// The real size of a picture the stream output hands over, from the size
// libVLC reports (aligned, larger than the picture), the width asked for and
// the byte count.
struct PictureSize {
  int width = 0;
  int height = 0;
};
PictureSize deliveredPictureSize(int reportedWidth, int reportedHeight, int requestedWidth,
                                 size_t size);

// The ":sout=..." option texts attached to local and network media.
// DATA is what the callbacks are handed (the player they feed).
std::string localStreamOption(int sampleRate, int outW, int outH, intptr_t data, bool deinterlace);
std::string networkStreamOption(intptr_t data);
// The read-ahead option attached beside them (":file-caching=..." for local
// files, ":network-caching=..." for addresses).
std::string cachingOption(bool isLocal);

// Runs the thumbnail maker for MEDIAPATH into THUMBPATH from the program
// folder and waits; true when it reports success.
bool makeThumbnail(const std::string& mediaPath, const std::string& thumbPath);
// The thumbnail maker's arguments: the marker "@", then both paths as they
// are, one argument each (no shell, no quoting).
std::vector<std::string> thumbnailArguments(const std::string& mediaPath,
                                            const std::string& thumbPath);

class Player {
 public:
  // Feeds SOURCE of FRAMES for OUTPUT; the instance and the store outlive
  // the player. A failed start is told by progress() and a log line, once
  // per 10 s, since the interface shows it.
  Player(VlcInstance& vlc, FrameStore& frames, int source, int output);
  // Stops what plays and ends the end reporter.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Starts and controls take effect on the main thread (serviceTick, posted
  // to the main loop at once when it runs; without a running loop, whoever
  // drives the player calls serviceTick); the channel switching calls
  // setMedia, requestStart and stop from its own.
  void setMedia(const std::string& path, const std::string& location, const std::string& kind);
  void requestStart();           // any thread; runs at the next serviceTick
  int requestControl(int code);  // any thread; replaces a pending control
  int pendingControl() const;    // the control waiting for serviceTick, 0: none
  void startMedia(const std::string& path, bool isLocal, bool loop);
  void stop();  // any thread; returns when released
  // The service step (main thread): a pending start, then a pending control.
  void serviceTick();

  std::string stateText() const;      // "Playing", "Stopped", ...
  std::string mediaKindText() const;  // kind label, "None" when empty
  std::string mediaPathText() const;
  bool mediaIsLocal() const;
  bool ended() const;  // the current media ended, failed or stopped
  PlayerProgress progress() const;

  // Who is told that the media ended (on the player's own end-report
  // thread): nobody until one is set. The report comes once playout has
  // passed what the store holds of the media (at most about 2 s after
  // libVLC's end), and not at all when the player was stopped or restarted
  // meanwhile.
  void setEndedHandler(std::function<void()> handler);
  int pendingEndReports() const;  // end reports still waiting for playout

  int source() const { return source_; }
  int output() const { return output_; }
  AudioSyncRing& sound() { return *sound_; }
  // Winding to a place, resuming, the choice of tracks and the volume
  // (player_controls.cpp). The requests run at the next serviceTick.
  // POSITIONS (kept by the caller, outliving the player) remembers where
  // each media stopped and its volume; null: nothing is remembered.
  void setPositions(ResumePositions* positions);
  void requestSeek(int64_t positionMs);
  // From the beginning, forgetting where it stopped before.
  void requestStartOver();
  // Starts the media again where it is with the sound track and subtitle
  // of those indices into trackChoice()'s lists (-1: default, none).
  void requestTracks(int audioIndex, int subtitleIndex);
  // 0 to 100 percent of the media's sound on its TV; remembered for it.
  void setVolume(int percent);
  TrackChoice trackChoice();
  // Notes where the media is now, for the periodic save.
  void notePosition();

  // The media player handle, for tests that ask libVLC directly (null: none).
  libvlc_media_player_t* mediaPlayerHandle() const;

  // libVLC's callbacks (smem's signatures; the data value is the player).
  static void onVideoPrerender(void* data, uint8_t** buffer, size_t size);
  static void onVideoPostrender(void* data, uint8_t* buffer, int width, int height, int pitch,
                                size_t size, int64_t pts);
  static void onAudioPrerender(void* data, uint8_t** buffer, size_t size);
  static void onAudioPostrender(void* data, uint8_t* buffer, unsigned channels, unsigned rate,
                                unsigned samples, unsigned bits, size_t size, int64_t pts);
  static void onPlayerEvent(const libvlc_event_t* event, void* data);

 private:
  void startLocal(libvlc_instance_t* instance, const std::string& path, bool loop);
  void startNetwork(libvlc_instance_t* instance, const std::string& address);
  void attachEndEvents(libvlc_media_player_t* player);
  void executeControl(int code);
  void serviceSoon();
  void runEndReports();
  bool waitForPlayout(uint64_t generation, std::unique_lock<std::mutex>& lock);
  void startFailedWith(const std::string& failure, const std::string& logKey,
                       const std::string& text);
  void setSoundOnlyPictures(std::shared_ptr<SoundOnlyPictures> pictures);
  void readAddressLook(const std::string& address);
  void endAddressReader();
  // Adds STREAMOPTION (subtitles drawn in when one is chosen), the track
  // choice and the start position to MEDIA; for a new media (not a restart
  // for a track choice) the choice lists and the resume position first.
  void addStartOptions(libvlc_media_t* media, const std::string& streamOption, bool isLocal);
  void serviceChoices();
  void executeSeek(int64_t positionMs);
  void restartWithTracks(int audioIndex, int subtitleIndex);
  bool remembersMedia() const;
  void forgetPositionAtEnd();
  // libVLC says the media plays (its event thread).
  void onPlaying();

  VlcInstance& vlc_;
  FrameStore& frames_;
  const int source_;
  const int output_;
  std::unique_ptr<AudioSyncRing> sound_;

  mutable std::mutex textMutex_;
  std::string mediaPath_;
  std::string mediaKind_;
  bool isLocal_ = true;

  // Held while a handle is used from outside the thread that releases it.
  mutable std::mutex handleMutex_;
  libvlc_media_player_t* mediaPlayer_ = nullptr;
  libvlc_media_list_player_t* listPlayer_ = nullptr;
  // One stop at a time; a second waits until the first released the player.
  std::mutex stopMutex_;
  // Serialises the controls of the main thread against each other.
  std::mutex controlMutex_;

  std::atomic<uint8_t> startRequested_{0};
  std::atomic<uint8_t> ended_{1};
  std::atomic<uint8_t> startFailed_{0};
  std::atomic<int> pendingControl_{0};
  // The picture width asked of the transcoder.
  std::atomic<int32_t> requestedWidth_{0};
  // Counts starts and stops: an end report for media that was stopped or
  // replaced while the report waited is dropped.
  std::atomic<uint64_t> playGeneration_{0};

  ResumePositions* positions_ = nullptr;
  // The track lists and choice of the media; restartAtMs_ >= 0 while a
  // restart for a new choice waits for its start.
  std::mutex choiceMutex_;
  TrackChoice choice_;
  int64_t restartAtMs_ = -1;
  std::atomic<int64_t> resumedFromMs_{0};
  std::atomic<int> volumePercent_{100};
  std::atomic<int64_t> pendingSeekMs_{-1};
  // Where a restart for a track choice winds to once it plays; -1: nowhere.
  std::atomic<int64_t> seekOnPlayingMs_{-1};
  std::atomic<uint8_t> pendingStartOver_{0};
  // Both indices of a waiting track choice, packed; kNoTrackRequest: none.
  std::atomic<int64_t> pendingTracks_{INT64_MIN};

  // Touched by libVLC's audio thread only (after the constructor).
  std::vector<uint8_t> audioBuffer_;
  // The pictures of media with sound and no picture (null otherwise); set
  // before a start, used by libVLC's audio thread.
  std::mutex soundOnlyMutex_;
  std::shared_ptr<SoundOnlyPictures> soundOnly_;
  std::atomic<uint8_t> soundOnlyActive_{0};
  // An address tells its tracks only while it plays: libVLC reports each
  // track as the demuxer makes it, before any sound is decoded, so the first
  // sound block of an address without a video track starts its pictures.
  std::atomic<uint8_t> videoTrackSeen_{0};
  std::atomic<uint8_t> decideAtFirstSound_{0};
  // Reads the tags and cover art of an address of sound alone beside
  // libVLC (started from the sound thread, joined by a stop or a start).
  std::mutex readerMutex_;
  std::thread addressReader_;
  std::atomic<bool> cancelAddressReader_{false};
  std::string failure_;  // under textMutex_

  // The end reports: the generations whose end waits for playout, handed to
  // the report thread, which the destructor joins.
  mutable std::mutex endMutex_;
  std::condition_variable endWake_;
  std::deque<uint64_t> endReports_;
  std::function<void()> endedHandler_;
  bool closing_ = false;
  std::thread endThread_;
};
