#pragma once
// What the channels asked of the stream engine, the web server, DLNA and
// (in the switching tests) the player, in order.
#include <string>
#include <vector>

namespace calls {
void record(const std::string& call);
std::vector<std::string> taken();  // returns the log and empties it
void setOutputStarted(int output, bool started);
void setRendererPlaying(int output, bool playing);
int endedReports();
}  // namespace calls
