#include "media/rgb_to_i420.h"

#include "media/canvas.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

AVPixelFormat pixelFormatOf(int layout) {
  switch (layout) {
    case kLayoutRGB: return AV_PIX_FMT_RGB24;
    case kLayoutBGR: return AV_PIX_FMT_BGR24;
    case kLayoutRGBA: return AV_PIX_FMT_RGBA;
    default: return AV_PIX_FMT_NONE;
  }
}

size_t bytesPerPixel(int layout) { return layout == kLayoutRGBA ? 4 : 3; }

}  // namespace

RgbToI420::~RgbToI420() { sws_freeContext(context_); }

bool RgbToI420::convert(const uint8_t* source, size_t stride, bool bottomUp, int layout,
                        int width, int height, uint8_t* target) {
  const AVPixelFormat format = pixelFormatOf(layout);
  if (source == nullptr || target == nullptr || format == AV_PIX_FMT_NONE || width <= 0 ||
      height <= 0 || stride < static_cast<size_t>(width) * bytesPerPixel(layout))
    return false;
  if (context_ == nullptr || width != width_ || height != height_ || layout != layout_) {
    sws_freeContext(context_);
    layout_ = -1;
    // Same size: the scaler only converts; bilinear averages the chroma of
    // each 2 x 2 block instead of picking one pixel's, and full-width chroma
    // input keeps the last column of an odd width from reading past it.
    context_ = sws_getContext(width, height, format, width, height, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
    if (context_ == nullptr) return false;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in, limited-range BT.709 out.
    sws_setColorspaceDetails(context_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    width_ = width;
    height_ = height;
    layout_ = layout;
  }
  const uint8_t* rows[1] = {bottomUp ? source + (static_cast<size_t>(height) - 1) * stride
                                     : source};
  const int strides[1] = {bottomUp ? -static_cast<int>(stride) : static_cast<int>(stride)};
  const int chromaWidth = (width + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chromaBytes = static_cast<size_t>(chromaWidth) * static_cast<size_t>((height + 1) / 2);
  uint8_t* planes[3] = {target, target + lumaBytes, target + lumaBytes + chromaBytes};
  const int planeStrides[3] = {width, chromaWidth, chromaWidth};
  return sws_scale(context_, rows, strides, 0, height, planes, planeStrides) == height;
}
