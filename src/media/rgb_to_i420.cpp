/*
 * Turns one packed picture into three tightly packed planes, by one of two routes picked in
 * convert. Four-byte pictures with both sizes even go through integer arithmetic two rows at a
 * time: each row gives its luma, and the pair together gives one row of both chroma planes.
 * Everything else goes through a swscale context that is rebuilt only when size or layout differs
 * from the last call. That cached context is the only state, so one object must not be used by two
 * threads at once.
 */
#include "media/rgb_to_i420.h"

#include "media/canvas.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// BT.709 limited range from full-range RGB in fixed point: the captured
// pages' RGBA pictures (even sizes) take this path, every other picture the
// scaler's. Chroma is the average of each 2 x 2 block.
constexpr int kFixedShift = 14;
// The cast to int cuts toward zero, so the half is added with the value's sign to round to
// nearest: the red share of U, about -1648.95, becomes -1649 and not -1648.
constexpr int fixedPoint(double value) {
  return static_cast<int>(value * (1 << kFixedShift) + (value < 0 ? -0.5 : 0.5));
}
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kKg = 1.0 - kKr - kKb;
constexpr double kLumaRange = 219.0 / 255.0;
constexpr double kChromaRange = 224.0 / 255.0;
// The three luma weights come to 2991, 10064 and 1016, together 14071. White thus gives (14071 *
// 255 + kLumaBias) >> 14 = 235 and black 16, the ends of the limited range. Each weight must also
// fit a signed 16-bit lane for the SSE2 path.
constexpr int kYR = fixedPoint(kKr * kLumaRange);
constexpr int kYG = fixedPoint(kKg * kLumaRange);
constexpr int kYB = fixedPoint(kKb * kLumaRange);
// The rounded weights of U (-1649, -5547, 7196) and of V (7196, -6536, -660) each sum to zero, so
// a grey pixel gets exactly 128 in both planes. Changing the shift or a factor can break this and
// tint greys.
constexpr int kUR = fixedPoint(-kKr / (2 * (1 - kKb)) * kChromaRange);
constexpr int kUG = fixedPoint(-kKg / (2 * (1 - kKb)) * kChromaRange);
constexpr int kUB = fixedPoint(0.5 * kChromaRange);
constexpr int kVR = fixedPoint(0.5 * kChromaRange);
constexpr int kVG = fixedPoint(-kKg / (2 * (1 - kKr)) * kChromaRange);
constexpr int kVB = fixedPoint(-kKb / (2 * (1 - kKr)) * kChromaRange);
constexpr int kLumaBias = (16 << kFixedShift) + (1 << (kFixedShift - 1));
// Chroma is made from the sum of four pixels: two more bits.
constexpr int kChromaShift = kFixedShift + 2;
// The offset 128 plus half a unit for rounding, both at the chroma shift of 16 bits. Full blue
// over a block gives (7196 * 1020 + 8421376) >> 16 = 240, the top of the range.
constexpr int kChromaBias = (128 << kChromaShift) + (1 << (kChromaShift - 1));

uint8_t clampedByte(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

#if defined(__SSE2__)
// [a0 + a1, a2 + a3, b0 + b1, b2 + b3] of two vectors of four int32.
__m128i pairSums(__m128i a, __m128i b) {
  const __m128 even =
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
  const __m128 odd =
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
  return _mm_add_epi32(_mm_castps_si128(even), _mm_castps_si128(odd));
}
#endif

void rgbaLumaRow(const uint8_t* rgba, uint8_t* luma, int width) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i coefficients = _mm_setr_epi16(kYR, kYG, kYB, 0, kYR, kYG, kYB, 0);
  const __m128i bias = _mm_set1_epi32(kLumaBias);
  const __m128i zero = _mm_setzero_si128();
  // Sixteen pixels a round, read as four vectors of four. A width of 1910 takes 119 rounds up to
  // pixel 1904 and leaves six to the scalar loop, so nothing is read or written past the row.
  for (; x + 16 <= width; x += 16) {
    __m128i values[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i pixels =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * (x + 4 * i)));
      // The multiply-add leaves two sums per pixel, R with G and B with alpha. Alpha has weight 0
      // and so drops out; pairSums then joins the two halves into one luma value per pixel.
      const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), coefficients);
      const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), coefficients);
      values[i] = _mm_srai_epi32(_mm_add_epi32(pairSums(low, high), bias), kFixedShift);
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(values[0], values[1]),
                                           _mm_packs_epi32(values[2], values[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), bytes);
  }
#endif
  for (; x < width; ++x) {
    const uint8_t* p = rgba + 4 * x;
    luma[x] = clampedByte((kYR * p[0] + kYG * p[1] + kYB * p[2] + kLumaBias) >> kFixedShift);
  }
}

// One row of each chroma plane from the two RGBA rows A and B above it.
void rgbaChromaRow(const uint8_t* a, const uint8_t* b, uint8_t* u, uint8_t* v, int chromaWidth) {
  int x = 0;
#if defined(__SSE2__)
  const __m128i uCoefficients = _mm_setr_epi16(kUR, kUG, kUB, 0, kUR, kUG, kUB, 0);
  const __m128i vCoefficients = _mm_setr_epi16(kVR, kVG, kVB, 0, kVR, kVG, kVB, 0);
  const __m128i bias = _mm_set1_epi32(kChromaBias);
  const __m128i zero = _mm_setzero_si128();
  // Eight chroma samples a round use sixteen pixels of both rows, which stays inside the row
  // because the luma width is twice chromaWidth.
  for (; x + 8 <= chromaWidth; x += 8) {
    __m128i us[2], vs[2];
    for (int half = 0; half < 2; ++half) {
      // Four blocks: each vector holds two blocks' summed R, G, B, A.
      __m128i blocks[2];
      for (int i = 0; i < 2; ++i) {
        // Byte offset of four source pixels: with x = 8, half = 1 and i = 1 it is 4 * (16 + 8 + 4)
        // = 112, the start of pixel 28.
        const int offset = 4 * (2 * x + 8 * half + 4 * i);
        const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + offset));
        const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + offset));
        const __m128i left =
            _mm_add_epi16(_mm_unpacklo_epi8(upper, zero), _mm_unpacklo_epi8(lower, zero));
        const __m128i right =
            _mm_add_epi16(_mm_unpackhi_epi8(upper, zero), _mm_unpackhi_epi8(lower, zero));
        // Shifting by 8 bytes brings the second pixel of each pair onto the first, so the low half
        // holds the sums of a 2 x 2 block. A sum is at most 4 * 255 = 1020, far within 16 bits.
        blocks[i] = _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                                       _mm_add_epi16(right, _mm_srli_si128(right, 8)));
      }
      us[half] = _mm_srai_epi32(_mm_add_epi32(pairSums(_mm_madd_epi16(blocks[0], uCoefficients),
                                                       _mm_madd_epi16(blocks[1], uCoefficients)),
                                              bias),
                                kChromaShift);
      vs[half] = _mm_srai_epi32(_mm_add_epi32(pairSums(_mm_madd_epi16(blocks[0], vCoefficients),
                                                       _mm_madd_epi16(blocks[1], vCoefficients)),
                                              bias),
                                kChromaShift);
    }
    // Only the low 8 bytes are stored, since the upper half of the packed vector is zero filling
    // and would overwrite bytes after these samples.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x),
                     _mm_packus_epi16(_mm_packs_epi32(us[0], us[1]), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x),
                     _mm_packus_epi16(_mm_packs_epi32(vs[0], vs[1]), zero));
  }
#endif
  // Same weights, bias and shift as the vector loop, so a sample has the same value whichever loop
  // makes it. Without SSE2 this loop does the whole row.
  for (; x < chromaWidth; ++x) {
    const uint8_t* p = a + 8 * x;
    const uint8_t* q = b + 8 * x;
    const int r = p[0] + p[4] + q[0] + q[4];
    const int g = p[1] + p[5] + q[1] + q[5];
    const int bl = p[2] + p[6] + q[2] + q[6];
    u[x] = clampedByte((kUR * r + kUG * g + kUB * bl + kChromaBias) >> kChromaShift);
    v[x] = clampedByte((kVR * r + kVG * g + kVB * bl + kChromaBias) >> kChromaShift);
  }
}

// An RGBA picture of even WIDTH and HEIGHT into I420 at TARGET.
void convertRgba(const uint8_t* source, size_t stride, bool bottomUp, int width, int height,
                 uint8_t* target) {
  const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int chromaWidth = width / 2;
  uint8_t* u = target + lumaBytes;
  uint8_t* v = u + lumaBytes / 4;
  // Maps a row counted from the top to its place in memory. In a bottom-up picture of height 4,
  // row 0 is the last stored one, 3 * stride bytes in.
  auto row = [&](int r) {
    return source + static_cast<size_t>(bottomUp ? height - 1 - r : r) * stride;
  };
  for (int r = 0; r < height; r += 2) {
    const uint8_t* upper = row(r);
    const uint8_t* lower = row(r + 1);
    rgbaLumaRow(upper, target + static_cast<size_t>(r) * width, width);
    rgbaLumaRow(lower, target + static_cast<size_t>(r + 1) * width, width);
    const size_t chromaRow = static_cast<size_t>(r / 2) * chromaWidth;
    rgbaChromaRow(upper, lower, u + chromaRow, v + chromaRow, chromaWidth);
  }
}

AVPixelFormat pixelFormatOf(int layout) {
  switch (layout) {
    case kLayoutRGB: return AV_PIX_FMT_RGB24;
    case kLayoutBGR: return AV_PIX_FMT_BGR24;
    case kLayoutRGBA: return AV_PIX_FMT_RGBA;
    default: return AV_PIX_FMT_NONE;
  }
}

// Gives 3 for an unknown layout too; convert rejects those before it uses this value.
size_t bytesPerPixel(int layout) { return layout == kLayoutRGBA ? 4 : 3; }

}  // namespace

RgbToI420::~RgbToI420() { sws_freeContext(context_); }

bool RgbToI420::convert(const uint8_t* source, size_t stride, bool bottomUp, int layout, int width,
                        int height, uint8_t* target) {
  const AVPixelFormat format = pixelFormatOf(layout);
  if (source == nullptr || target == nullptr || format == AV_PIX_FMT_NONE || width <= 0 ||
      height <= 0 || stride < static_cast<size_t>(width) * bytesPerPixel(layout))
    return false;
  if (layout == kLayoutRGBA && width % 2 == 0 && height % 2 == 0) {
    convertRgba(source, stride, bottomUp, width, height, target);
    return true;
  }
  // Creating a context is costly, so it is kept while size and layout stay the same.
  if (context_ == nullptr || width != width_ || height != height_ || layout != layout_) {
    sws_freeContext(context_);
    layout_ = -1;
    // Same size: the scaler only converts; bilinear averages the chroma of
    // each 2 x 2 block instead of picking one pixel's, and full-width chroma
    // input keeps the last column of an odd width from reading past it.
    context_ = sws_getContext(width, height, format, width, height, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                              nullptr, nullptr);
    // The context is null after a failure, so the next call tries to create it again.
    if (context_ == nullptr) return false;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in, limited-range BT.709 out.
    sws_setColorspaceDetails(context_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    width_ = width;
    height_ = height;
    layout_ = layout;
  }
  // For a bottom-up picture the scaler starts at the last stored row and walks back with a
  // negative stride, which flips the picture without a copy.
  const uint8_t* rows[1] = {bottomUp ? source + (static_cast<size_t>(height) - 1) * stride
                                     : source};
  const int strides[1] = {bottomUp ? -static_cast<int>(stride) : static_cast<int>(stride)};
  // Odd sizes round up, so the last column and row keep their chroma: 5 x 3 has 15 luma bytes and
  // 3 * 2 = 6 for each chroma plane, 27 in all.
  const int chromaWidth = (width + 1) / 2;
  const size_t lumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chromaBytes =
      static_cast<size_t>(chromaWidth) * static_cast<size_t>((height + 1) / 2);
  uint8_t* planes[3] = {target, target + lumaBytes, target + lumaBytes + chromaBytes};
  const int planeStrides[3] = {width, chromaWidth, chromaWidth};
  return sws_scale(context_, rows, strides, 0, height, planes, planeStrides) == height;
}
