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
};

// Parses the text of a settings file; unknown keys and bad values are
// ignored (and reported through the returned warnings).
Settings parseSettings(const std::string& text, std::string* warnings = nullptr);

// Reads morvext.conf of the current directory into the current settings.
void loadSettings(const std::string& path = "morvext.conf");
void setSettings(const Settings& settings);
// A copy of the current settings; safe from any thread.
Settings currentSettings();
