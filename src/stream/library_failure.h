#pragma once

// A set-up or encoding failure of the media libraries: one line on standard
// error (standard output where TOSTDOUT), then the process ends with CODE
// (999 to 1013; a parent sees the status's low byte, 231 to 245). There is
// no recovery path.
[[noreturn]] void endWithLibraryFailure(int code, const char* line, bool toStdout = false);
// The same with the line PREFIX, the library's text for ERROR and a line end.
[[noreturn]] void endWithLibraryError(int code, const char* prefix, int error);
// The library's text for an error number, as a 64-byte buffer holds it.
const char* libraryErrorText(int error, char (&buffer)[64]);
