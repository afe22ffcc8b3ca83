#pragma once
#include <cstdint>

#include "capture/window_capture.h"
#include "core/capture_messages.h"
#include "platform/shared_bytes.h"

// Turns window pictures into the two capture picture formats.
namespace capture {

// A whole direct-picture message: header (timestamp in milliseconds), then
// 1280 x 720 red, green, blue, alpha pixels, bottom row first. A smaller
// window is placed at the top left on black, a larger one cut to that size.
// MESSAGE is resized to kDirectPictureMessageBytes. Both builders return
// false, with nothing built, when no memory for the message could be had.
bool buildDirectPicture(const WindowPicture& picture, double timestampMs,
                        platform::SharedBytes& message);

// A whole external-picture message: W x (H + 1) rows of 24-bit blue, green,
// red padded to 4 bytes, bottom row first, the first row the header. The
// picture is cut to at most 1280 x 720.
bool buildExternalPicture(const WindowPicture& picture, int64_t captureTimeMs,
                          int64_t presentationTimeMs, platform::SharedBytes& message);

}  // namespace capture
