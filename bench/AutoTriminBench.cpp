// What an automatic input calibration costs beyond the time the board and
// the bench physically need: a real-time 7303-V (file-backed, through
// libtolvex), the bench source served on loopback by the same board, the
// wizard played by the run on the toolkit of `trimin --auto`, with its
// records. What is needed is the blocks a calibration must take (each point
// read as found and measured, each point of the check after the save), a
// second each, and the settle time after each setting of the source; a live
// display's block is not needed, since no one sees it. The ratio of the wall
// time to that should stay below 1.1: one gain-1 range, and the whole board
// (both ranges, every gain, about a hundred seconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "autocal/AutoRun.h"
#include "autocal/TriminSequence.h"
#include "bench/AutoBenchSupport.h"
#include "emulator/TolvexLibrary.h"
#include "platform/InstanceLock.h"
#include "tests/trimout/RecordingLibrary.h"
#include "trimin/CTriminDlg.h"

namespace {

using namespace kelm;
using bench::Seconds;

constexpr double kBlockSeconds = 1.0;  // 1000 samples at 1000 per second
constexpr int kSettleMs = 500;

bench::PrivateFolders& Folders() {
  static bench::PrivateFolders folders("kelm-auto-trimin-bench");
  return folders;
}

// The blocks a calibration of each range and gain of the run must take:
// each point as found and measured, then the check's points (the points
// and those between them).
int NeededBlocks(const std::vector<autocal::TriminSequence::Target>& targets) {
  int blocks = 0;
  for (const autocal::TriminSequence::Target& t : targets) blocks += t.unipolar ? 2 * 2 + 3 : 2 * 3 + 5;
  return blocks;
}

void Calibrate(benchmark::State& state, const autocal::AutoPlan& plan) {
  bench::ServedBench bench(Folders(), "Trimin", kSettleMs);
  if (!bench.Started()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  emu::TolvexLibrary tolvex;
  test::RecordingLibrary library(tolvex);
  MemoryInstanceLock instanceLock(std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION");
  TriminServices services{bench.pilot, bench.profile, instanceLock, library, bench.clock, bench.BoardMenu(),
                          {},          nullptr,       bench.records.get()};
  bench::SettleClock& settleClock = bench.settleClock;

  double wall = 0, needed = 0;
  for (auto _ : state) {
    CTriminDlg wizard(services);
    wizard.Create();
    library.Clear();
    settleClock.Clear();
    bench::KeptLines report;
    autocal::AutoRun run(bench.pilot, bench.setup, plan, "Trimin", report);
    autocal::TriminSequence sequence(wizard, run);
    const auto start = std::chrono::steady_clock::now();
    run.Start(sequence);
    run.RunToEnd();
    wall += Seconds(std::chrono::steady_clock::now() - start).count();
    // A point that failed its as-left check does not stop the run: its
    // time still counts once every range and gain was saved.
    state.counters["passed"] = report.outcome == autocal::AutoOutcome::Passed;
    const auto saves = std::count_if(report.lines.begin(), report.lines.end(),
                                     [](const std::string& line) { return line.ends_with(": saved"); });
    if (saves != static_cast<long>(sequence.Targets().size())) {
      for (const std::string& line : report.lines) std::fprintf(stderr, "%s\n", line.c_str());
      state.SkipWithError("the run ended before every range and gain was saved");
    }
    const int blocks = NeededBlocks(sequence.Targets());
    needed += blocks * kBlockSeconds + Seconds(settleClock.settled).count();
    // Every block the board converted, a live display's among them.
    state.counters["blocks"] = library.Blocks();
    state.counters["needed_blocks"] = blocks;
    state.counters["settle_s"] = Seconds(settleClock.settled).count();
    wizard.OnOK();
  }
  state.counters["wall_s"] = wall / double(state.iterations());
  state.counters["needed_s"] = needed / double(state.iterations());
  state.counters["wall_over_needed"] = wall / needed;
}

void GainOneRange(benchmark::State& state) {
  autocal::AutoPlan plan;
  plan.ranges = {0};
  plan.gains = {1};
  Calibrate(state, plan);
}
BENCHMARK(GainOneRange)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void WholeBoard(benchmark::State& state) { Calibrate(state, {}); }
BENCHMARK(WholeBoard)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
