#pragma once
#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Parses MEDIA and waits for the result (at most TIMEOUTMS, and a second for
// libVLC to report its own timeout). True when the media was parsed. libVLC
// tells the end of the parse through the media's event, which wakes the wait.
inline bool parseMediaAndWait(libvlc_media_t* media, int timeoutMs = 10000) {
  struct ParseWait {
    std::mutex mutex;
    std::condition_variable parsed;
  } wait;
  auto finished = [media] {
    const libvlc_media_parsed_status_t status = libvlc_media_get_parsed_status(media);
    return status == libvlc_media_parsed_status_done ||
           status == libvlc_media_parsed_status_failed ||
           status == libvlc_media_parsed_status_timeout;
  };
  libvlc_event_manager_t* events = libvlc_media_event_manager(media);
  const libvlc_callback_t onParsed = [](const libvlc_event_t*, void* data) {
    auto* target = static_cast<ParseWait*>(data);
    { std::lock_guard lock(target->mutex); }
    target->parsed.notify_all();
  };
  libvlc_event_attach(events, libvlc_MediaParsedChanged, onParsed, &wait);
  bool started = libvlc_media_parse_with_options(media, libvlc_media_parse_local, timeoutMs) == 0;
  if (started) {
    std::unique_lock lock(wait.mutex);
    wait.parsed.wait_for(lock, std::chrono::milliseconds(timeoutMs + 1000), finished);
  }
  // Not under the wait's lock: libVLC holds its own while it calls onParsed.
  libvlc_event_detach(events, libvlc_MediaParsedChanged, onParsed, &wait);
  return started && libvlc_media_get_parsed_status(media) == libvlc_media_parsed_status_done;
}
