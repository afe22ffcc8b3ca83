#pragma once
#include <atomic>

#include "capture/zembrot/capture_options.h"

// Zembrot's work: the window's pictures to Morvext's external picture sink
// at the chosen rate, until the window goes, Morvext's sink has not been
// there for 5 s, or STOP is set. Each picture goes out when the window was
// drawn on (or the pointer moved) since the last one, and at least every
// 250 ms. A window larger than 1280 x 719 is sent as its top-left 1280 x
// 719, the most Morvext takes (the browser window is made 1280 x 720;
// scaling would cost every picture for one row). The exit code: 0 when the window went or it was stopped, 1 when
// there was nothing to capture.
int streamWindow(const CaptureOptions& options, const std::atomic<bool>& stop);
