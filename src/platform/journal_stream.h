#pragma once

namespace platform {

// Whether standard error is the journal stream the service manager
// connected (JOURNAL_STREAM names its device and inode), so that what is
// written there reaches the journal as one entry per line.
bool standardErrorIsJournal();

}  // namespace platform
