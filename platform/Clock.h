#pragma once
// Time as the programs see it. Everything that waits or measures time goes
// through a clock, so tests can run seconds of acquisition at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kelm {

class IClock {
 public:
  using Duration = std::chrono::nanoseconds;
  virtual ~IClock() = default;
  // Time since an arbitrary, fixed origin; never goes back.
  virtual Duration Now() = 0;
  virtual void SleepFor(Duration d) = 0;
};

class RealClock final : public IClock {
 public:
  Duration Now() override;
  void SleepFor(Duration d) override;
};

// Test clock: time moves only when a sleep or the test moves it, at once.
class ManualClock final : public IClock {
 public:
  Duration Now() override { return Duration(now_.load()); }
  void SleepFor(Duration d) override { Advance(d); }
  void Advance(Duration d) { now_.fetch_add(d.count()); }

 private:
  std::atomic<Duration::rep> now_{0};
};

}  // namespace kelm
