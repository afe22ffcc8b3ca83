#pragma once
// A stand-in for the off-screen browser inside this process: a flash/beep
// page (white with a 1 kHz beep for the first 0.1 s of every second) sent
// to the capture sinks as the browser sends it, 60 direct pictures a second
// stamped with the moment each was drawn and 10 ms sound blocks stamped with
// their first sample, each handed over once its time has passed. Flashes and
// beeps start at the same moment of the page's clock, so whatever separates
// them in the stream comes from the capture input onwards.
#include <atomic>
#include <thread>

class SyntheticWebPage {
 public:
  SyntheticWebPage();
  ~SyntheticWebPage();
  SyntheticWebPage(const SyntheticWebPage&) = delete;
  SyntheticWebPage& operator=(const SyntheticWebPage&) = delete;

 private:
  void run();
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
