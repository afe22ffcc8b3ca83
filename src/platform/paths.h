#pragma once
#include <cstdio>
#include <string>

// The per-user data folder: $XDG_DATA_HOME/Morvext/ (else
// ~/.local/share/Morvext/; a relative XDG_DATA_HOME is ignored), always
// ending in "/", created (mode 0700) when missing.
// When no home can be found the relative folder "Morvext/" is used.
std::string dataFolderPath();

// Opens NAME inside the data folder with mode "r", "rb", "w" or "wb".
// Returns null when the file cannot be opened or the mode is not one of those.
std::FILE* openDataFile(const std::string& name, const char* mode);

namespace platform {

// The user's Documents folder (xdg-user-dir DOCUMENTS, else ~/Documents),
// without a trailing "/".
std::string documentsFolderPath();

// The per-user folder for message-window sockets: $XDG_RUNTIME_DIR/morvext/,
// else /tmp/morvext-$UID/; ends in "/".
std::string runtimeFolderPath();

// Makes the runtime folder ready: created with mode 0700 when missing. A
// folder someone else could have made or can change (a symlink, another
// owner, group or other permissions) is refused: in a shared /tmp another
// user may make it first. Empty when the folder is usable, else one line
// that names the folder and says what is wrong with it.
std::string prepareRuntimeFolder();

// The file in the runtime folder that holds this run's access token for
// scripts: runtimeFolderPath() + "token".
std::string accessTokenFilePath();

// The folder of the running program's executable, ending in "/".
std::string programFolderPath();

// The environment variables that name Morvext's two folders. The launcher
// of an installed Morvext names the user's writable program folder; Morvext
// names both for itself and for the programs it starts.
inline constexpr const char* kProgramFolderVariable = "MORVEXT_PROGRAM_FOLDER";
inline constexpr const char* kInstallFolderVariable = "MORVEXT_INSTALL_FOLDER";

// Where the programs and the read-only files are installed: the absolute
// folder MORVEXT_INSTALL_FOLDER names, else "./" (the current directory: a
// program started in its program folder, as a build's folder runs).
// Ends in "/".
std::string installFolderPath();
// A read-only file of the installation: RELATIVEPATH in the folder
// MORVEXT_INSTALL_FOLDER names, else RELATIVEPATH itself (in the current
// directory).
std::string installedFilePath(const std::string& relativePath);
// The program folder the programs work in (their current directory), which
// holds the settings the user changed, the log and the recordings: the
// absolute folder MORVEXT_PROGRAM_FOLDER names, else installFolderPath().
// Ends in "/".
std::string workFolderPath();

// Writes TEXT to PATH so that PATH holds either its old content or the whole
// new one: a temporary file in the same folder, flushed, then renamed over.
// A replaced file keeps its permissions unless OWNERONLY asks for a file only
// its owner can read (mode 0600 from its creation on). False (and nothing
// changed, no temporary file left) on any failure.
bool replaceFileAtomically(const std::string& path, const std::string& text,
                           bool ownerOnly = false);

}  // namespace platform
