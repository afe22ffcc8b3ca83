#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "dlna/renderer_transport.h"
#include "web/command_answer.h"

class Switcher;

// The settings launch commands leave behind for the next one; each launch
// command changes only the ones it names.
struct LaunchSettings {
  static constexpr std::size_t kTextBytes = 256;
  std::string command;      // "playcmd": the tile's cmd ("VLC", "CHROME", "EXTCHROME")
  std::string params;       // "playparams": a media id, path or address
  std::string program;      // "playexe": "Local" or "Remote"
  std::string name;         // "playname"
  std::string windowTitle;  // "playwintitle"
  int32_t audioCaptureMode = 1;
  bool audio16Bit = false;
  int32_t videoCaptureMode = 1;
  std::string currentDeviceId;
};

// The launch commands and the settings they leave behind, held by the
// server. One launch at a time: a launch's settings and the switch it starts
// belong together, and the settings are read by the next launch.
class LaunchCommands {
 public:
  // A command of nine segments (the command word, then eight fields) that
  // updates the launch settings and plays on, or stops, a renderer of the
  // renderer list through SWITCHER: "OK", or "500" after a message box.
  CommandAnswer run(Switcher& switcher, const std::string& commandText);
  LaunchSettings settings() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  LaunchSettings settings_;
};

// Whether a renderer Morvext told to play shows nothing of the live output,
// so that a launch on it must start over and tell it to play again: it says
// STOPPED or NO_MEDIA_PRESENT after it played (its remote, its own menu), or
// still says so STARTLIMITMS after Play (it never started, or it was
// switched off and on again and forgot the stream), or it is gone, or it is
// not watched any more (TRANSPORT null: it left the network and came back).
bool rendererShowsNothing(const RendererTransport* transport, int64_t startLimitMs);

