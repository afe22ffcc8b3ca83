#pragma once
// Every file and folder the program folder ships, in the layout that
// removeInstallation reads; made at build time from the staged folder and
// ended by a null entry.
extern const char* const installedEntries[];
