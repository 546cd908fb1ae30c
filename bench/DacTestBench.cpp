// What the output test costs and how it keeps time, with the real clock on a
// file-backed emulated board through libtolvex: a paused test against a
// worker that polls the state (the naive peer, measured in the same run), the
// hold of each code in run mode, and how soon Stop and Done reach the worker.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "emulator/Emulator.h"
#include "emulator/TolvexLibrary.h"
#include "platform/Clock.h"
#include "tests/fake/FakeToolkit.h"
#include "trimout/CDacTestDlg.h"
#include "trimout/DacTestTemplate.h"

namespace {

using namespace kelm;
using namespace kelm::trimout;
using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;
using SteadyTime = std::chrono::steady_clock::time_point;

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The real clock, noting when a wait without deadline (the paused worker's)
// begins, so that the bench sees when a Stop has reached the worker.
class ObservedClock final : public IClock {
 public:
  Duration Now() override { return clock_.Now(); }
  void SleepFor(Duration d) override { clock_.SleepFor(d); }
  bool WaitUntil(Duration deadline, AutoResetEvent& wake) override {
    if (deadline == kNever) {
      std::lock_guard guard(mutex_);
      pausedSince_ = std::chrono::steady_clock::now();
      changed_.notify_all();
    }
    return clock_.WaitUntil(deadline, wake);
  }
  // When the next paused wait after `after` began.
  SteadyTime AwaitPausedAfter(SteadyTime after) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return pausedSince_ > after; });
    return pausedSince_;
  }

 private:
  RealClock clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  SteadyTime pausedSince_{};
};

struct NoWizard final : IDacTestHost {
  DacTestChoice SettingsChoice() override { return {}; }
  DacOutputSetup OutputSetup() override {
    return {unipolar, dacNumber, outputDevice, voltsPerBit, 0};
  }
  void RestoreConstants() override {}
  int unipolar = 0, dacNumber = 0;
  std::int32_t outputDevice = -1;
  float voltsPerBit = 0;
};

// Board 0, a 7301, in a private emulator folder that libtolvex opens.
class Bench {
 public:
  Bench()
      : folder_(std::filesystem::temp_directory_path() /
                ("kelm-dactest-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    ::setenv("ZOV73ER_EMULATOR_DIR", folder_.c_str(), 1);
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
      ::setenv(xdg, folder_.c_str(), 1);
    emulator = emu::Emulator::InFolder(folder_.string());
    emulator->CreateBoard(0, emu::BoardDescription::Typical(7301, false));
    const std::string conFile = (folder_ / "pci7301.con").string();
    std::ofstream(conFile) << "[Board0]\nBoardName=Pci7301MF\n";
    library.QX_LoadEnvironment(conFile.c_str());
    host.outputDevice = library.QX_AllocateDevice("DAC0", 0);
    library.QX_SetDataOffset(host.outputDevice, "BIPOLAR");
    library.QX_InitDevice(host.outputDevice);
  }
  ~Bench() {
    library.QX_ReleaseEnvironment();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs one test dialog; `operate` plays the operator and leaves by Done.
  void Run(const std::function<void(WindowId)>& operate) {
    toolkit.OnModal(IDD_DAC_TEST, [&](test::FakeToolkit&, WindowId w) { operate(w); });
    CDacTestDlg dlg({toolkit, library, clock, state}, host, kNoWindow);
    dlg.DoModal();
  }
  // Clicks Done and pumps until the dialog has ended: the seconds it took.
  double Done(WindowId w) {
    const auto start = std::chrono::steady_clock::now();
    toolkit.Click(w, IDOK);
    toolkit.PumpUntil([&] { return toolkit.IsEnded(w); });
    return Seconds(std::chrono::steady_clock::now() - start).count();
  }
  // Pumps until the shown voltage changes: when the worker posted it.
  SteadyTime AwaitNewText(WindowId w) {
    const std::string before = toolkit.Text(w, IDC_DAC_VOLTAGE);
    toolkit.PumpUntil([&] { return toolkit.Text(w, IDC_DAC_VOLTAGE) != before; });
    return std::chrono::steady_clock::now();
  }

  std::filesystem::path folder_;
  std::unique_ptr<emu::Emulator> emulator;
  emu::TolvexLibrary library;
  test::FakeToolkit toolkit;
  ObservedClock clock;
  DacTestState state;
  NoWizard host;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// The process's CPU share over `span` of wall time.
double CpuPercentOver(Seconds span) {
  const double cpuStart = ProcessCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const double wall = Seconds(std::chrono::steady_clock::now() - start).count();
  return 100.0 * (ProcessCpuSeconds() - cpuStart) / wall;
}

// A paused test over 10 s, against a worker that polls testState the way
// a loop without waits does, over 1 s.
void PausedTest(benchmark::State& state) {
  Bench& bench = TheBench();
  double waiting = 0, polling = 0;
  for (auto _ : state) {
    bench.Run([&](WindowId w) {
      bench.toolkit.Click(w, IDC_TEST_STEP);
      bench.AwaitNewText(w);
      bench.clock.AwaitPausedAfter({});
      waiting = CpuPercentOver(10s);
      bench.Done(w);
    });
    std::atomic<bool> stop{false};
    bench.state.testState = kTestPaused;
    std::thread peer([&] {
      while (!stop && bench.state.testState.load() == kTestPaused) {
      }
    });
    polling = CpuPercentOver(1s);
    stop = true;
    peer.join();
  }
  state.counters["paused_cpu_percent_of_core"] = waiting;
  state.counters["polling_peer_cpu_percent_of_core"] = polling;
  state.counters["peer_over_paused"] = polling / std::max(waiting, 1e-6);
}
BENCHMARK(PausedTest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Run mode: the time each of six codes stays before the next one comes.
void RunModeHold(benchmark::State& state) {
  Bench& bench = TheBench();
  double shortest = 1e9, longest = 0;
  for (auto _ : state) {
    bench.Run([&](WindowId w) {
      bench.toolkit.Click(w, IDC_TEST_START);
      SteadyTime last = bench.AwaitNewText(w);
      for (int n = 0; n < 6; ++n) {
        const SteadyTime next = bench.AwaitNewText(w);
        const double hold = Seconds(next - last).count();
        shortest = std::min(shortest, hold);
        longest = std::max(longest, hold);
        last = next;
      }
      bench.Done(w);
    });
  }
  state.counters["shortest_hold_s"] = shortest;
  state.counters["longest_hold_s"] = longest;
}
BENCHMARK(RunModeHold)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Stop in the middle of a hold until the worker waits paused, and Done in
// the middle of a hold (and while paused) until the dialog has ended.
void StopAndDoneLatency(benchmark::State& state) {
  Bench& bench = TheBench();
  double stopWorst = 0, doneHoldWorst = 0, donePausedWorst = 0;
  for (auto _ : state) {
    bench.Run([&](WindowId w) {
      bench.toolkit.Click(w, IDC_TEST_START);
      bench.AwaitNewText(w);
      std::this_thread::sleep_for(500ms);
      const SteadyTime pressed = std::chrono::steady_clock::now();
      bench.toolkit.Click(w, IDC_TEST_STOP);
      stopWorst = std::max(stopWorst, Seconds(bench.clock.AwaitPausedAfter(pressed) - pressed).count());
      bench.toolkit.Click(w, IDC_TEST_START);
      bench.AwaitNewText(w);
      std::this_thread::sleep_for(500ms);
      doneHoldWorst = std::max(doneHoldWorst, bench.Done(w));
    });
    bench.Run([&](WindowId w) {
      bench.toolkit.Click(w, IDC_TEST_STEP);
      bench.AwaitNewText(w);
      bench.clock.AwaitPausedAfter({});
      donePausedWorst = std::max(donePausedWorst, bench.Done(w));
    });
  }
  state.counters["stop_worst_ms"] = 1e3 * stopWorst;
  state.counters["done_in_hold_worst_ms"] = 1e3 * doneHoldWorst;
  state.counters["done_paused_worst_ms"] = 1e3 * donePausedWorst;
}
BENCHMARK(StopAndDoneLatency)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
