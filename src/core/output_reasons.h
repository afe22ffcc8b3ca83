#pragma once
#include <string>

// What last went wrong on a muxer output, in the words the interface shows
// beside the TV it plays on ("The page kept crashing", "The recording could
// not be saved: the disk is full"). Written by whichever layer notices the
// failure, read by the status documents; any thread. Empty: nothing to say.
//
// One small store for the whole process, like the log: every layer may
// report into it without knowing who shows it.
void reportOutputReason(int output, const std::string& reason);
void clearOutputReason(int output);
std::string outputReason(int output);
