#pragma once

// Whether the stream engine is stopping: set first at every engine stop, so
// that encoders, muxers and the frame clock's readers let go at once.
bool engineStopping();
void setEngineStopping(bool stopping);
