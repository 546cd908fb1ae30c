#pragma once
// What the benchmarks of automatic runs share: a clock that adds up the
// settle time a run waits, a report that keeps the run's lines, and the
// bench as `trimin --auto` and `trimout --auto` meet it: a real-time 7303-V
// (file-backed, through libtolvex) whose source and meters are served on
// loopback by the same board, the headless toolkit behind the pilot, and
// the records kept.

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoPlan.h"
#include "autocal/AutoRun.h"
#include "bench/BenchSupport.h"
#include "common/board/BoardModels.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "headless/HeadlessToolkit.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "records/RecordServices.h"
#include "records/SqliteRecordStore.h"
#include "tools/boardsim/Serve.h"

namespace kelm::bench {

using Seconds = std::chrono::duration<double>;

// The run's clock: every wait with a deadline (a settle time) is added up
// as long as it took, and counted.
class SettleClock final : public IClock {
 public:
  explicit SettleClock(IClock& inner) : inner_(inner) {}
  Duration Now() override { return inner_.Now(); }
  void SleepFor(Duration d) override { inner_.SleepFor(d); }
  bool WaitUntil(Duration deadline, AutoResetEvent& wake) override {
    const Duration start = inner_.Now();
    const bool woken = inner_.WaitUntil(deadline, wake);
    if (deadline != kNever) {
      settled += inner_.Now() - start;
      ++waits;
    }
    return woken;
  }
  void Clear() {
    settled = {};
    waits = 0;
  }
  Duration settled{};
  int waits = 0;

 private:
  IClock& inner_;
};

class KeptLines final : public autocal::IAutoReport {
 public:
  void Progress(int, int) override {}
  void Say(const std::string& line) override { lines.push_back(line); }
  void Finished(autocal::AutoOutcome o, const std::string&) override { outcome = o; }
  std::vector<std::string> lines;
  autocal::AutoOutcome outcome = autocal::AutoOutcome::Usage;
};

// Made once per benchmark; Started() says whether the bench is served.
struct ServedBench {
  ServedBench(const PrivateFolders& folders, const char* program, int settleMs)
      : diagnostics(folders.Path("diagnostics")),
        emulator(emu::Emulator::InFolder(folders.Path("emulator"))),
        toolkit(program, log),
        transport(*emulator),
        store(records::OpenSqliteRecords(folders.Path("data") + "/records.sqlite", error)),
        setup{{}, settleClock, folders.Path("data") + "/backups"} {
    if (!store) return;
    records.reset(new records::RecordServices{store.get(), {}, wallClock, "bench", "1.1", nullptr, "bench-session", "", {}, "", {}});
    setup.records = records.get();
    std::ofstream(diagnostics + "/" + DefaultConFileName(7303, true)) << "[Board0]\nBoardName=Pci7303HR-V\n";
    emulator->CreateBoard(0, emu::BoardDescription::Typical(7303, true));
    emu::ServeOptions options;
    options.sourcePort = options.dac0Port = options.dac1Port = 0;
    server = std::make_unique<emu::BenchServer>(*emulator, options);
    if (!server->Start(error)) return;
    setup.settings.sourceResource = Socket(server->SourcePort());
    setup.settings.meterResource = Socket(server->MeterPort(0));
    setup.settings.meter.settleMs = settleMs;
  }
  bool Started() const { return error.empty(); }
  BoardMenuServices BoardMenu() { return {pilot, profile, sharedMemory, reader, transport, diagnostics}; }
  static std::string Socket(int port) { return "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }

  std::string diagnostics;
  std::string error;
  std::unique_ptr<emu::Emulator> emulator;
  std::unique_ptr<emu::BenchServer> server;
  std::ostringstream log;
  HeadlessToolkit toolkit;
  autocal::AutoPilotToolkit pilot{toolkit};
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader reader;
  emu::EmulatorTransport transport;
  RealClock clock;
  SettleClock settleClock{clock};
  records::SystemWallClock wallClock;
  std::unique_ptr<records::SqlRecordStore> store;
  std::unique_ptr<records::RecordServices> records;
  autocal::AutoBenchSetup setup;
};

}  // namespace kelm::bench
