// What an automatic output calibration costs beyond the time the bench
// physically needs: both DACs of a real-time 7303-V in both ranges
// (file-backed, through libtolvex), the bench meter served on loopback by
// the same board, the wizard played by the run on the toolkit of
// `trimout --auto`, with its records. What is needed is the meter's settle
// time before each reading (the served meter then answers at once): the
// as-found and as-left checks' points and each point's search. Printed: the
// ratio of the wall time to that, which should stay below 1.1, and the
// readings each point's search took (at most 3 on these linear outputs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "autocal/TrimoutAutomatic.h"
#include "bench/AutoBenchSupport.h"
#include "emulator/TolvexLibrary.h"
#include "platform/InstanceLock.h"
#include "trimout/CTrimoutDlg.h"

namespace {

using namespace kelm;
using bench::Seconds;

constexpr int kSettleMs = 200;

bench::PrivateFolders& Folders() {
  static bench::PrivateFolders folders("kelm-auto-trimout-bench");
  return folders;
}

// The readings each point's search took, from the run's line for the point
// ("... (3 readings)").
std::vector<int> ReadingsPerPoint(const std::vector<std::string>& lines) {
  std::vector<int> readings;
  for (const std::string& line : lines)
    if (const auto at = line.rfind(" readings)"); at != std::string::npos)
      readings.push_back(std::stoi(line.substr(line.rfind('(', at) + 1)));
  return readings;
}

void BothDacsBothRanges(benchmark::State& state) {
  bench::ServedBench bench(Folders(), "Trimout", kSettleMs);
  if (!bench.Started()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  emu::TolvexLibrary library;
  MemoryInstanceLock instanceLock(std::make_shared<MemoryLockTable>(), "KELM_DAC_CALIBRATION");
  TrimoutServices services{bench.pilot, bench.profile, instanceLock, library, bench.BoardMenu(), bench.clock,
                           bench.records.get()};
  bench::SettleClock& settleClock = bench.settleClock;

  double wall = 0, needed = 0;
  std::vector<int> readings;
  for (auto _ : state) {
    CTrimoutDlg wizard(services);
    wizard.Create();
    // The wizard opens its board by what it posts itself.
    bench.toolkit.DeliverPosted();
    settleClock.Clear();
    bench::KeptLines report;
    const auto start = std::chrono::steady_clock::now();
    autocal::RunTrimoutAutomatic(wizard, bench.pilot, bench.setup, {}, report);
    wall += Seconds(std::chrono::steady_clock::now() - start).count();
    if (report.outcome != autocal::AutoOutcome::Passed) {
      for (const std::string& line : report.lines) std::fprintf(stderr, "%s\n", line.c_str());
      state.SkipWithError("the run did not pass");
    }
    needed += Seconds(settleClock.settled).count();
    const std::vector<int> run = ReadingsPerPoint(report.lines);
    readings.insert(readings.end(), run.begin(), run.end());
    state.counters["meter_readings"] = settleClock.waits;
    wizard.ReleaseBoard();
    bench.pilot.DestroyWindow(wizard.Window());
  }
  state.counters["wall_s"] = wall / double(state.iterations());
  state.counters["needed_s"] = needed / double(state.iterations());
  state.counters["wall_over_needed"] = wall / needed;
  if (!readings.empty()) {
    double sum = 0;
    for (int r : readings) sum += r;
    state.counters["search_readings_per_point"] = sum / double(readings.size());
    state.counters["search_readings_most"] = *std::max_element(readings.begin(), readings.end());
  }
}
BENCHMARK(BothDacsBothRanges)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
