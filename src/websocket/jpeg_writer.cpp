#include "websocket/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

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

}  // namespace

JpegWriter::~JpegWriter() { std::free(buffer_); }

bool JpegWriter::encode(const uint8_t* rgb, int width, int height) {
  size_ = 0;
  if (rgb == nullptr || width <= 0 || height <= 0) return false;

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
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + info.next_scanline * rowBytes);
    jpeg_write_scanlines(&info, &row, 1);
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
