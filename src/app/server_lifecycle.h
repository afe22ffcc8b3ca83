#pragma once

// Brings the server up inside the splash fade-out tick and takes it down on
// every quit path; both run on the main thread.
bool initialiseServer();
class MediaSources;
void shutdownServer(MediaSources& media);
