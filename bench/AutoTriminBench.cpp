// What an automatic input calibration costs beyond the board's own time: a
// gain-1 range of a real-time 7303-V (file-backed, through libtolvex), the
// bench source served on loopback by the same board, the wizard played by
// the run. The board's time is every block it converts (the points' and the
// live display's between them, each a second) and the settle time after
// each setting of the source; the run should add no more than a tenth.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>

#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoRun.h"
#include "bench/BenchSupport.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"
#include "tools/boardsim/Serve.h"
#include "trimin/CTriminDlg.h"

namespace {

using namespace kelm;
using Seconds = std::chrono::duration<double>;

constexpr double kBlockSeconds = 1.0;  // 1000 samples at 1000 per second
constexpr int kSettleMs = 500;

bench::PrivateFolders& Folders() {
  static bench::PrivateFolders folders("kelm-auto-trimin-bench");
  return folders;
}

// The library the program uses, counting the blocks it starts.
class CountingLibrary final : public IAcquisitionLibrary {
 public:
  explicit CountingLibrary(IAcquisitionLibrary& inner) : inner_(inner) {}
  std::atomic<int> blocks{0};

  std::int32_t QX_ReleaseEnvironment() override { return inner_.QX_ReleaseEnvironment(); }
  std::int32_t QX_LoadEnvironment(const char* f) override { return inner_.QX_LoadEnvironment(f); }
  std::int32_t QX_AllocateDevice(const char* n, std::int32_t b) override {
    return inner_.QX_AllocateDevice(n, b);
  }
  std::int32_t QX_SetChannelList(std::int32_t d, const QX_List* l) override {
    return inner_.QX_SetChannelList(d, l);
  }
  std::int32_t QX_SetClockSource(std::int32_t d, const char* s) override {
    return inner_.QX_SetClockSource(d, s);
  }
  std::int32_t QX_SetClockRate(std::int32_t d, double r, std::int32_t u) override {
    return inner_.QX_SetClockRate(d, r, u);
  }
  std::int32_t QX_SetCjList(std::int32_t d, const QX_List* l) override { return inner_.QX_SetCjList(d, l); }
  std::int32_t QX_SetExpPanels(std::int32_t d, const QX_List* l) override {
    return inner_.QX_SetExpPanels(d, l);
  }
  std::int32_t QX_SetDataTransferMethod(std::int32_t d, const char* m) override {
    return inner_.QX_SetDataTransferMethod(d, m);
  }
  std::int32_t QX_SetInputConfigGlobal(std::int32_t d, const char* c) override {
    return inner_.QX_SetInputConfigGlobal(d, c);
  }
  std::int32_t QX_SetDataOffsetGlobal(std::int32_t d, const char* o) override {
    return inner_.QX_SetDataOffsetGlobal(d, o);
  }
  std::int32_t QX_SetDataOffset(std::int32_t d, const char* o) override {
    return inner_.QX_SetDataOffset(d, o);
  }
  std::int32_t QX_SetPackedData(std::int32_t d, std::int32_t p) override {
    return inner_.QX_SetPackedData(d, p);
  }
  std::int32_t QX_InitDevice(std::int32_t d) override { return inner_.QX_InitDevice(d); }
  std::int32_t QX_StartDevice(std::int32_t d) override {
    ++blocks;
    return inner_.QX_StartDevice(d);
  }
  const QX_Buffer* QX_GetDoneBuffPtr(std::int32_t d) override { return inner_.QX_GetDoneBuffPtr(d); }
  std::int32_t QX_SetDaOutput(std::int32_t d, double c, std::int32_t m) override {
    return inner_.QX_SetDaOutput(d, c, m);
  }
  std::int32_t QX_StopDevice(std::int32_t d) override { return inner_.QX_StopDevice(d); }
  std::int32_t QX_ReleaseDevice(std::int32_t d) override { return inner_.QX_ReleaseDevice(d); }

 private:
  IAcquisitionLibrary& inner_;
};

class CountingReport final : public autocal::IAutoReport {
 public:
  void Progress(int, int) override {}
  void Say(const std::string& line) override {
    if (line.find(" point, ") != std::string::npos) ++points;
  }
  void Finished(autocal::AutoOutcome o, const std::string&) override { outcome = o; }
  int points = 0;
  autocal::AutoOutcome outcome = autocal::AutoOutcome::Usage;
};

void GainOneRange(benchmark::State& state) {
  const std::string diagnostics = Folders().Path("diagnostics");
  std::ofstream(diagnostics + "/pci7303-V.con") << "[Board0]\nBoardName=Pci7303HR-V\n";
  auto emulator = emu::Emulator::InFolder(Folders().Path("emulator"));
  emulator->CreateBoard(0, emu::BoardDescription::Typical(7303, true));
  emu::ServeOptions options;
  options.sourcePort = options.dac0Port = options.dac1Port = 0;
  emu::BenchServer server(*emulator, options);
  std::string error;
  if (!server.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }

  test::FakeToolkit toolkit;
  autocal::AutoPilotToolkit pilot(toolkit);
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader reader;
  emu::EmulatorTransport transport(*emulator);
  emu::TolvexLibrary tolvex;
  CountingLibrary library(tolvex);
  RealClock clock;
  MemoryInstanceLock instanceLock(std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION");
  TriminServices services{pilot, profile, instanceLock, library, clock,
                          BoardMenuServices{pilot, profile, sharedMemory, reader, transport, diagnostics},
                          {}};
  autocal::AutoBenchSetup setup{{}, clock, Folders().Path("data") + "/backups"};
  setup.settings.sourceResource =
      "TCPIP::127.0.0.1::" + std::to_string(server.SourcePort()) + "::SOCKET";
  setup.settings.meter.settleMs = kSettleMs;
  toolkit.OnModal(autocal::IDD_AUTO_RUN, [](test::FakeToolkit& tk, WindowId run) {
    tk.PumpUntil([&] { return tk.IsEnded(run); });
  });
  autocal::AutoPlan plan;
  plan.ranges = {0};
  plan.gains = {1};

  double wall = 0, ideal = 0;
  for (auto _ : state) {
    CTriminDlg wizard(services);
    wizard.Create();
    library.blocks = 0;
    CountingReport report;
    const auto start = std::chrono::steady_clock::now();
    autocal::RunTriminAutomatic(wizard, pilot, setup, plan, report);
    wall += Seconds(std::chrono::steady_clock::now() - start).count();
    if (report.outcome != autocal::AutoOutcome::Passed) state.SkipWithError("the run did not pass");
    ideal += library.blocks * kBlockSeconds + report.points * kSettleMs / 1000.0;
    state.counters["blocks"] = library.blocks.load();
    state.counters["settles"] = report.points;
    toolkit.Click(wizard.Window(), IDOK);
    toolkit.PumpUntil([&] { return toolkit.IsEnded(wizard.Window()); });
  }
  state.counters["wall_s"] = wall / double(state.iterations());
  state.counters["blocks_and_settle_s"] = ideal / double(state.iterations());
  state.counters["wall_over_blocks_and_settle"] = wall / ideal;
}
BENCHMARK(GainOneRange)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
