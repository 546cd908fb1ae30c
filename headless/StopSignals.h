#pragma once
// SIGINT, SIGTERM and SIGHUP during a run without a window ask the run to
// stop (the board put back, the source off) instead of killing the program
// on the spot. The signals are taken from the whole process by a thread of
// its own that waits for them; a second signal ends the program the
// default way, for a run that does not come to its end.

#include <functional>
#include <thread>

#include "platform/UniqueFd.h"

namespace kelm {

class StopSignals {
 public:
  // Make it before any other thread starts, so that every thread leaves the
  // signals to it. `onStop` runs on its thread, once, for the first signal.
  explicit StopSignals(std::function<void(int signal)> onStop);
  // The signals get their default handling back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void Wait();

  std::function<void(int)> onStop_;
  UniqueFd signals_, quit_;
  std::thread thread_;
};

}  // namespace kelm
