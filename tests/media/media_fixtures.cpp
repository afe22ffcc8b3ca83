/*
 * Builds ffmpeg command lines that synthesise small test media from lavfi generators, so no sample
 * files are needed. Each maker assembles only the inputs and codec options, then hands them with
 * the output path to one helper that adds the common flags, runs the shell and waits. A maker
 * returns the path of the finished file, or an empty string when ffmpeg fails, so callers check
 * for empty before using it.
 */
#include "media_fixtures.h"

#include <cstdlib>
#include <sstream>

namespace {

// -nostdin keeps ffmpeg from reading the terminal, and -y replaces a file of the same name instead
// of asking. Only exit status 0 yields the path.
std::string run(const std::string& command, const std::string& out) {
  std::string full = "ffmpeg -nostdin -loglevel error -y " + command + " '" + out + "'";
  return std::system(full.c_str()) == 0 ? out : std::string();
}

// Stream formatting drops trailing zeros: 2.0 becomes "2" and 0.5 stays "0.5".
std::string seconds(double s) {
  std::ostringstream text;
  text << s;
  return text.str();
}

}  // namespace

std::string makeColourClip(const std::string& folder, const std::string& name,
                           const std::string& colour, int width, int height, double length,
                           const std::string& extension) {
  std::ostringstream command;
  // -g 15 at 30 pictures a second puts key frames at most half a second apart.
  command << "-f lavfi -i color=c=" << colour << ":s=" << width << "x" << height
          << ":r=30:d=" << seconds(length) << " -f lavfi -i sine=f=440:d=" << seconds(length)
          << " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 15 -c:a "
          << (extension == "ts" ? "mp2" : "aac") << " -shortest";
  return run(command.str(), folder + "/" + name + "." + extension);
}

std::string makeRecordingLikeClip(const std::string& folder, const std::string& name,
                                  double length) {
  std::ostringstream command;
  // No -g here, unlike the colour clip: x264's default of 250 pictures gives 250 / 30, about 8.3 s
  // between key frames.
  command << "-f lavfi -i testsrc2=s=320x240:r=30:d=" << seconds(length)
          << " -f lavfi -i sine=f=440:sample_rate=48000:d=" << seconds(length)
          << " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a ac3 -f mpegts";
  return run(command.str(), folder + "/" + name + ".ts");
}

std::string makeAudioFirstClip(const std::string& folder, double length) {
  std::ostringstream command;
  // Without the explicit maps ffmpeg would put the video stream first.
  command << "-f lavfi -i sine=f=440:d=" << seconds(length)
          << " -f lavfi -i testsrc2=s=320x240:r=25:d=" << seconds(length)
          << " -map 0:a -map 1:v -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac";
  return run(command.str(), folder + "/audio_first.mp4");
}

std::string makeReorderedClip(const std::string& folder, const std::string& extension) {
  // -bf 2 allows two B-frames in a row; the ultrafast preset used by the other clips turns them
  // off.
  return run("-f lavfi -i testsrc2=s=320x240:r=30:d=1 -f lavfi -i sine=f=440:d=1"
             " -c:v libx264 -preset veryfast -bf 2 -pix_fmt yuv420p -c:a aac",
             folder + "/reordered." + extension);
}

std::string makeToneOnly(const std::string& folder, double length) {
  return run("-f lavfi -i sine=f=440:d=" + seconds(length) + " -c:a aac",
             folder + "/tone.m4a");
}

std::string makeInterlacedClip(const std::string& folder, double length) {
  // setfield only marks the generated pictures as top field first; the encoder flags make x264
  // code them as interlaced.
  return run("-f lavfi -i testsrc2=s=720x576:r=25:d=" + seconds(length) +
                 " -vf setfield=tff -c:v libx264 -preset ultrafast -pix_fmt yuv420p"
                 " -flags +ildct+ilme -x264opts tff=1",
             folder + "/interlaced.mp4");
}

namespace {

// TEXT as one shell word.
std::string quoted(const std::string& text) {
  std::string out = "'";
  // A single quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::string makeStill(const std::string& folder, const std::string& name,
                      const std::string& colour, int width, int height,
                      const std::string& extension) {
  std::ostringstream command;
  command << "-f lavfi -i color=c=" << colour << ":s=" << width << "x" << height
          << ":d=1 -frames:v 1";
  return run(command.str(), folder + "/" + name + "." + extension);
}

std::string makeSong(const std::string& folder, const std::string& name,
                     const std::string& extension, double length, int frequency,
                     const SongTags& tags, const std::string& cover) {
  std::ostringstream command;
  command << "-f lavfi -i sine=f=" << frequency << ":d=" << seconds(length);
  // One -map turns off automatic stream selection, so the sound must be mapped too. The picture is
  // copied, not recoded, and flagged as cover art.
  if (!cover.empty()) command << " -i " << quoted(cover) << " -map 0:a -map 1:v -c:v copy"
                              << " -disposition:v:0 attached_pic";
  if (extension == "mp3") command << " -c:a libmp3lame -id3v2_version 3";
  else if (extension == "ogg") command << " -c:a libvorbis";
  else command << " -c:a aac";
  const std::pair<const char*, const std::string*> fields[] = {
      {"title", &tags.title}, {"artist", &tags.artist}, {"album", &tags.album}};
  for (const auto& [key, value] : fields)
    if (!value->empty()) command << " -metadata " << key << "=" << quoted(*value);
  return run(command.str(), folder + "/" + name + "." + extension);
}

std::string makeSubtitlesOnly(const std::string& folder) {
  const std::string srt = folder + "/only.srt";
  // The doubled backslashes leave \n for the shell's printf to turn into line breaks.
  const std::string write = "printf '1\\n00:00:00,000 --> 00:00:02,000\\nHello\\n' > " + quoted(srt);
  if (std::system(write.c_str()) != 0) return "";
  return run("-i " + quoted(srt) + " -c:s srt", folder + "/subtitles_only.mkv");
}
