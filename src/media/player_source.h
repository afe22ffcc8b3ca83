#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The libVLC player source: one instance, one media player and one media
// list player. A stream-output chain attached to every media transcodes to
// RV24 pictures of at most 1280 x 720 and 16-bit stereo PCM and hands them to
// the callbacks below, which feed the frame store and the audio ring.

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_media_list_player_t;
struct libvlc_event_t;

constexpr int CONTROL_PLAY = 1;
constexpr int CONTROL_PAUSE = 2;
constexpr int CONTROL_STOP = 3;
constexpr int CONTROL_REWIND = 4;
constexpr int CONTROL_FAST_FORWARD = 5;

struct PlayerSource {
  std::atomic<libvlc_instance_t*> instance{nullptr};
  std::atomic<libvlc_media_player_t*> mediaPlayer{nullptr};
  std::atomic<libvlc_media_list_player_t*> listPlayer{nullptr};
};

// The one player of the program (created empty by createPlayerSource).
PlayerSource& playerSource();

// Starts and controls take effect on the main thread (serviceTick, posted to
// the main loop at once when it runs); the channel switching calls setMedia,
// requestStart and stopPlayer from its own.
void setMedia(int source, const std::string& path, const std::string& location,
              const std::string& kind);
void requestStart(int source);               // any thread; runs at the next serviceTick
int requestControl(int source, int code);    // any thread; replaces a pending control
int pendingControl(int source);              // the control waiting for serviceTick, 0: none
void startMedia(const std::string& path, bool isLocal, int source, bool loop);
void stopPlayer(int source);                 // any thread; returns when released
// The player service step (main thread): pending starts and controls.
void serviceTick();
std::string stateText(int source);           // "Playing", "Stopped", ...
std::string mediaKindText(int source);       // kind label, "None" when empty
std::string mediaPathText(int source);
bool mediaIsLocal(int source);
bool playerEnded();                          // the current media ended, failed or stopped

// What the player does beyond its state text, for the interface: a start
// waits for the service step; the last start gave up before anything played
// (no such file, no video track, media libVLC could not make); the position
// and length of the media in milliseconds (0 when not known, as for live
// streams).
struct PlayerProgress {
  bool startPending = false;
  bool startFailed = false;
  int64_t timeMs = 0;
  int64_t lengthMs = 0;
};
PlayerProgress playerProgress();
// Empties every source's path and kind and gives it a fresh audio buffer.
void resetPlayerSourceTexts();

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
std::string localStreamOption(int sampleRate, int outW, int outH, int source,
                              bool deinterlace);
std::string networkStreamOption(int source);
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

// Who is told (on its own thread) that the media ended: nobody until the
// application registers the channels' handler. The report comes once playout has passed what
// the store holds of the media (at most about 2 s after libVLC's end), and
// not at all when the player was stopped or restarted meanwhile.
using MediaEndedHandler = void (*)(int output);
void setMediaEndedHandler(MediaEndedHandler handler);
// End reports still waiting for playout.
int pendingEndReports();

// libVLC callbacks (smem's signatures; the data value is the source index).
void onVideoPrerender(void* data, uint8_t** buffer, size_t size);
void onVideoPostrender(void* data, uint8_t* buffer, int width, int height, int pitch,
                       size_t size, int64_t pts);
void onAudioPrerender(void* data, uint8_t** buffer, size_t size);
void onAudioPostrender(void* data, uint8_t* buffer, unsigned channels, unsigned rate,
                       unsigned samples, unsigned bits, size_t size, int64_t pts);
void onPlayerEvent(const libvlc_event_t* event, void* data);
