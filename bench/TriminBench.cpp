// What a measurement costs the technician's machine in real time, against a
// library whose buffer call returns at once, so that no pause of the
// library's hides how the program itself waits: a block of 1000 samples at
// 1000 per second takes its second and next to nothing of a core, beside a
// loop that polls the same library without pause; the live worker between
// blocks is nearly free too. Each is measured on the path the program uses
// (a file-backed board through libtolvex) and on the in-memory emulator of
// the tests.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "bench/BenchSupport.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"
#include "trimin/Acquisition.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace {

using namespace kelm;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

constexpr double kBlockSeconds = 1.0;  // 1000 samples at 1000 per second

bench::PrivateFolders& Folders() {
  static bench::PrivateFolders folders("kelm-trimin-bench");
  return folders;
}

enum class Path { InMemory, Tolvex };

// An emulated 7303-V as board 0 that converts in real time and whose library
// never waits inside QX_GetDoneBuffPtr, with its default .con file.
struct Board {
  explicit Board(Path path) {
    emu::BoardDescription d = emu::BoardDescription::Typical(7303, true);
    d.returnsAtOnce = true;
    const std::string diagnostics = Folders().Path("diagnostics");
    if (path == Path::Tolvex) {
      emulator = emu::Emulator::InFolder(Folders().Path("emulator"));
      reader = std::make_unique<IniFileReader>();
      library = std::make_unique<emu::TolvexLibrary>();
      std::ofstream(diagnostics + "/pci7303-V.con") << "[Board0]\nBoardName=Pci7303HR-V\n";
    } else {
      emulator = emu::Emulator::InMemory();
      auto files = std::make_unique<MemoryIniReader>();
      files->SetFile(diagnostics + "/pci7303-V.con", "[Board0]\nBoardName=Pci7303HR-V\n");
      auto emulated = std::make_unique<emu::EmulatedLibrary>(*emulator, *files, clock);
      emulated->SetReturnsAtOnce(true);
      reader = std::move(files);
      library = std::move(emulated);
    }
    emulator->CreateBoard(0, d);
    emulator->SetSourceVolts(0, -10.0);
  }
  std::string ConFile() const { return Folders().Path("diagnostics") + "/pci7303-V.con"; }

  RealClock clock;
  std::unique_ptr<emu::Emulator> emulator;
  std::unique_ptr<IPrivateProfileReader> reader;
  std::unique_ptr<IAcquisitionLibrary> library;
};

struct Usage {
  double wall = 0, cpu = 0;
  template <typename Work>
  void Add(Work work) {
    const auto start = SteadyClock::now();
    const double cpuStart = bench::ProcessCpuSeconds();
    work();
    cpu += bench::ProcessCpuSeconds() - cpuStart;
    wall += Seconds(SteadyClock::now() - start).count();
  }
  double CpuPercent() const { return 100.0 * cpu / wall; }
};

// The naive peer: the same block, with the library polled in a tight loop.
void BusyPolledBlock(IAcquisitionLibrary& library, AcquisitionDevice& device,
                     AcquisitionSetup& setup) {
  device.ConfigureAcquisition(setup, kNoWindow);
  const std::int32_t h = device.Handle();
  library.QX_InitDevice(h);
  library.QX_StartDevice(h);
  const QX_Buffer* buffer = nullptr;
  while ((buffer = library.QX_GetDoneBuffPtr(h)) == nullptr) {
  }
  std::copy_n(buffer->samples, setup.sampleCount, setup.samples);
}

// Trimin's AcquireBlock, block after block, and the busy-polling peer's block
// in the same run.
void Block(benchmark::State& state, Path path) {
  Board board(path);
  test::FakeToolkit toolkit;
  AcquisitionDevice device(*board.library, toolkit, board.clock);
  device.LoadEnvironment(board.ConFile(), kNoWindow);
  device.AllocateDevice(0, kNoWindow);
  std::array<std::int16_t, kBlockSamples> samples{};
  AcquisitionSetup setup;
  setup.boardIndex = 0;
  setup.boardModel = 7303;
  setup.samples = samples.data();
  setup.sampleCount = kBlockSamples;
  setup.cjLetter = 'B';

  Usage ours, peer;
  double worst = 0;
  for (auto _ : state) {
    const double before = ours.wall;
    ours.Add([&] {
      if (device.AcquireBlock(setup, kNoWindow) != 0) state.SkipWithError("block failed");
    });
    worst = std::max(worst, ours.wall - before);
    state.SetIterationTime(ours.wall - before);
    state.PauseTiming();
    peer.Add([&] { BusyPolledBlock(*board.library, device, setup); });
    state.ResumeTiming();
  }
  const double blocks = double(state.iterations());
  state.counters["wall_over_block_time"] = ours.wall / blocks / kBlockSeconds;
  state.counters["worst_over_block_time"] = worst / kBlockSeconds;
  state.counters["cpu_percent_of_core"] = ours.CpuPercent();
  state.counters["peer_cpu_percent_of_core"] = peer.CpuPercent();
  state.counters["peer_wall_over_block_time"] = peer.wall / blocks / kBlockSeconds;
  state.counters["peer_cpu_over_ours"] = peer.cpu / std::max(ours.cpu, 1e-9);
}
BENCHMARK_CAPTURE(Block, Tolvex, Path::Tolvex)
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Block, InMemory, Path::InMemory)
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// Trimin on the board, at the negative point of the bipolar gain-1 range.
struct RealTimeTrimin {
  explicit RealTimeTrimin(Path path) : board(path) {
    dlg = std::make_unique<CTriminDlg>(services);
    dlg->Create();
    toolkit.Click(dlg->Window(), IDC_NEXT);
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

  Board board;
  test::FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  emu::EmulatorTransport transport{*board.emulator};
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION"};
  TriminServices services{toolkit, profile, instanceLock, *board.library, board.clock,
                          BoardMenuServices{toolkit, profile, sharedMemory, *board.reader,
                                            transport, Folders().Path("diagnostics")},
                          {}};
  std::unique_ptr<CTriminDlg> dlg;
};

// One Calibrate click to the step's end (its block and the driver requests
// around it), in wall time and CPU share.
void MeasurementStep(benchmark::State& state, Path path) {
  RealTimeTrimin trimin(path);
  Usage step;
  double worst = 0;
  for (auto _ : state) {
    const double before = step.wall;
    step.Add([&] { trimin.Measure(); });
    worst = std::max(worst, step.wall - before);
    state.SetIterationTime(step.wall - before);
    state.PauseTiming();
    trimin.StopWorker();
    state.ResumeTiming();
  }
  state.counters["worst_over_block_time"] = worst / kBlockSeconds;
  state.counters["cpu_percent_of_core"] = step.CpuPercent();
}
BENCHMARK_CAPTURE(MeasurementStep, Tolvex, Path::Tolvex)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeasurementStep, InMemory, Path::InMemory)
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The live worker after a passed point, over five of its blocks with their
// pauses, and a worker that polls the library without pause in the same run.
void LiveWorker(benchmark::State& state, Path path) {
  constexpr Seconds kSpan(5.6);
  RealTimeTrimin trimin(path);
  trimin.Measure();
  Usage live, peer;
  for (auto _ : state) {
    live.Add([&] {
      const auto start = SteadyClock::now();
      trimin.toolkit.PumpUntil([&] { return SteadyClock::now() - start > kSpan; });
    });
    trimin.StopWorker();
    peer.Add([&] {
      // The peer's own device: the wizard's is forgotten with its worker.
      AcquisitionDevice device(*trimin.board.library, trimin.toolkit, trimin.board.clock);
      device.AllocateDevice(0, kNoWindow);
      std::array<std::int16_t, kBlockSamples> samples{};
      AcquisitionSetup setup = trimin.dlg->acq;
      setup.samples = samples.data();
      setup.sampleCount = kBlockSamples;
      const auto start = SteadyClock::now();
      while (SteadyClock::now() - start < kSpan) {
        BusyPolledBlock(*trimin.board.library, device, setup);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  state.counters["cpu_percent_of_core"] = live.CpuPercent();
  state.counters["peer_cpu_percent_of_core"] = peer.CpuPercent();
  state.counters["peer_cpu_over_ours"] = peer.cpu / std::max(live.cpu, 1e-9);
}
BENCHMARK_CAPTURE(LiveWorker, Tolvex, Path::Tolvex)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LiveWorker, InMemory, Path::InMemory)
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
