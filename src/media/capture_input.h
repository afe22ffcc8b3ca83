#pragma once
#include <cstdint>
#include <string>

#include "platform/message_window.h"

// Web-content capture input: the three sink windows that receive captured
// pictures and sound, their checks and the hand-over into the frame store
// (source 2) and the audio ring, the start and stop of the web-capture
// controller, and the short wait window that keeps channel requests out
// while a browser starts or stops.

// The web mode the sinks accept: none (every sink ignores its messages, set
// for a moment at every web channel switch), pictures of the off-screen
// browser, or of the web-capture controller.
constexpr int WEB_MODE_NONE = 0;
constexpr int WEB_MODE_DIRECT = 1;
constexpr int WEB_MODE_EXTERNAL = 2;
int webMode();
void setWebMode(int mode);

// Registers the three sink windows; they answer on the main thread and live
// to the end of the process.
void createCaptureSinks();
void destroyCaptureSinks();

// The sinks' handlers (what each window answers).
platform::LResult handleAudioSinkMessage(const platform::IncomingMessage& message);
platform::LResult handleDirectPictureMessage(const platform::IncomingMessage& message);
platform::LResult handleExternalPictureMessage(const platform::IncomingMessage& message);
// Waits until every sound block handed over so far is converted and in the
// audio ring.
void drainCaptureAudio();

bool startGlenvix(const std::string& address);
void stopGlenvix();
bool glenvixRunsWithAddress();
bool openWaitWindow(const std::string& text, int milliseconds, const std::string& timeoutText);
// Closes an expired window; whether a channel request must be ignored now.
bool waitWindowOpen();
void closeWaitWindow();
