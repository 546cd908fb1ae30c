// A writer of the record store killed with SIGKILL at random moments, again
// and again on the same database: after each kill the next program opens it,
// every run the writer had committed is there, each run is whole (its save
// or its completed form, never part of either) and none is there twice.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "records/SqliteRecordStore.h"
#include "tests/emulator/TempFolder.h"
#include "tests/records/RecordSamples.h"

namespace kelm::records {
namespace {

constexpr int kKills = 100;

// Run n as saved, and as completed by its as-left points.
CalibrationRecord Stage(int n, bool complete) {
  CalibrationRecord r = test::FullRecord();
  r.run = "run-" + std::to_string(n);
  r.session = "session-" + std::to_string(n / 4);
  r.time.unixSeconds += n;
  if (!complete) r.ranges[0].asLeft.clear();
  return r;
}

void KillSelfAfter(std::chrono::microseconds delay) {
  std::thread([delay] {
    std::this_thread::sleep_for(delay);
    ::kill(::getpid(), SIGKILL);
  }).detach();
}

// The child: writes runs from `first` on, save then completion, telling the
// parent on `report` after each commit, until a thread of its own kills it
// (closer to the moment than a signal from outside) `delay` after it began
// or, with `afterCommits`, after that many commits: a moment in the opening
// of the database, or one among the writes, whatever the machine's load.
[[noreturn]] void Writer(const std::string& path, int first, std::chrono::microseconds delay, int afterCommits,
                         int report) {
  if (afterCommits == 0) KillSelfAfter(delay);
  std::string error;
  auto store = OpenSqliteRecords(path, error);
  if (!store) ::_exit(2);
  for (int n = first, commits = 0;; ++n)
    for (const bool complete : {false, true}) {
      if (!store->Put(Stage(n, complete), complete, error)) ::_exit(3);
      const int said[2] = {n, complete ? 1 : 0};
      if (::write(report, said, sizeof said) != sizeof said) ::_exit(4);
      if (++commits == afterCommits) KillSelfAfter(delay);
    }
}

TEST(RecordStoreKill, EveryCommittedRunIsWholeAndThereOnceAfterEachKill) {
  emu::test::TempFolder dir;
  const std::string path = dir.Path() + "/records.sqlite";
  std::mt19937 random(20270102);
  std::map<int, int> committed;  // run -> the latest stage the writer said was committed
  int next = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const bool duringOpen = kill % 2 == 0;
    const auto delay =
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, duringOpen ? 8000 : 3000)(random));
    const int afterCommits = duringOpen ? 0 : std::uniform_int_distribution<int>(1, 4)(random);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeEnds[0]);
      Writer(path, next, delay, afterCommits, pipeEnds[1]);
    }
    ::close(pipeEnds[1]);
    // The child's reports up to its death: the pipe ends when it does.
    for (int said[2]; ::read(pipeEnds[0], said, sizeof said) == sizeof said;)
      committed[said[0]] = std::max(committed[said[0]], said[1]);
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill " << kill << ": status " << status;

    // The next start.
    std::string error;
    auto store = OpenSqliteRecords(path, error);
    ASSERT_TRUE(store) << "kill " << kill << ": " << error;
    std::map<std::string, int> seen;
    for (const CalibrationRecord& r : store->Runs({})) {
      ++seen[r.run];
      const int n = std::stoi(r.run.substr(4));
      EXPECT_TRUE(r == Stage(n, false) || r == Stage(n, true)) << "kill " << kill << ": " << r.run << " is not whole";
      next = std::max(next, n + 1);
    }
    for (const auto& [run, times] : seen) EXPECT_EQ(times, 1) << "kill " << kill << ": " << run;
    for (const auto& [n, complete] : committed) {
      const auto r = store->Run("run-" + std::to_string(n));
      ASSERT_TRUE(r) << "kill " << kill << ": run-" << n << " was committed and is lost";
      if (complete) {
        EXPECT_EQ(*r, Stage(n, true)) << "kill " << kill << ": run-" << n << " lost its completion";
      }
    }
    if (HasFailure()) return;
  }
  EXPECT_GE(committed.size(), std::size_t{kKills / 2});
}

}  // namespace
}  // namespace kelm::records
