/*
 * Builds ffmpeg command lines that synthesize short test clips, so the expected pictures and sound
 * are known in advance. Each maker assembles its filter graph and encoder options as text and
 * hands them to one shared helper, which runs the shell command and waits for it. The result is
 * the clip's path, or an empty string on failure. File names are fixed per clip kind or taken from
 * the caller, and an existing file of that name is overwritten.
 */
#include "source_clips.h"

#include <cstdlib>
#include <fstream>
#include <vector>
#include <algorithm>
#include <sstream>

namespace {

// OUT is wrapped in single quotes for the shell, so it must not contain one itself. A nonzero exit
// status gives an empty string, even if ffmpeg left a partial file.
std::string run(const std::string& arguments, const std::string& out) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + out + "'";
  return std::system(command.c_str()) == 0 ? out : std::string();
}

}  // namespace

std::string makeMovingToneClip(const std::string& folder, double seconds) {
  std::ostringstream arguments;
  // The box moves 300 pixels a second and wraps every 2 s; at x just under 600 its 40 pixels still
  // fit the 640 wide picture.
  arguments << "-f lavfi -i \"color=c=0x00a000:s=640x360:r=30:d=" << seconds
            << ",drawbox=x='mod(t*300,600)':y=140:w=40:h=80:color=white:t=fill\""
            << " -f lavfi -i \"sine=f=440:sample_rate=48000:d=" << seconds << "\""
            << " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 -c:a aac -shortest";
  return run(arguments.str(), folder + "/moving_tone.mp4");
}

std::string makeFlashBeepClip(const std::string& folder, const FlashBeepClip& clip) {
  // This one condition gates both the white box and the tone, which keeps flash and beep together.
  const std::string during = "lt(mod(t,1),0.1)";
  const std::string beep = "if(" + during + ",0.5*sin(2*PI*1000*t),0)";
  std::ostringstream arguments;
  // The first option after a bare filter name needs "=", later ones ":". So "testsrc2" becomes
  // "testsrc2=s=...", and "color=c=black" becomes "color=c=black:s=...".
  const char* joint = clip.background.find('=') == std::string::npos ? "=" : ":";
  arguments << "-f lavfi -i \"" << clip.background << joint << "s=" << clip.width << "x" << clip.height
            << ":r=" << clip.frameRate << ":d=" << clip.seconds
            << ",drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='" << during << "'\""
            << " -f lavfi -i \"aevalsrc='" << beep << "|" << beep << "':s=48000:d=" << clip.seconds
            << "\" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " << clip.frameRate
            << (clip.pcmSound ? " -c:a pcm_s16le" : " -c:a aac -b:a 128k") << " -shortest";
  return run(arguments.str(), folder + "/" + clip.name + (clip.pcmSound ? ".mkv" : ".mp4"));
}

std::string makeNumberedClip(const std::string& folder, int frameRate, double seconds) {
  std::ostringstream bars;
  // Bar 0 gets no enable condition and stays white as the marker. The last bar spans 1168 to 1268,
  // inside the 1280 pixels.
  for (int bar = 0; bar <= kNumberBits; ++bar) {
    bars << ",drawbox=x=" << bar * kNumberBarPitch + 8 << ":y=0:w=" << kNumberBarWidth
         << ":h=" << kNumberBarHeight << ":color=white:t=fill";
    if (bar > 0) {
      // A bit is set when n mod 2*bit reaches bit. Picture 5 lights bits 1 and 4: 5 mod 2 = 1, 5
      // mod 8 = 5, but 5 mod 4 = 1 is below 2.
      const int bit = 1 << (bar - 1);
      bars << ":enable='gte(mod(n\\," << 2 * bit << ")\\," << bit << ")'";
    }
  }
  std::ostringstream arguments;
  arguments << "-f lavfi -i \"color=c=black:s=1280x720:r=" << frameRate << ":d=" << seconds
            << bars.str() << "\" -f lavfi -i \"sine=f=440:sample_rate=48000:d=" << seconds
            << "\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g " << frameRate
            << " -c:a aac -shortest";
  return run(arguments.str(), folder + "/numbered_" + std::to_string(frameRate) + ".mp4");
}

std::string makeRampAndBarsClip(const std::string& folder, double seconds) {
  constexpr int kWidth = 1280;
  constexpr int kHeight = 720;
  std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* at = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      if (y < kHeight / 2) {
        at[0] = at[1] = at[2] = static_cast<unsigned char>(kGreySteps[x / kGreyStepWidth]);
      } else {
        // Six bars of 213 cover 1278 pixels; the clamp gives the last two columns to the sixth bar
        // instead of index 6.
        const BarColour& c = kBarColours[std::min(x / kBarWidth, 5)];
        at[0] = static_cast<unsigned char>(c.r);
        at[1] = static_cast<unsigned char>(c.g);
        at[2] = static_cast<unsigned char>(c.b);
      }
    }
  const std::string still = folder + "/ramp_and_bars.ppm";
  {
    // The inner block closes the stream, flushing it before ffmpeg reads the still.
    std::ofstream file(still, std::ios::binary);
    file << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    file.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (!file) return {};
  }
  std::ostringstream arguments;
  // The looped still never ends by itself, so -t sets the length. The scale filter converts the
  // values to BT.709 limited range, while the colour options only label them; the two must agree.
  arguments << "-loop 1 -framerate 30 -i '" << still << "' -f lavfi -i \"sine=f=440:sample_rate=48000:d="
            << seconds << "\" -t " << seconds
            << " -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
            << " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv"
            << " -c:v libx264 -preset ultrafast -g 30 -c:a aac -shortest";
  return run(arguments.str(), folder + "/ramp_and_bars.mp4");
}
