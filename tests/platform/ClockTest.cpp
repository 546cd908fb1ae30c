// The clock's waits: an auto-reset event lets one wait through, a manual
// clock's wait ends only when the test moves the time to its deadline, and a
// real clock's wait ends at once when its event is set.

#include <gtest/gtest.h>

#include <future>

#include "platform/Clock.h"

namespace kelm {
namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, ASetLetsOneLookThroughAndResetTakesItBack) {
  AutoResetEvent event;
  EXPECT_FALSE(event.TryWait());
  event.Set();
  event.Set();
  EXPECT_TRUE(event.TryWait());
  EXPECT_FALSE(event.TryWait());
  event.Set();
  event.Reset();
  EXPECT_FALSE(event.TryWait());
}

TEST(ManualClock, AWaitEndsWhenTheTimeReachesItsDeadline) {
  ManualClock clock;
  AutoResetEvent wake;
  auto waited = std::async(std::launch::async, [&] { return clock.WaitUntil(5s, wake); });
  ASSERT_TRUE(clock.AwaitBlockedWaiter());
  clock.Advance(4999ms);
  // Still blocked: the deadline is ahead.
  ASSERT_TRUE(clock.AwaitBlockedWaiter());
  EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
  clock.Advance(1ms);
  EXPECT_FALSE(waited.get());
  EXPECT_FALSE(wake.TryWait());
}

TEST(ManualClock, AWaitEndsWhenItsEventIsSetAndClearsIt) {
  ManualClock clock;
  AutoResetEvent wake;
  auto waited =
      std::async(std::launch::async, [&] { return clock.WaitUntil(IClock::kNever, wake); });
  ASSERT_TRUE(clock.AwaitBlockedWaiter());
  wake.Set();
  EXPECT_TRUE(waited.get());
  EXPECT_FALSE(wake.TryWait());
  EXPECT_EQ(clock.Now(), 0s);
  // Set before the wait: it returns at once, and nothing is blocked.
  wake.Set();
  EXPECT_TRUE(clock.WaitUntil(IClock::kNever, wake));
  EXPECT_FALSE(clock.AwaitBlockedWaiter(0ms));
}

TEST(RealClock, AWaitEndsByItsEventOrAtAPassedDeadline) {
  RealClock clock;
  AutoResetEvent wake;
  EXPECT_FALSE(clock.WaitUntil(clock.Now() - 1ns, wake));
  wake.Set();
  EXPECT_TRUE(clock.WaitUntil(clock.Now() + 1h, wake));
  auto waited =
      std::async(std::launch::async, [&] { return clock.WaitUntil(IClock::kNever, wake); });
  wake.Set();
  EXPECT_TRUE(waited.get());
}

}  // namespace
}  // namespace kelm
