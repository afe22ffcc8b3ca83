#include "media/video_probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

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
    }
  }
  avformat_close_input(&format);
  return probe;
}
