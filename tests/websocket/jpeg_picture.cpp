/*
 * Turns JPEG bytes in memory into RGB pixels with libjpeg and compares colours with a tolerance.
 * decodeJpeg checks the markers and owns the decompressor, which it destroys on success and
 * failure alike. decodeInto does the decoding, and libjpeg's fatal errors come back to it by
 * longjmp.
 */
#include "jpeg_picture.h"

// jpeglib.h needs FILE declared first.
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

namespace websocket_test {
namespace {

// STANDARD must stay the first member: onDecodeError casts libjpeg's pointer to it back to the
// whole DecodeError.
struct DecodeError {
  jpeg_error_mgr standard;
  std::jmp_buf escape;
};

// An error_exit handler must not return to libjpeg, and the default one ends the process.
[[noreturn]] void onDecodeError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<DecodeError*>(info->err)->escape, 1);
}

// Decodes into PICTURE; false when the data is not a whole JPEG.
bool decodeInto(const std::vector<uint8_t>& bytes, jpeg_decompress_struct& info,
                DecodeError& errors, Picture& picture) {
  info.err = jpeg_std_error(&errors.standard);
  errors.standard.error_exit = onDecodeError;
  // Gives 0 when first reached and 1 after a jump from onDecodeError. It must run before the first
  // call that can fail.
  if (setjmp(errors.escape) != 0) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int>(info.output_width);
  picture.height = static_cast<int>(info.output_height);
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 3);
  while (info.output_scanline < info.output_height) {
    // Rows are packed without padding: at width 1280, row 2 starts at byte 2 * 1280 * 3 = 7680.
    JSAMPROW row = &picture.rgb[static_cast<std::size_t>(info.output_scanline) *
                                static_cast<std::size_t>(picture.width) * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

Rgb Picture::at(int x, int y) const {
  const uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x)) * 3];
  return {pixel[0], pixel[1], pixel[2]};
}

std::optional<Picture> decodeJpeg(const std::vector<uint8_t>& bytes) {
  // The size test comes first so that the indexes from the end cannot wrap. The end marker is
  // checked here because libjpeg merely warns about data that stops early.
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8 ||
      bytes[bytes.size() - 2] != 0xFF || bytes[bytes.size() - 1] != 0xD9) {
    return std::nullopt;
  }
  jpeg_decompress_struct info{};
  DecodeError errors{};
  Picture picture;
  const bool decoded = decodeInto(bytes, info, errors, picture);
  jpeg_destroy_decompress(&info);
  if (!decoded) return std::nullopt;
  return picture;
}

// The limit is inclusive: with tolerance 40, 190 passes for 230 and 189 does not.
bool near(Rgb actual, Rgb expected, int tolerance) {
  return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
         std::abs(actual.b - expected.b) <= tolerance;
}

}  // namespace websocket_test
