#pragma once
#include <string>
#include <vector>

// The user's own program folder beside a read-only installation: what it
// must hold before a program can work in it.
namespace platform {

struct WorkFolderLayout {
  // Folders the programs write into, made when missing.
  std::vector<std::string> folders;
  // Files of fixed format the user may edit: copied from the installation
  // the first time, and replaced by a newer installation's only while the
  // user has not changed them.
  std::vector<std::string> copiedFiles;
  // A file written once when missing (the user's own settings).
  std::string startFile;
  std::string startFileText;
};

// Remembers, per copied file, a checksum of the text that was copied, so a
// newer installation can tell a file the user changed from an old copy.
inline constexpr const char* kCopiesRecordFile = "installed_copies.txt";

// Makes WORKFOLDER (a folder path ending in "/") ready: created (mode 0700)
// with LAYOUT's folders and files, the copies taken from INSTALLFOLDER.
// Empty when it is ready, else one line naming what could not be made.
std::string prepareWorkFolder(const std::string& workFolder, const std::string& installFolder,
                              const WorkFolderLayout& layout);

}  // namespace platform
