#pragma once
#include <string>

// How a lower layer tells what went wrong without deciding who sees it. The
// application supplies the observer and chooses: a box for the person at
// the PC, a log line, the reason shown beside a TV in the interface.

// Who the failure matters to, as the layer that noticed it sees it.
enum class FailureAudience {
  Log,     // kept for whoever reads the log (a probe, a peer's bad answer)
  Viewer,  // shown beside the TV or output it happened on
  Person,  // the person at the PC must be told (a box on a desktop)
};

struct Failure {
  FailureAudience audience = FailureAudience::Log;
  int output = -1;     // the muxer output it concerns; -1: none
  std::string reason;  // in the words the interface or box shows
  std::string detail;  // for the log only (codes, addresses, errno)
};

class FailureObserver {
 public:
  virtual ~FailureObserver() = default;
  // Any thread; must not block on the caller's locks.
  virtual void failed(const Failure& failure) = 0;
};

// Writes every failure to the log and nothing else: for tests and for
// programs without an interface.
FailureObserver& logOnlyFailureObserver();
