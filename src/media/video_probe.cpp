#include "media/video_probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Enough packets of a stream to pass the reordering of its first pictures.
constexpr int kPacketsPerStream = 16;
constexpr int kPacketLimit = 600;

// The earliest pts of the first packets of the video and the sound stream,
// in microseconds, as the demuxer of FORMAT stamps them.
struct StreamStarts {
  int64_t video = AV_NOPTS_VALUE;
  int64_t sound = AV_NOPTS_VALUE;
  bool known() const { return video != AV_NOPTS_VALUE && sound != AV_NOPTS_VALUE; }
};

StreamStarts earliestPts(AVFormatContext* format, int videoIndex, int soundIndex) {
  StreamStarts starts;
  AVPacket* packet = av_packet_alloc();
  int videoSeen = 0, soundSeen = 0;
  for (int read = 0; packet != nullptr && read < kPacketLimit &&
                     (videoSeen < kPacketsPerStream || soundSeen < kPacketsPerStream);
       ++read) {
    if (av_read_frame(format, packet) < 0) break;
    const int index = packet->stream_index;
    if (packet->pts != AV_NOPTS_VALUE && (index == videoIndex || index == soundIndex) &&
        index < static_cast<int>(format->nb_streams)) {
      const int64_t us = av_rescale_q(packet->pts, format->streams[index]->time_base, {1, 1000000});
      int64_t& earliest = index == videoIndex ? starts.video : starts.sound;
      if (earliest == AV_NOPTS_VALUE || us < earliest) earliest = us;
      ++(index == videoIndex ? videoSeen : soundSeen);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return starts;
}

// How far the edit lists trim the start of each track (see VideoProbe):
// the stamps of PRESENTED, opened with its edit lists applied, against the
// raw track times of a second opening that ignores them. A demuxer without
// edit lists leaves the option unused, and both agree.
int64_t pictureAfterSound(AVFormatContext* presented, const std::string& path, int videoIndex,
                          int soundIndex) {
  const StreamStarts applied = earliestPts(presented, videoIndex, soundIndex);
  if (!applied.known()) return 0;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "ignore_editlist", "1", 0);
  AVFormatContext* format = nullptr;
  const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return 0;
  const StreamStarts raw = earliestPts(format, videoIndex, soundIndex);
  avformat_close_input(&format);
  if (!raw.known()) return 0;
  return (raw.video - applied.video) - (raw.sound - applied.sound);
}

}  // namespace

VideoProbe probeVideo(const std::string& path) {
  VideoProbe probe;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return probe;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index >= 0) {
      const AVCodecParameters* codec = format->streams[index]->codecpar;
      probe.found = true;
      probe.width = codec->width > 0 ? static_cast<unsigned>(codec->width) : 0;
      probe.height = codec->height > 0 ? static_cast<unsigned>(codec->height) : 0;
      if (codec->sample_aspect_ratio.num > 0 && codec->sample_aspect_ratio.den > 0) {
        probe.sarNum = static_cast<unsigned>(codec->sample_aspect_ratio.num);
        probe.sarDen = static_cast<unsigned>(codec->sample_aspect_ratio.den);
      }
      AVFieldOrder order = codec->field_order;
      probe.interlaced = order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB ||
                         order == AV_FIELD_BT;
      const int sound = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, index, nullptr, 0);
      if (sound >= 0) probe.pictureAfterSoundUs = pictureAfterSound(format, path, index, sound);
    }
  }
  avformat_close_input(&format);
  return probe;
}
