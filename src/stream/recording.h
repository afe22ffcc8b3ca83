#pragma once
#include <ctime>
#include <string>

// The recording (muxer output 0): it receives the same pictures as output 1
// and its sound reader follows output 1's.
constexpr const char* kRecordingsFolder = "Recordings";

// Starts a fresh temporary recording (what was recorded before is dropped).
// False when it could not be started (logged); nothing is recorded then.
bool startRecording();
// Saves what was recorded as "Recordings/_<local time>.ts" and starts a
// fresh one. With no recording open nothing is saved (logged).
void stopAndSaveRecording();
// "Recordings/%s_%s.ts" from NAME (characters other than space, "-", "_",
// digits and letters become "_") and TIME as "%Y-%m-%d-%H-%M-%S"; at most
// 255 characters.
std::string recordingFileName(const std::string& name, const std::tm& time);
