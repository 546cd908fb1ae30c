#pragma once
// An automatic input calibration in a test process: the wizard on the
// recording toolkit behind the pilot, a 16-bit -V board with offset and gain
// errors, the bench served on loopback by the same emulator, records and
// backups in private folders, and a report that keeps what it was told.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoRun.h"
#include "autocal/TriminSequence.h"
#include "instruments/ScpiSession.h"
#include "records/DueDate.h"
#include "tests/records/TempStore.h"
#include "records/RecordServices.h"
#include "tests/autocal/KeptReport.h"
#include "tests/emulator/TempFolder.h"
#include "tests/platform/PassingClock.h"
#include "tests/trimin/CalibrationArithmetic.h"
#include "tests/trimin/TriminFixture.h"
#include "tools/boardsim/Serve.h"
#include "trimin/CVerifyDlg.h"

namespace kelm::test {

class AutoFixture : public TriminFixture {
 protected:
  static constexpr int kBoard = 0;
  static constexpr int kAnswerTimeoutMs = 2000;

  AutoFixture() {
    recordServices.operatorName = "tech";
    recordServices.version = "1.1";
    // Long enough that a busy machine never makes the served bench miss
    // it; the tests of a silent instrument wait it out.
    setup.settings.sourceTimeoutMs = kAnswerTimeoutMs;
    setup.settings.meterTimeoutMs = kAnswerTimeoutMs;
    // The settle time goes through the manual clock.
    setup.settings.meter.settleMs = 500;
    setup.backupFolder = backups.Path() + "/cal";
    // The check of every save is answered by the run, inside the save.
    toolkit.OnModal(IDD_VERIFY, [](FakeToolkit& tk, WindowId check) {
      tk.PumpUntil([&] { return tk.IsEnded(check); });
    });
    toolkit.OnModal(autocal::IDD_AUTO_RUN, [](FakeToolkit& tk, WindowId run) {
      tk.PumpUntil([&] { return tk.IsEnded(run); });
    });
  }

  // The wizard goes before the pilot it was made with.
  ~AutoFixture() override { dlg.reset(); }

  // The board with errors and a stored area, the bench served by the same
  // emulator on any free loopback ports, and the wizard open on the board.
  void Open(emu::ServeOptions options = {},
            const emu::BoardDescription& board = WithErrors(k7303V)) {
    AddBoard(kBoard, board);
    ASSERT_TRUE(emulator->SetEeprom(kBoard, StoredBefore()));
    ASSERT_TRUE(emulator->SetRam(kBoard, WorkingFormOf(StoredBefore())));
    options.board = kBoard;
    options.sourcePort = options.dac0Port = options.dac1Port = 0;
    server = std::make_unique<emu::BenchServer>(*emulator, options);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    setup.settings.sourceResource = SourceResource();
    WriteConFile();
    profile.Set("Vemko", "BoardID", std::to_string(kBoard));
    dlg = std::make_unique<CTriminDlg>(autoServices);
    dlg->Create();
    ASSERT_EQ(dlg->page, 0);
  }

  std::string SourceResource() const {
    return "TCPIP::127.0.0.1::" + std::to_string(server->SourcePort()) + "::SOCKET";
  }

  // The run as a program without a window makes it; `prepare` sees the run
  // before it starts (to stop it from a report hook).
  autocal::AutoOutcome Run(const autocal::AutoPlan& plan = {},
                           const std::function<void(autocal::AutoRun&)>& prepare = nullptr) {
    autocal::AutoRun run(pilot, setup, plan, "Trimin", report);
    autocal::TriminSequence sequence(*dlg, run);
    if (prepare) prepare(run);
    run.Start(sequence);
    return run.RunToEnd();
  }

  // The source's output as the source itself tells it.
  std::string SourceOutput() {
    std::string error, reply;
    auto session = instruments::ScpiSession::Connect("probe", SourceResource(),
                                                     std::chrono::milliseconds(kAnswerTimeoutMs), error);
    if (!session) return error;
    session->Query("OUTP?", reply);
    return reply;
  }

  // A run given up after the bipolar gain-1 save: that save stays, RAM
  // holds what is stored, the wizard is back on its settings page and the
  // source's output is off.
  void ExpectBackAfterTheFirstSave() {
    const Words eeprom = emulator->Eeprom(kBoard);
    EXPECT_NE(eeprom, StoredBefore()) << "the gain-1 save stays";
    EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(eeprom));
    EXPECT_EQ(dlg->restorePending, 0);
    EXPECT_EQ(dlg->page, 0);
    EXPECT_EQ(SourceOutput(), "0");
  }

  std::vector<records::CalibrationRecord> Runs() {
    return store.Runs(kBoard);
  }

  autocal::AutoPilotToolkit pilot{toolkit};
  records::test::TempStore store;
  emu::test::TempFolder backups;
  records::FixedWallClock wallClock{{1797623330, 60}};
  records::RecordServices recordServices{store.Get(), {}, wallClock, "", "", nullptr, "test-session", "", {}, "", {}};
  TriminServices autoServices{
      pilot, profile, instanceLock, library, clock,
      BoardMenuServices{pilot, profile, sharedMemory, files, transport, kTriminDiagnostics},
      nullptr, nullptr, &recordServices};
  // Settle waits pass at once on the manual clock.
  test::PassingClock settleClock{clock};
  autocal::AutoBenchSetup setup{{}, settleClock, {}, &recordServices};
  std::unique_ptr<emu::BenchServer> server;
  KeptReport report;
};

}  // namespace kelm::test
