#pragma once
#include <cstdint>
#include <string>

// The stream outputs 0 to 2: whether each one's muxer runs and takes
// pictures, the renderer it streams to, and telling that renderer to play
// or stop. Output 1 is the live stream the channels drive.

constexpr int kRendererIdBytes = 256;

class Dlna;

// The DLNA the outputs play through and web/ lists the TVs of: the
// application attaches the one it built, and detaches it (null) before it
// goes. The one way control/ and web/ reach it until the engine's outputs
// hold it by reference.
void attachDlna(Dlna* dlna);
Dlna* attachedDlna();
// The DLNA state shown in the status document, kept by the attached Dlna.
void setDlnaStateText(const std::string& text);

// Copies the renderer id at RENDERERINDEX of the DLNA renderer list into the
// output (empty when there is none at that index).
void setOutputRenderer(int output, int rendererIndex);
// Opens the output's muxer with the test-card pre-roll, then started.
void startOutput(int output);
// Closes the output's muxer if it runs; in every case tells DLNA to stop the
// output's renderer and clears renderer playing.
void stopOutput(int output);
// On a thread of its own: waits the renderer play delay, then has DLNA play
// the output's stream on its renderer. The renderer is playing only once it
// accepted Play; otherwise the output keeps the reason (core/output_reasons).
void requestRendererPlay(int output);

bool isStarted(int output);
bool isRendererPlaying(int output);
// Whether an output that streams to RENDERERID is started.
bool rendererStreaming(const std::string& rendererId);
std::string outputRendererId(int output);

// Engine stop: clears started (no close) for every output.
void clearOutputsStarted();
