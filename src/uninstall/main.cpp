// removeMorvext: deletes the installation in the current directory. It takes
// no arguments, prints nothing and always ends with exit code 0.
#include <fcntl.h>

#include "uninstall/installed_entries.h"
#include "uninstall/removal_passes.h"

int main() {
  removeInstallation(installedEntries, AT_FDCWD);
  return 0;
}
