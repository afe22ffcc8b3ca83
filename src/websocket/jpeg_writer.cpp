#include "websocket/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include <jpeglib.h>

namespace {

constexpr int kQuality = 10;

// The standard error manager ends the process on an error; this one returns
// to encode() instead.
struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf escape;
};

[[noreturn]] void leaveEncoder(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->escape, 1);
}

// BT.709 limited-range YCbCr to the full-range BT.601 YCbCr of JPEG, in
// 16.16 fixed point: luma takes a little of its block's chroma, each chroma
// sample a mix of both.
struct RangeTables {
  int32_t luma[256], cbToLuma[256], crToLuma[256];
  int32_t cbToCb[256], crToCb[256], cbToCr[256], crToCr[256];
};

const RangeTables& rangeTables() {
  static const RangeTables tables = [] {
    RangeTables t{};
    // BT.709 to RGB, then RGB to BT.601: the chroma parts of both matrices.
    const double kr = 1.5748, kgb = -0.1873, kgr = -0.4681, kb = 1.8556;
    const double yFromB = 0.587 * kgb + 0.114 * kb;
    const double yFromR = 0.299 * kr + 0.587 * kgr;
    const double one = 65536.0;
    for (int v = 0; v < 256; ++v) {
      const double y = (v - 16) / 219.0;
      const double c = (v - 128) / 224.0;
      t.luma[v] = static_cast<int32_t>(255.0 * y * one);
      t.cbToLuma[v] = static_cast<int32_t>(255.0 * yFromB * c * one);
      t.crToLuma[v] = static_cast<int32_t>(255.0 * yFromR * c * one);
      // Cb' = (B - Y') / 1.772 and Cr' = (R - Y') / 1.402, with luma's part gone.
      t.cbToCb[v] = static_cast<int32_t>(255.0 * (kb - yFromB) / 1.772 * c * one);
      t.crToCb[v] = static_cast<int32_t>(255.0 * -yFromR / 1.772 * c * one);
      t.cbToCr[v] = static_cast<int32_t>(255.0 * -yFromB / 1.402 * c * one);
      t.crToCr[v] = static_cast<int32_t>(255.0 * (kr - yFromR) / 1.402 * c * one);
    }
    return t;
  }();
  return tables;
}

uint8_t clampByte(int32_t fixed) {
  const int32_t v = (fixed + 32768) >> 16;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void toFullRange(const uint8_t* i420, int width, int height, uint8_t* out) {
  const RangeTables& t = rangeTables();
  const int cw = width / 2;
  const int ch = height / 2;
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  const size_t chromaBytes = static_cast<size_t>(cw) * ch;
  const uint8_t* u = i420 + lumaBytes;
  const uint8_t* v = u + chromaBytes;
  for (int r = 0; r < height; ++r) {
    const uint8_t* yRow = i420 + static_cast<size_t>(r) * width;
    const uint8_t* uRow = u + static_cast<size_t>(r / 2) * cw;
    const uint8_t* vRow = v + static_cast<size_t>(r / 2) * cw;
    uint8_t* to = out + static_cast<size_t>(r) * width;
    for (int c = 0; c < width; ++c)
      to[c] = clampByte(t.luma[yRow[c]] + t.cbToLuma[uRow[c / 2]] + t.crToLuma[vRow[c / 2]]);
  }
  uint8_t* uOut = out + lumaBytes;
  uint8_t* vOut = uOut + chromaBytes;
  constexpr int32_t kMiddle = 128 << 16;
  for (size_t i = 0; i < chromaBytes; ++i) {
    uOut[i] = clampByte(kMiddle + t.cbToCb[u[i]] + t.crToCb[v[i]]);
    vOut[i] = clampByte(kMiddle + t.cbToCr[u[i]] + t.crToCr[v[i]]);
  }
}

}  // namespace

JpegWriter::~JpegWriter() { std::free(buffer_); }

bool JpegWriter::encode(const uint8_t* i420, int width, int height) {
  size_ = 0;
  if (i420 == nullptr || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
    return false;
  const size_t lumaBytes = static_cast<size_t>(width) * height;
  const size_t chromaBytes = lumaBytes / 4;
  fullRange_.resize(lumaBytes + 2 * chromaBytes);
  toFullRange(i420, width, height, fullRange_.data());

  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = leaveEncoder;
  // The memory destination grows the buffer by allocating a new one and
  // leaves the old one to us.
  produced_ = buffer_;
  producedSize_ = capacity_;
  if (setjmp(errors.escape) != 0) {
    jpeg_destroy_compress(&info);
    if (produced_ != buffer_) std::free(produced_);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &produced_, &producedSize_);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_YCbCr);
  jpeg_set_quality(&info, kQuality, TRUE);
  // 4:2:0 planes handed over as they are.
  info.raw_data_in = TRUE;
  info.comp_info[0].h_samp_factor = 2;
  info.comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&info, TRUE);
  uint8_t* planes[3] = {fullRange_.data(), fullRange_.data() + lumaBytes,
                        fullRange_.data() + lumaBytes + chromaBytes};
  // One call takes 16 luma rows and 8 of each chroma plane; rows past the
  // bottom repeat the last one.
  JSAMPROW lumaRows[2 * DCTSIZE];
  JSAMPROW uRows[DCTSIZE];
  JSAMPROW vRows[DCTSIZE];
  JSAMPARRAY groups[3] = {lumaRows, uRows, vRows};
  const int chromaWidth = width / 2;
  const int chromaHeight = height / 2;
  while (info.next_scanline < info.image_height) {
    const int top = static_cast<int>(info.next_scanline);
    for (int r = 0; r < 2 * DCTSIZE; ++r)
      lumaRows[r] = planes[0] + static_cast<size_t>(std::min(top + r, height - 1)) * width;
    for (int r = 0; r < DCTSIZE; ++r) {
      const size_t row = static_cast<size_t>(std::min(top / 2 + r, chromaHeight - 1));
      uRows[r] = planes[1] + row * chromaWidth;
      vRows[r] = planes[2] + row * chromaWidth;
    }
    jpeg_write_raw_data(&info, groups, 2 * DCTSIZE);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);

  if (produced_ != buffer_) {
    std::free(buffer_);
    buffer_ = produced_;
    // Only a lower bound of the new buffer's size is known.
    capacity_ = producedSize_;
  }
  size_ = producedSize_;
  return true;
}
