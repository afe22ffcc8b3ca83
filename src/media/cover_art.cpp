/*
 * Reads a media file or address through libavformat and turns its embedded cover into packed RGB,
 * and writes such a picture out as PNG. The reading opens the container under one deadline, walks
 * the tracks once to note sound, moving picture and cover, then collects the tags. A cover goes
 * from the packet stored with its track through a decoder and the scaler into an RgbPicture. The
 * calls share no state, and the FFmpeg objects sit in unique_ptrs, so an early return frees them.
 */
#include "media/cover_art.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// The FFmpeg calls behind the first three deleters take the address of a pointer and null it,
// which here only clears the deleter's own copy.
struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct ScalerFreer {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// Lives on the stack of readMediaContents while the format context keeps a pointer to it, so it
// must be declared before the owner of that context and thus outlive it.
struct ReadLimit {
  Clock::time_point deadline;
  const std::atomic<bool>* cancel;
};

// libavformat polls this while it blocks; a non-zero answer makes the running call fail. The
// deadline is a fixed moment, so opening and probing share one allowance.
int interruptWhenLate(void* data) {
  const ReadLimit& limit = *static_cast<ReadLimit*>(data);
  return Clock::now() > limit.deadline || (limit.cancel != nullptr && limit.cancel->load()) ? 1 : 0;
}

// A missing tag and an empty one both come back as an empty string, which is what lets tagOf go on
// to the next track.
std::string tag(AVDictionary* tags, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
  return entry != nullptr && entry->value != nullptr ? entry->value : "";
}

// The container's tag, else the first track's that has it (Ogg keeps its
// tags on the sound track).
std::string tagOf(const AVFormatContext& input, const char* key) {
  std::string value = tag(input.metadata, key);
  for (unsigned i = 0; value.empty() && i < input.nb_streams; ++i)
    value = tag(input.streams[i]->metadata, key);
  return value;
}

// Needs no packet reading, as libavformat keeps the attached picture in the stream, which still
// owns the packet. Any failure gives nullopt.
std::optional<RgbPicture> decodeAttachedPicture(const AVStream& stream) {
  const AVPacket& packet = stream.attached_pic;
  if (packet.data == nullptr || packet.size <= 0) return std::nullopt;
  const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) return std::nullopt;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return std::nullopt;
  decoder->thread_count = 1;
  // Refused by the decoder before it allocates the picture.
  decoder->max_pixels = static_cast<int64_t>(kCoverArtSideLimit) * kCoverArtSideLimit;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!frame || avcodec_send_packet(decoder.get(), &packet) < 0) return std::nullopt;
  // The null packet starts draining, so a decoder that holds pictures back hands out its only one
  // instead of asking for more input.
  avcodec_send_packet(decoder.get(), nullptr);
  if (avcodec_receive_frame(decoder.get(), frame.get()) < 0) return std::nullopt;
  const int width = frame->width;
  const int height = frame->height;
  // max_pixels bounds only the area: 8192 x 2048 is exactly 4096 x 4096 pixels and passes there,
  // but is refused here for its width.
  if (width <= 0 || height <= 0 || width > kCoverArtSideLimit || height > kCoverArtSideLimit)
    return std::nullopt;
  std::unique_ptr<SwsContext, ScalerFreer> scaler(
      sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                     AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler) return std::nullopt;
  // The scaler writes whole aligned blocks, past the end of packed rows:
  // it gets a buffer of its own alignment, copied row by row.
  uint8_t* planes[4] = {};
  int strides[4] = {};
  if (av_image_alloc(planes, strides, width, height, AV_PIX_FMT_RGB24, 64) < 0) return std::nullopt;
  std::unique_ptr<uint8_t, void (*)(uint8_t*)> scaled(planes[0], [](uint8_t* p) { av_free(p); });
  if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, height, planes, strides) != height)
    return std::nullopt;
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  picture.pixels.resize(rowBytes * static_cast<size_t>(height));
  // Drops the row padding: at width 100 a row has 300 bytes of picture, while the 64-byte
  // alignment makes the stride 320.
  for (int y = 0; y < height; ++y)
    std::memcpy(picture.pixels.data() + rowBytes * static_cast<size_t>(y),
                planes[0] + static_cast<size_t>(strides[0]) * static_cast<size_t>(y), rowBytes);
  return picture;
}

}  // namespace

MediaContents readMediaContents(const std::string& path, int timeoutMs,
                                const std::atomic<bool>* cancel) {
  MediaContents contents;
  ReadLimit limit{Clock::now() + std::chrono::milliseconds(timeoutMs), cancel};
  // Allocated by hand so that the interrupt callback is in place before opening, which can already
  // block.
  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return contents;
  raw->interrupt_callback.callback = &interruptWhenLate;
  raw->interrupt_callback.opaque = &limit;
  // On failure avformat_open_input frees the context itself.
  // A file name with a colon in it is no protocol.
  std::error_code error;
  const std::string url = std::filesystem::is_regular_file(path, error) ? "file:" + path : path;
  if (avformat_open_input(&raw, url.c_str(), nullptr, nullptr) < 0) return contents;
  std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return contents;
  // Set only after probing succeeded; until then every early return leaves the other fields at
  // their defaults.
  contents.opened = true;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream& stream = *input->streams[i];
    const AVMediaType type = stream.codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO) contents.hasSound = true;
    if (type != AVMEDIA_TYPE_VIDEO) continue;
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
      // The first attached picture that decodes wins; one that fails leaves the cover empty, so
      // the next is tried.
      if (!contents.cover) contents.cover = decodeAttachedPicture(stream);
    } else {
      contents.hasPicture = true;
    }
  }
  contents.tags.title = tagOf(*input, "title");
  contents.tags.artist = tagOf(*input, "artist");
  contents.tags.album = tagOf(*input, "album");
  return contents;
}

std::optional<RgbPicture> readCoverArt(const std::string& path) {
  return readMediaContents(path).cover;
}

bool writePngFile(const RgbPicture& picture, const std::string& path) {
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3;
  // The size check keeps the row loop inside the pixels; a width or height of zero or less is
  // refused before the product is looked at.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < rowBytes * static_cast<size_t>(picture.height))
    return false;
  const std::string partial = path + ".part";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Volatile because it changes between setjmp and a possible longjmp, after which a plain local
  // would have no reliable value.
  volatile bool written = false;
  // A libpng error jumps back here with a non-zero value, skips the block and reaches the clean-up
  // with written still false.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
      png_write_row(png, picture.pixels.data() + rowBytes * static_cast<size_t>(y));
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  // Closing flushes what is still buffered, so a full disk may show only here; the result
  // therefore counts towards success.
  const bool closed = std::fclose(file) == 0;
  const bool complete = closed && written;
  std::error_code error;
  if (complete) std::filesystem::rename(partial, path, error);
  if (!complete || error) {
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}
