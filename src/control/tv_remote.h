#pragma once
#include <string>

// What a TV's own remote does to what Morvext plays for it: a TV paused
// with its remote (PAUSED_PLAYBACK) pauses the player of a file it plays,
// so the film does not run on while nobody watches, and the TV's Play
// resumes it. Live sources (web pages, network streams) keep running.

// The transport listener's side (UPnP thread): the renderer UUID reports
// STATE.
void rendererTransportChanged(const std::string& uuid, const std::string& state);
// Whether the TV's remote paused the player (and its Play has not resumed it).
bool playerPausedByTv();
// A new channel start forgets it.
void forgetTvPause();
