/*
 * Prints one line and ends the process at once; the variant for library errors first builds that
 * line from the error number's text.
 */
#include "stream/library_failure.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavutil/error.h>
}

void endWithLibraryFailure(int code, const char* line, bool toStdout) {
  std::fputs(line, toStdout ? stdout : stderr);
  // _Exit need not flush open streams, so the line could be lost without this.
  std::fflush(stdout);
  std::fflush(stderr);
  // Other threads are still running: leave without static destructors.
  std::_Exit(code);
}

void endWithLibraryError(int code, const char* prefix, int error) {
  char text[64];
  std::string line = std::string(prefix) + libraryErrorText(error, text) + "\n";
  endWithLibraryFailure(code, line.c_str());
}

const char* libraryErrorText(int error, char (&buffer)[64]) {
  av_strerror(error, buffer, sizeof buffer);
  return buffer;
}
