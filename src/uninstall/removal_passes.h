#pragma once
// Deletes an installation by a list laid out like a recursive directory
// listing: the names in the installation folder, then for each subdirectory
// an empty entry, a header "./path/of/dir:" and that directory's names, every
// header after its parent's. The list ends with a null entry.
//
// All paths are taken relative to FOLDERFD (AT_FDCWD for the current
// directory). Each deletion is an attempt whose outcome is ignored: a file
// that cannot go stays, and so does every directory above it.

// The longest directory prefix ("path/of/dir/") the cleaner works with.
inline constexpr unsigned kMaxPrefixLength = 2047;

// Forward over the list: deletes every listed file, and when a new header
// starts tries to remove the directory of the block before it.
void removeListedFiles(const char* const* entries, int folderFd);

// Backward from the last entry to the third: removes the directory of each
// header, so the deepest directories go first.
void removeListedDirectories(const char* const* entries, int folderFd);

// Both passes, in that order.
void removeInstallation(const char* const* entries, int folderFd);
