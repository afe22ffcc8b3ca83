/*
 * Makes test clips by writing lavfi filter graphs as text and letting the ffmpeg program encode
 * them. Each maker assembles its sources and codec options, and run adds the common flags,
 * replaces an existing output file and waits for the exit status. A maker returns the clip's path,
 * or an empty string when the command did not exit with 0.
 */
#include "source_clips.h"

#include <cstdlib>
#include <sstream>

namespace {

std::string run(const std::string& arguments, const std::string& out) {
  // ARGUMENTS reaches the shell as it stands, so the makers quote their own filter graphs; only
  // the output path is quoted here.
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + out + "'";
  return std::system(command.c_str()) == 0 ? out : std::string();
}

}  // namespace

std::string makeMovingToneClip(const std::string& folder, double seconds) {
  std::ostringstream arguments;
  arguments << "-f lavfi -i \"color=c=0x00a000:s=640x360:r=30:d=" << seconds
            << ",drawbox=x='mod(t*300,600)':y=140:w=40:h=80:color=white:t=fill\""
            << " -f lavfi -i \"sine=f=440:sample_rate=48000:d=" << seconds << "\""
            << " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 -c:a aac -shortest";
  return run(arguments.str(), folder + "/moving_tone.mp4");
}

std::string makeFlashBeepClip(const std::string& folder, const FlashBeepClip& clip) {
  // True from 0.0 to 0.1 s, 1.0 to 1.1 s and so on. The same condition gates the white box and the
  // tone, which keeps them together.
  const std::string during = "lt(mod(t,1),0.1)";
  const std::string beep = "if(" + during + ",0.5*sin(2*PI*1000*t),0)";
  std::ostringstream arguments;
  // A filter's first option follows "=", later ones ":". Thus "testsrc2" becomes
  // "testsrc2=s=640x360", and "color=c=black" becomes "color=c=black:s=640x360".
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
  // Bar 0 is the marker, so the loop includes kNumberBits. The last bar spans columns 1168 to 1267
  // and still fits the 1280 pixels.
  for (int bar = 0; bar <= kNumberBits; ++bar) {
    bars << ",drawbox=x=" << bar * kNumberBarPitch + 8 << ":y=0:w=" << kNumberBarWidth
         << ":h=" << kNumberBarHeight << ":color=white:t=fill";
    if (bar > 0) {
      // Bit b of n is set when n mod 2b is at least b. Picture 5 lights bar 1 (5 mod 2 = 1) and
      // bar 3 (5 mod 8 = 5), but not bar 2 (5 mod 4 = 1, below 2). Ten bits repeat after 1024
      // pictures.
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
