#pragma once

class Switcher;

// Brings the server up inside the splash fade-out tick and takes it down on
// every quit path; both run on the main thread.
bool initialiseServer(Switcher& switcher);
void shutdownServer(Switcher& switcher);
