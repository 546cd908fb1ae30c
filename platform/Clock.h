#pragma once
// Time as the programs see it. Everything that waits or measures time goes
// through a clock, so tests can run seconds of acquisition at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace kelm {

// An auto-reset event: Set lets one wait through, which clears it again; a
// wait that finds it set returns at once. Any thread may use it.
class AutoResetEvent {
 public:
  AutoResetEvent() = default;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // Looks without waiting; a set event is cleared by the look.
  bool TryWait();

 private:
  friend class RealClock;
  friend class ManualClock;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

class IClock {
 public:
  using Duration = std::chrono::nanoseconds;
  // A deadline that never comes: the wait ends only by its event.
  static constexpr Duration kNever = Duration::max();

  virtual ~IClock() = default;
  // Time since an arbitrary, fixed origin; never goes back.
  virtual Duration Now() = 0;
  virtual void SleepFor(Duration d) = 0;
  // Blocks until Now() reaches the deadline or the event is set, without
  // using the processor meanwhile. True when the event ended the wait (it is
  // cleared then), false at the deadline.
  virtual bool WaitUntil(Duration deadline, AutoResetEvent& wake) = 0;
};

class RealClock final : public IClock {
 public:
  Duration Now() override;
  void SleepFor(Duration d) override;
  bool WaitUntil(Duration deadline, AutoResetEvent& wake) override;
};

// Test clock: time moves only when a sleep or the test moves it, at once.
// A wait ends when the test advances the time past its deadline or sets its
// event; the test can wait for another thread to be blocked in one.
class ManualClock final : public IClock {
 public:
  Duration Now() override { return Duration(now_.load()); }
  void SleepFor(Duration d) override { Advance(d); }
  bool WaitUntil(Duration deadline, AutoResetEvent& wake) override;
  void Advance(Duration d);

  // Blocks the caller until some thread waits in WaitUntil with nothing
  // that would end its wait yet (event clear, deadline ahead), so that all
  // it did before the wait is done. False when `limit` of real time passes
  // first: a safety net for a test whose worker never waits again.
  bool AwaitBlockedWaiter(std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  struct Waiter {
    AutoResetEvent* wake;
    Duration deadline;
  };
  bool AnyBlocked();

  std::atomic<Duration::rep> now_{0};
  std::mutex mutex_;  // over waiters_; taken before an event's own
  std::condition_variable waitersChanged_;
  std::vector<Waiter> waiters_;
};

}  // namespace kelm
