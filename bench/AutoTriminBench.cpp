// What an automatic input calibration costs beyond the board's own time: a
// gain-1 range of a real-time 7303-V (file-backed, through libtolvex), the
// bench source served on loopback by the same board, the wizard played by
// the run on the toolkit of `trimin --auto`, with its records. The board's
// time is every block it converts (each point read as found and measured,
// the check after the save, any of the live display's), each a second, and
// the settle time after each setting of the source; the run should add no
// more than a tenth.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoRun.h"
#include "bench/BenchSupport.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "emulator/TolvexLibrary.h"
#include "headless/HeadlessToolkit.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "records/RecordServices.h"
#include "records/SqliteRecordStore.h"
#include "tests/trimout/RecordingLibrary.h"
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

// The run's clock, adding up the settle times it is asked to wait.
class SettleClock final : public IClock {
 public:
  explicit SettleClock(IClock& inner) : inner_(inner) {}
  Duration Now() override { return inner_.Now(); }
  void SleepFor(Duration d) override {
    settled += d;
    inner_.SleepFor(d);
  }
  bool WaitUntil(Duration deadline, AutoResetEvent& wake) override {
    return inner_.WaitUntil(deadline, wake);
  }
  Duration settled{};

 private:
  IClock& inner_;
};

class QuietReport final : public autocal::IAutoReport {
 public:
  void Progress(int, int) override {}
  void Say(const std::string&) override {}
  void Finished(autocal::AutoOutcome o, const std::string&) override { outcome = o; }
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

  // As `trimin --auto` makes it: the headless toolkit behind the pilot, the
  // records kept (each point read as found, the check after the save).
  std::ostringstream log;
  HeadlessToolkit toolkit("Trimin", log);
  autocal::AutoPilotToolkit pilot(toolkit);
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader reader;
  emu::EmulatorTransport transport(*emulator);
  emu::TolvexLibrary tolvex;
  test::RecordingLibrary library(tolvex);
  RealClock clock;
  SettleClock settleClock(clock);
  MemoryInstanceLock instanceLock(std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION");
  records::SystemWallClock wallClock;
  const std::unique_ptr<records::SqlRecordStore> store =
      records::OpenSqliteRecords(Folders().Path("data") + "/records.sqlite", error);
  if (!store) {
    state.SkipWithError(error.c_str());
    return;
  }
  records::RecordServices records{store.get(), {}, wallClock, "bench", "1.1", nullptr, "bench-session", "", {}};
  TriminServices services{pilot, profile, instanceLock, library, clock,
                          BoardMenuServices{pilot, profile, sharedMemory, reader, transport, diagnostics},
                          {}, nullptr, &records};
  autocal::AutoBenchSetup setup{{}, settleClock, Folders().Path("data") + "/backups", &records};
  setup.settings.sourceResource =
      "TCPIP::127.0.0.1::" + std::to_string(server.SourcePort()) + "::SOCKET";
  setup.settings.meter.settleMs = kSettleMs;
  autocal::AutoPlan plan;
  plan.ranges = {0};
  plan.gains = {1};

  double wall = 0, ideal = 0;
  for (auto _ : state) {
    CTriminDlg wizard(services);
    wizard.Create();
    library.Clear();
    settleClock.settled = {};
    QuietReport report;
    const auto start = std::chrono::steady_clock::now();
    autocal::RunTriminAutomatic(wizard, pilot, setup, plan, report);
    wall += Seconds(std::chrono::steady_clock::now() - start).count();
    if (report.outcome != autocal::AutoOutcome::Passed) state.SkipWithError("the run did not pass");
    // Every block the board converted (the points', as found and measured,
    // the check's, and any of the live display's) and every settle time.
    ideal += library.Blocks() * kBlockSeconds + Seconds(settleClock.settled).count();
    state.counters["blocks"] = library.Blocks();
    state.counters["settle_s"] = Seconds(settleClock.settled).count();
    wizard.OnOK();
  }
  state.counters["wall_s"] = wall / double(state.iterations());
  state.counters["blocks_and_settle_s"] = ideal / double(state.iterations());
  // At most 1.1: the run adds less than a tenth to the board's own time.
  state.counters["wall_over_blocks_and_settle"] = wall / ideal;
}
BENCHMARK(GainOneRange)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
