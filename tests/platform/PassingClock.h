#pragma once
// A manual clock whose waits pass at once: a wait with its event clear moves
// the time to its deadline instead of blocking, as a sleep on the manual
// clock does. For tests of code that waits on an event with a timeout (a
// settle wait a stop may end) where nothing is to end it; a test of the
// stop itself waits on the manual clock, which blocks.

#include "platform/Clock.h"

namespace kelm::test {

class PassingClock final : public IClock {
 public:
  explicit PassingClock(ManualClock& time) : time_(time) {}
  Duration Now() override { return time_.Now(); }
  void SleepFor(Duration d) override { time_.SleepFor(d); }
  bool WaitUntil(Duration deadline, AutoResetEvent& wake) override {
    if (wake.TryWait()) return true;
    if (deadline != kNever && deadline > time_.Now()) time_.Advance(deadline - time_.Now());
    return false;
  }

 private:
  ManualClock& time_;
};

}  // namespace kelm::test
