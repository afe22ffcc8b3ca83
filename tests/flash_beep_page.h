#pragma once
// Web pages that flash white with a 1 kHz beep for the first 0.1 s of every
// second, for lip-sync measurements of the web channel.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

namespace test_support {

// Drawn by the page itself at 60 frames a second: on each frame it asks its
// sound clock which moment is being heard and shows white while that moment
// is in a beep. A grey box moves along the bottom, so every frame differs.
// The top-left corner carries three 16 x 16 blocks whose colour is a 24-bit
// number (red the high byte): the page's wall clock when it made the frame
// and the sound time it took as heard then, both in 0.1 ms, and the
// difference of its wall clock from Date.now() plus 1 s (a check that the
// first can be compared with the system clock).
inline constexpr const char* kFlashBeepPage = R"(<!DOCTYPE html><html>
<body style="margin:0;background:#000;overflow:hidden">
<div id=f style="position:absolute;left:0;top:0;width:1280px;height:720px;background:#000"></div>
<div id=m style="position:absolute;top:600px;width:100px;height:100px;background:#888"></div>
<div id=p style="position:absolute;left:0;top:0;width:16px;height:16px"></div>
<div id=h style="position:absolute;left:16px;top:0;width:16px;height:16px"></div>
<div id=d style="position:absolute;left:32px;top:0;width:16px;height:16px"></div>
<script>
function put(id, v) {
  document.getElementById(id).style.background =
      'rgb(' + ((v >> 16) & 255) + ',' + ((v >> 8) & 255) + ',' + (v & 255) + ')';
}
const c = new AudioContext(); const o = c.createOscillator(); const g = c.createGain();
o.frequency.value = 1000; g.gain.value = 0; o.connect(g); g.connect(c.destination); o.start();
for (let s = 1; s < 600; ++s) { g.gain.setValueAtTime(0.8, s); g.gain.setValueAtTime(0, s + 0.1); }
let n = 0;
function frame() {
  const t = c.getOutputTimestamp();
  const now = performance.now();
  const heard = t.contextTime + (now - t.performanceTime) / 1000;
  const phase = heard - Math.floor(heard);
  put('p', Math.round((performance.timeOrigin + now) * 10) % 16777216);
  put('h', Math.round(heard * 10000) % 16777216);
  put('d', Math.round((performance.timeOrigin + now - Date.now() + 1000) * 10));
  document.getElementById('f').style.background = heard >= 1 && phase < 0.1 ? '#fff' : '#000';
  document.getElementById('m').style.left = (n++ * 7 % 1180) + 'px';
  requestAnimationFrame(frame);
}
frame();
</script></body></html>)";

// A page that plays the clip at ADDRESS (a flash/beep video) in a video
// element filling the page, looped; the browser keeps its picture and sound
// together itself.
inline std::string flashBeepVideoPage(const std::string& address) {
  return "<!DOCTYPE html><html><body style='margin:0;background:#000;overflow:hidden'>"
         "<video src='" + address + "' autoplay loop style='width:1280px;height:720px'>"
         "</video></body></html>";
}

// The wall clock's reading minus MONOTONICNOWMS, the monotonic clock's read
// just now, in milliseconds: what turns a page's wall-clock code into the
// time of the pictures' stamps.
inline double wallMinusMonotonicMs(double monotonicNowMs) {
  const double wall = std::chrono::duration<double, std::milli>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  return wall - monotonicNowMs;
}

// The number near NEARVALUE whose low 24 bits CODE are (a page writes a
// clock's low 24 bits as a colour).
inline double unwrapCode(uint32_t code, double nearValue) {
  constexpr double kWrap = 16777216.0;
  const double base = std::floor(nearValue / kWrap) * kWrap;
  double best = base + code;
  for (const double candidate : {best - kWrap, best + kWrap}) {
    if (std::fabs(candidate - nearValue) < std::fabs(best - nearValue)) best = candidate;
  }
  return best;
}

}  // namespace test_support
