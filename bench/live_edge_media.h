#pragma once
// What the live-edge bench plays: films of one colour that carry their
// frame number in bars (so every picture differs from the last), and a web
// page that carries its own clock in the same bars and changes its whole
// colour on a click.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/dlna/peer_process.h"
#include "source_clips.h"

namespace live_edge {

// The ffmpeg filter that draws a picture's number in the bars of
// makeNumberedClip.
inline std::string numberBarsFilter() {
  std::ostringstream bars;
  for (int bar = 0; bar <= kNumberBits; ++bar) {
    const std::string box = "drawbox=x=" + std::to_string(bar * kNumberBarPitch + 8) +
                            ":y=0:w=" + std::to_string(kNumberBarWidth) +
                            ":h=" + std::to_string(kNumberBarHeight) + ":t=fill";
    if (bar > 0) bars << "," << box << ":color=black";
    bars << "," << box << ":color=white";
    if (bar > 0) {
      const int bit = 1 << (bar - 1);
      bars << ":enable='gte(mod(n," << 2 * bit << ")," << bit << ")'";
    }
  }
  return bars.str().substr(1);
}

// COLOUR (an ffmpeg colour, "0x20C030") at 1280 x 720, RATE pictures a
// second, numbered in the bars of makeNumberedClip, with a 440 Hz tone:
// H.264 and AC-3 in MPEG-TS, as a local file tile plays it. False when
// ffmpeg failed.
inline bool makeNumberedFilm(const std::filesystem::path& path, const std::string& colour,
                             int seconds, int rate = 30) {
  const std::string length = std::to_string(seconds);
  const std::vector<std::string> args = {
      "ffmpeg", "-v", "error", "-y",
      "-f", "lavfi", "-i",
      "color=c=" + colour + ":s=1280x720:r=" + std::to_string(rate) + ":d=" + length,
      "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:d=" + length,
      "-vf", numberBarsFilter(),
      "-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(rate), "-pix_fmt", "yuv420p",
      "-c:a", "ac3", "-f", "mpegts", path.string()};
  const auto code = e2e_dlna::runToEnd(args, path.string() + ".out", std::chrono::seconds(120));
  return code == 0 && std::filesystem::exists(path);
}

// The page's clock in its bars: Date.now() in steps of kPageClockStepMs,
// modulo 2^kNumberBits.
constexpr int64_t kPageClockStepMs = 40;
constexpr int64_t kPageClockPeriodMs = kPageClockStepMs << kNumberBits;

// Orange, cyan after a click (and orange after the next); the bars redrawn
// on every frame the page makes.
inline std::string timeCodedPage() {
  std::ostringstream bars;
  for (int bar = 0; bar <= kNumberBits; ++bar) {
    bars << "<div id=b" << bar
         << " style='position:absolute;top:0;left:" << bar * kNumberBarPitch + 8
         << "px;width:" << kNumberBarWidth << "px;height:" << kNumberBarHeight
         << "px;background:#fff'></div>";
  }
  return "<!DOCTYPE html><html><body style='margin:0;width:1280px;height:720px;"
         "overflow:hidden;background:#f08020'>" +
         bars.str() +
         "<script>let cyan=false;"
         "document.addEventListener('click',()=>{cyan=!cyan;"
         "document.body.style.background=cyan?'#20c0e0':'#f08020';});"
         "function draw(){const v=Math.floor(Date.now()/" +
         std::to_string(kPageClockStepMs) + ")%" + std::to_string(1 << kNumberBits) +
         ";for(let b=1;b<=" + std::to_string(kNumberBits) +
         ";++b)document.getElementById('b'+b).style.background=(v>>(b-1))&1?'#fff':'#000';"
         "requestAnimationFrame(draw);}draw();</script></body></html>";
}

// The wall time the page drew NUMBER, for a picture of it seen at SEEN: the
// latest such time not after SEEN (a second's grace for clock steps), in the
// middle of its step.
inline std::chrono::system_clock::time_point pageTimeOf(
    int number, std::chrono::system_clock::time_point seen) {
  using std::chrono::milliseconds;
  const int64_t seenMs =
      std::chrono::duration_cast<milliseconds>(seen.time_since_epoch()).count() + 1000;
  int64_t drawn = seenMs / kPageClockPeriodMs * kPageClockPeriodMs + number * kPageClockStepMs;
  if (drawn > seenMs) drawn -= kPageClockPeriodMs;
  return std::chrono::system_clock::time_point(milliseconds(drawn + kPageClockStepMs / 2));
}

}  // namespace live_edge
