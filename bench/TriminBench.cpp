// What a measurement costs the technician's machine in real time: one step
// takes its one-second block and little more, without keeping a core busy,
// and the live display between blocks is nearly free.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace {

using namespace kelm;
using Seconds = std::chrono::duration<double>;

double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Trimin on an emulated 7303-V board that converts in real time.
struct RealTimeTrimin {
  RealTimeTrimin() {
    emulator->CreateBoard(0, emu::BoardDescription::Typical(7303, true));
    files.SetFile("/diagnostics/pci7303-V.con", "[Board0]\nBoardName=Pci7303HR-V\n");
    dlg = std::make_unique<CTriminDlg>(services);
    dlg->Create();
    toolkit.Click(dlg->Window(), IDC_NEXT);  // the negative point
    emulator->SetSourceVolts(0, -10.0);
  }
  ~RealTimeTrimin() { StopWorker(); }

  void Measure() {
    toolkit.Click(dlg->Window(), IDC_CALIBRATE);
    toolkit.PumpUntil([&] { return toolkit.IsEnabled(dlg->Window(), IDC_CALIBRATE); });
  }
  void StopWorker() {
    dlg->GoToPage(1);
    toolkit.PumpUntil([&] {
      std::lock_guard guard(dlg->lock);
      return dlg->workerState == 0;
    });
    toolkit.PumpMessages();
  }

  test::FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  RealClock clock;
  emu::EmulatedLibrary library{*emulator, files, clock};
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION"};
  TriminServices services{
      toolkit, profile, instanceLock, library, clock,
      BoardMenuServices{toolkit, profile, sharedMemory, files, transport, "/diagnostics"}, {}};
  std::unique_ptr<CTriminDlg> dlg;
};

// One Calibrate click to the step's end, in wall time and CPU share.
void MeasurementStep(benchmark::State& state) {
  RealTimeTrimin trimin;
  double wall = 0, cpu = 0, worst = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    trimin.Measure();
    const double stepWall = Seconds(std::chrono::steady_clock::now() - start).count();
    cpu += ProcessCpuSeconds() - cpuStart;
    wall += stepWall;
    worst = std::max(worst, stepWall);
    state.SetIterationTime(stepWall);
    state.PauseTiming();
    trimin.StopWorker();
    state.ResumeTiming();
  }
  state.counters["worst_wall_s"] = worst;
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(MeasurementStep)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The live worker after a passed point: three blocks with their pauses.
void LiveWorker(benchmark::State& state) {
  RealTimeTrimin trimin;
  trimin.Measure();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    trimin.toolkit.PumpUntil([&] {
      return Seconds(std::chrono::steady_clock::now() - start).count() > 3.3;
    });
    wall += Seconds(std::chrono::steady_clock::now() - start).count();
    cpu += ProcessCpuSeconds() - cpuStart;
  }
  state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(LiveWorker)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
