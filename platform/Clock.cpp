#include "platform/Clock.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace kelm {

void AutoResetEvent::Set() {
  {
    std::lock_guard guard(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
}

void AutoResetEvent::Reset() {
  std::lock_guard guard(mutex_);
  signalled_ = false;
}

bool AutoResetEvent::TryWait() {
  std::lock_guard guard(mutex_);
  return std::exchange(signalled_, false);
}

IClock::Duration RealClock::Now() {
  return std::chrono::duration_cast<Duration>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void RealClock::SleepFor(Duration d) { std::this_thread::sleep_for(d); }

bool RealClock::WaitUntil(Duration deadline, AutoResetEvent& wake) {
  std::unique_lock lock(wake.mutex_);
  const auto signalled = [&] { return wake.signalled_; };
  if (deadline == kNever) {
    wake.changed_.wait(lock, signalled);
  } else {
    const std::chrono::steady_clock::time_point until(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
    if (!wake.changed_.wait_until(lock, until, signalled)) return false;
  }
  wake.signalled_ = false;
  return true;
}

bool ManualClock::WaitUntil(Duration deadline, AutoResetEvent& wake) {
  {
    std::lock_guard guard(mutex_);
    waiters_.push_back({&wake, deadline});
  }
  waitersChanged_.notify_all();
  {
    std::unique_lock lock(wake.mutex_);
    // Advance wakes the event's waiters under the event's lock, so a move
    // of the time between this check and the wait is not lost.
    wake.changed_.wait(lock, [&] { return wake.signalled_ || Now() >= deadline; });
  }
  // The signal is taken and the wait leaves the list in one step: a wait
  // seen in the list without its signal is always a blocked one.
  bool signalled;
  {
    std::lock_guard guard(mutex_);
    std::lock_guard eventGuard(wake.mutex_);
    signalled = std::exchange(wake.signalled_, false);
    waiters_.erase(std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) {
      return w.wake == &wake && w.deadline == deadline;
    }));
  }
  waitersChanged_.notify_all();
  return signalled;
}

void ManualClock::Advance(Duration d) {
  now_.fetch_add(d.count());
  std::lock_guard guard(mutex_);
  for (const Waiter& w : waiters_) {
    std::lock_guard eventGuard(w.wake->mutex_);
    w.wake->changed_.notify_all();
  }
}

bool ManualClock::AnyBlocked() {
  for (const Waiter& w : waiters_) {
    std::lock_guard eventGuard(w.wake->mutex_);
    if (!w.wake->signalled_ && Now() < w.deadline) return true;
  }
  return false;
}

bool ManualClock::AwaitBlockedWaiter(std::chrono::milliseconds limit) {
  // A wait turns blocked only as it begins: every WaitUntil announces itself.
  std::unique_lock lock(mutex_);
  return waitersChanged_.wait_for(lock, limit, [&] { return AnyBlocked(); });
}

}  // namespace kelm
