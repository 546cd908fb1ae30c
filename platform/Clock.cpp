#include "platform/Clock.h"

#include <thread>

namespace kelm {

IClock::Duration RealClock::Now() {
  return std::chrono::duration_cast<Duration>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::SleepFor(Duration d) { std::this_thread::sleep_for(d); }

}  // namespace kelm
