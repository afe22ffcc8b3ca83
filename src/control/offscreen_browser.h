#pragma once

// The off-screen browser program chromium/chrome, a child of this program:
// started hidden at start-up and again when a web page is wanted while it
// is not running (it died) or does not answer (it hung and is ended).

// Starts it unless its window exists. It is started on the main thread: it
// ends when the thread that started it ends. The first call also opens the
// window that hears from it: when its page kept crashing (it stopped loading
// it), the output showing it says "The page kept crashing" and the idle page
// is shown.
void startOffscreenBrowser();
// Opens that window (once; startOffscreenBrowser does it).
void openBrowserStatusWindow();
// A new tile starts: a page that kept crashing is no longer the reason.
void forgetPageCrashes();
// The live output its page is shown on (1 until a web tile says otherwise):
// a page that kept crashing is that output's reason.
void setBrowserPageOutput(int output);
// Whether this installation has it: a web page can be shown once it is
// started, also when it is not running now.
bool offscreenBrowserInstalled();
// Sends it to its home page (the redirect page); starts it first, waiting up
// to 30 s for its window, when it is not running or does not answer.
bool sendBrowserHomeStartingBrowser();
