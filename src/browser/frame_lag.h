#pragma once
#include <nlohmann/json.hpp>

// How many whole frame periods chromium held a page's frames back before it
// drew them into the window, read from a trace of its frame pipeline (the
// PipelineReporter spans of category kFrameTraceCategory: each runs from the
// begin-frame a frame was made in to the moment it was shown).
//
// A page that animates on every frame can settle into drawing each frame at
// the next begin-frame instead of at once, and stays there as long as it
// animates: its pictures then reach the window a period (or two) after the
// page made them, while its sound is not held back at all. The pictures are
// stamped back by what this returns so that they meet their sound again.

inline constexpr const char* kFrameTraceCategory = "disabled-by-default-devtools.timeline.frame";

// Whether a trace event is a mark of a frame's span (the only events read).
bool isFrameSpanMark(const nlohmann::json& event);

// The median whole periods waited by the page's fully shown frames, in
// milliseconds (0, one period or two; never more). 0 when the trace holds fewer than
// leastFrames such frames: a still page, or one whose moving pictures are
// videos, which chromium times itself and which bypass this wait.
double heldBackMs(const nlohmann::json& traceEvents, double framePeriodMs, int leastFrames);
