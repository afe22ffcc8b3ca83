#pragma once

// The off-screen browser: a private display, a sound sink of its own,
// Debian's chromium in an application window on that display, its pictures
// and sound sent to the main program's capture sinks, its window
// "MORVEXT_CHROMIUM" answering the main program's messages. Returns the exit
// code: 0 after a close message or a signal, 1 when something it needs
// failed or the browser ended by itself.
int runOffscreenBrowser();
