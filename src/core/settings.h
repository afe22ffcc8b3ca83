#pragma once
#include <string>

// What morvext.conf (key = value lines, "#" comments) can set. A missing file
// or key keeps the default.
struct Settings {
  std::string vendorHost = "bundle";  // "bundle": the bundled content folder
  std::string vendorCaFile;
  std::string vendorDomain = "localhost";
  std::string vendorSite = "http://localhost:8080";
  int httpPort = 8080;
  int websocketPort = 9000;
  std::string dlnaInterface;  // empty: the first non-loopback interface
  bool headless = false;
  // The least the live stream carries, in kbit/s: still pictures are topped
  // up with null packets to it. 0: only what the encoders make.
  int liveFloorKbit = 2000;
  // 1: the TV is told to play only after the intro and is sent everything
  // the output made since its start (for a TV that needs a backlog before
  // it plays); 0: the TV joins at the live edge and the intro starts when it
  // reads.
  bool playAfterIntro = false;
  // How long a TV told to play may take to start reading before the intro
  // and the content start anyway, in seconds.
  int tvStartTimeoutS = 10;
  // Further host names the interface may be reached by (a ".local" name, a
  // router's DNS name), beside the PC's own addresses and names; separated
  // by commas or blanks.
  std::string allowedHosts;
};

// Parses the text of a settings file over BASE: the keys the text sets
// replace BASE's values; unknown keys and bad values are ignored (and
// reported through the returned warnings).
Settings parseSettings(const std::string& text, std::string* warnings = nullptr,
                       const Settings& base = {});

inline constexpr const char* kSettingsFileName = "morvext.conf";

// Reads the settings in two layers into the current settings: the
// installation's morvext.conf holds the defaults, and the one of the program
// folder the user works in holds only the keys the user changed, which win.
// Read once when both folders are the same (a build's program folder).
void loadSettings();
void setSettings(const Settings& settings);
// A copy of the current settings; safe from any thread.
Settings currentSettings();
