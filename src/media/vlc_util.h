#pragma once
#include <vlc/vlc.h>

#include <chrono>
#include <thread>

// Parses MEDIA and waits for the result (at most TIMEOUTMS). True when the
// media was parsed.
inline bool parseMediaAndWait(libvlc_media_t* media, int timeoutMs = 10000) {
  if (libvlc_media_parse_with_options(media, libvlc_media_parse_local, timeoutMs) != 0)
    return false;
  for (int waited = 0; waited <= timeoutMs + 1000; waited += 10) {
    libvlc_media_parsed_status_t status = libvlc_media_get_parsed_status(media);
    if (status == libvlc_media_parsed_status_done) return true;
    if (status == libvlc_media_parsed_status_failed || status == libvlc_media_parsed_status_timeout)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
