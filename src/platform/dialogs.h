#pragma once
#include <functional>
#include <optional>
#include <string>

// Message boxes and the file dialog. On a desktop these are real dialogs and
// the calling thread (any thread) waits until the box is closed; headless the
// caption and text go to standard error and the message sink as
// "caption: text", and the call returns at once as if OK was pressed.
// Dialogs live on the main thread: another thread's box waits for the main
// loop, and while no loop runs it is reported as headless instead.
namespace platform {

enum class MessageIcon { None, Information, Warning, Error };

void messageBox(const std::string& text, const std::string& caption,
                MessageIcon icon = MessageIcon::None);
// The same box, but the caller never waits for it: for threads that must
// keep running (the frame clock, the encoders, the player's callbacks). On a
// desktop the box is shown on the main thread once its loop runs; headless
// it is reported at once, as messageBox does.
void postMessageBox(const std::string& text, const std::string& caption,
                    MessageIcon icon = MessageIcon::None);

// Where headless message boxes are also written (the program's log).
void setMessageBoxSink(std::function<void(const std::string& line)> sink);

// Lets the user pick an existing file, starting in INITIALFOLDER (empty: the
// toolkit's choice); no value when cancelled (always, headless).
std::optional<std::string> chooseFileToOpen(const std::string& title,
                                            const std::string& initialFolder = "");

}  // namespace platform
