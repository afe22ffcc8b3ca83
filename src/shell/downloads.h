#pragma once
#include <string>

class QWebEngineProfile;
class QWidget;

// Downloads of every page of the profile: each is offered for saving in the
// user's Documents folder (made when missing) under its suggested name, in a
// save dialog where the user may change the place or cancel. When it is
// complete a "File Download" box says where it went; a download that fails
// says why. Boxes belong to the window that OWNER returns.
void handleDownloads(QWebEngineProfile* profile, QWidget* (*owner)());

// The first place offered: Documents + "/" + the suggested name; empty when
// there is no name.
std::string downloadTarget(const std::string& documentsFolder, const std::string& suggestedName);
// The text of the box shown when a download is complete.
std::string downloadDoneText(const std::string& path);
