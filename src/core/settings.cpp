/*
 * Turns morvext.conf text into a Settings value and holds the one in force for the process.
 * loadSettings parses the installed file over the built-in defaults, then the work folder's file
 * over that result, and hands the finished value to setSettings. Parsing works on its own copy
 * without the lock; only the final exchange takes it, so a reader gets either the old or the new
 * settings whole.
 */
#include "core/settings.h"

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/paths.h"

namespace {

std::mutex settingsMutex;
Settings current;

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool parseNumber(const std::string& value, int low, int high, int& number) {
  int parsed = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // The number must fill the whole value: "8080x" stops at the x and is refused. NUMBER is written
  // only on success, so a bad value leaves the setting as it was.
  if (error != std::errc() || end != value.data() + value.size() || parsed < low || parsed > high)
    return false;
  number = parsed;
  return true;
}

bool parsePort(const std::string& value, int& port) { return parseNumber(value, 1, 65535, port); }

bool parseFlag(const std::string& value, bool& flag) {
  if (value == "1" || value == "true" || value == "yes") {
    flag = true;
  } else if (value == "0" || value == "false" || value == "no") {
    flag = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Settings parseSettings(const std::string& text, std::string* warnings, const Settings& base) {
  Settings settings = base;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto warn = [&](const std::string& what) {
    if (warnings) *warnings += "morvext.conf line " + std::to_string(number) + ": " + what + "\n";
  };
  while (std::getline(lines, line)) {
    ++number;
    const auto hash = line.find('#');
    // Cuts at the first "#" wherever it stands, so a value cannot contain one.
    if (hash != std::string::npos) line.resize(hash);
    line = trimmed(line);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      warn("no '=' in \"" + line + "\"");
      continue;
    }
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    bool valid = true;
    if (key == "vendor_host") {
      // An empty value selects the bundle here, while the other text keys take it as it is, so the
      // user's file can blank an installed value.
      settings.vendorHost = value.empty() ? "bundle" : value;
    } else if (key == "vendor_ca_file") {
      settings.vendorCaFile = value;
    } else if (key == "vendor_domain") {
      settings.vendorDomain = value;
    } else if (key == "vendor_site") {
      settings.vendorSite = value;
    } else if (key == "http_port") {
      valid = parsePort(value, settings.httpPort);
    } else if (key == "websocket_port") {
      valid = parsePort(value, settings.websocketPort);
    } else if (key == "dlna_interface") {
      settings.dlnaInterface = value;
    } else if (key == "headless") {
      valid = parseFlag(value, settings.headless);
    } else if (key == "live_floor_kbit") {
      valid = parseNumber(value, 0, 100000, settings.liveFloorKbit);
    } else if (key == "play_after_intro") {
      valid = parseFlag(value, settings.playAfterIntro);
    } else if (key == "tv_start_timeout") {
      valid = parseNumber(value, 1, 120, settings.tvStartTimeoutS);
    } else if (key == "allowed_hosts") {
      settings.allowedHosts = value;
    } else {
      warn("unknown key \"" + key + "\"");
      continue;
    }
    // What stays is the value held so far, from BASE or an earlier line: after "http_port = 81",
    // the line "http_port = 0" leaves 81.
    if (!valid) warn("bad value \"" + value + "\" for " + key + ", default kept");
  }
  return settings;
}

namespace {

std::string fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened gives empty text, which parseSettings turns into BASE unchanged.
  if (file) text << file.rdbuf();
  return text.str();
}

}  // namespace

void loadSettings() {
  const std::string defaults = platform::installedFilePath(kSettingsFileName);
  const std::string own = platform::workFolderPath() + kSettingsFileName;
  Settings settings = parseSettings(fileText(defaults));
  // Passing the first result as the base makes the layers add up: an installed "http_port = 81"
  // survives a user file that sets only "headless = 1".
  if (own != defaults) settings = parseSettings(fileText(own), nullptr, settings);
  setSettings(settings);
}

void setSettings(const Settings& settings) {
  std::lock_guard lock(settingsMutex);
  current = settings;
}

Settings currentSettings() {
  std::lock_guard lock(settingsMutex);
  // Copied while the lock is held. Code that needs several fields to agree should take one copy,
  // as setSettings may run between two calls.
  return current;
}
