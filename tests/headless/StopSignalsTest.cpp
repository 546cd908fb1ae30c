#include "headless/StopSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelm {
namespace {

// A stop signal reaches the callback on the watching thread instead of
// ending the process; once the watcher is gone the signal mask is as before.
TEST(StopSignalsTest, ASignalIsHeardOnItsOwnThreadInsteadOfEndingTheProcess) {
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  std::mutex mutex;
  std::condition_variable heard;
  int signal = 0;
  std::thread::id thread;
  {
    StopSignals stop([&](int s) {
      std::lock_guard lock(mutex);
      signal = s;
      thread = std::this_thread::get_id();
      heard.notify_all();
    });
    kill(getpid(), SIGTERM);
    std::unique_lock lock(mutex);
    // Bounded so that a watcher that never hears fails rather than hangs.
    ASSERT_TRUE(heard.wait_for(lock, std::chrono::seconds(20), [&] { return signal != 0; }));
  }
  EXPECT_EQ(signal, SIGTERM);
  EXPECT_NE(thread, std::this_thread::get_id());
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
}

}  // namespace
}  // namespace kelm
