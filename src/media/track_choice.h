#pragma once
#include <string>
#include <vector>

// The sound tracks and subtitles a film offers, and which of them plays.
// Subtitles are the film's own tracks and the subtitle files beside it
// (film.srt, film.en.srt, ...). A choice takes effect by starting the media
// again with the options trackOptions gives: a chosen subtitle is drawn into
// the picture by the transcoder.

struct MediaTrack {
  int id = -1;       // libVLC's track id; -1 for a subtitle file
  std::string file;  // the subtitle file's path, empty for a track of the film
  std::string name;  // what the interface shows
};

struct TrackChoice {
  std::vector<MediaTrack> audio;
  std::vector<MediaTrack> subtitles;
  int audioIndex = -1;     // into audio; -1: the film's default
  int subtitleIndex = -1;  // into subtitles; -1: none
};

// A track's name from its language and description (either may be empty):
// "Commentary (de)", "en", or "Track N" (N from 1) without either; the
// language "und" (undetermined) counts as none.
std::string trackName(const std::string& language, const std::string& description, int number);

// The subtitle files beside MEDIAPATH: regular files of the same folder
// whose name is the film's name without its extension, then a dot, then
// anything, ending in .srt, .ass, .ssa, .vtt or .sub (case ignored), sorted
// by name. Named by their file name. None for an MPEG-TS film (.ts, .m2ts,
// .mts), which libVLC cannot play beside a subtitle file.
std::vector<MediaTrack> subtitleFilesBeside(const std::string& mediaPath);

// The media options of a start with CHOICE at STARTMS (0: from the
// beginning): the chosen sound track, the chosen subtitle (a track or a
// file; files beside the film are never picked up by themselves), the start
// time.
std::vector<std::string> trackOptions(const TrackChoice& choice, long long startMs);
// Whether a subtitle is chosen, so that the transcoder draws subtitles.
bool drawsSubtitles(const TrackChoice& choice);

// The JSON fields that list CHOICE for the interface:
// "audioTracks":[names],"audioTrack":N,"subtitles":[names],"subtitle":N
std::string trackChoiceFields(const TrackChoice& choice);
