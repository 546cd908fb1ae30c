// Whole automatic output calibrations against the bench meter served on
// loopback by the same emulator: the offsets the run finds, what the board
// stores from them, the as-left checks and records, and how a run that
// cannot go on leaves the board.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <utility>

#include "autocal/AutoPilotToolkit.h"
#include "autocal/AutoRun.h"
#include "autocal/CAutoCalDlg.h"
#include "autocal/TrimoutAutomatic.h"
#include "records/DueDate.h"
#include "tests/records/TempStore.h"
#include "records/RecordServices.h"
#include "tests/autocal/FollowBar.h"
#include "tests/autocal/KeptReport.h"
#include "tests/emulator/TempFolder.h"
#include "tests/platform/PassingClock.h"
#include "tests/trimout/DacTableArithmetic.h"
#include "tests/trimout/TrimoutFixture.h"
#include "tools/boardsim/Serve.h"
#include "trimout/COutputCheckDlg.h"
#include "trimout/DacRange.h"

namespace kelm {
namespace {

using autocal::AutoOutcome;
using autocal::AutoPlan;
using testing::HasSubstr;
using namespace test;

constexpr int kBoard = 0;

// A 16-bit -V board whose outputs are off by several codes at every point,
// by offset and by gain, each DAC and range differently.
emu::BoardDescription BoardWithErrors() {
  return DacBoard(7303, {{{-7, -9}, {-5, -4}}}, {{{-0.0008, 0.0006}, {-0.0006, -0.0004}}});
}

class TrimoutAutomatic : public TrimoutFixture {
 protected:
  TrimoutAutomatic() {
    recordServices.operatorName = "tech";
    recordServices.version = "1.1";
    pilotServices.records = &recordServices;
    // Long enough that a busy machine never makes the served meter miss it;
    // the tests of a silent meter wait it out.
    setup.settings.meterTimeoutMs = 2000;
    // The settle time goes through the manual clock.
    setup.settings.meter.settleMs = 500;
    setup.backupFolder = backups.Path() + "/cal";
    // The checks and the run's own loop are played by the run itself.
    for (int modal : {IDD_OUTPUT_CHECK, autocal::IDD_AUTO_RUN})
      toolkit.OnModal(modal, [](FakeToolkit& tk, WindowId w) { tk.PumpUntil([&] { return tk.IsEnded(w); }); });
  }
  // The wizard goes before the pilot it was made with.
  ~TrimoutAutomatic() override { dlg.reset(); }

  TrimoutServices& WizardServices() override { return pilotServices; }

  // The board, the bench meter served by the same emulator on any free
  // loopback ports (the run's meter at DAC 0's port), and the wizard open.
  void Open(emu::ServeOptions options = {}, const emu::BoardDescription& board = BoardWithErrors()) {
    AddBoard(kBoard, board);
    options.board = kBoard;
    options.sourcePort = options.dac0Port = options.dac1Port = 0;
    server = std::make_unique<emu::BenchServer>(*emulator, options);
    std::string error;
    ASSERT_TRUE(server->Start(error)) << error;
    setup.settings.meterResource = "TCPIP::127.0.0.1::" + std::to_string(server->MeterPort(0)) + "::SOCKET";
    Start(kBoard);
    ASSERT_EQ(dlg->wizardStep, 0);
  }

  // The run as a program without a window makes it; `prepare` sees the run
  // before it starts (to stop it from a report hook).
  AutoOutcome Run(const AutoPlan& plan = {}, const std::function<void(autocal::AutoRun&)>& prepare = nullptr) {
    autocal::AutoRun run(pilot, setup, plan, "Trimout", report);
    autocal::TrimoutSequence sequence(*dlg, run);
    if (prepare) prepare(run);
    run.Start(sequence);
    return run.RunToEnd();
  }

  // The offsets of each DAC and range as they were when it was saved.
  void KeepSavedOffsets() {
    report.onSay = [this](const std::string& line) {
      if (line.ends_with(": saved"))
        saved[{dlg->dacNumber, dlg->unipolar}] = {dlg->offsetMinus10, dlg->offsetZero, dlg->offsetFullScale};
    };
  }

  // Nothing of a calibration left in the working copy.
  void ExpectRamAsStored() { EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(emulator->Eeprom(kBoard))); }

  std::vector<records::CalibrationRecord> Runs() {
    return store.Runs(kBoard);
  }

  autocal::AutoPilotToolkit pilot{toolkit};
  records::test::TempStore store;
  emu::test::TempFolder backups;
  records::FixedWallClock wallClock{{1797623330, 60}};
  records::RecordServices recordServices{store.Get(), {}, wallClock, "", "", nullptr, "test-session", "", {}, "", {}};
  TrimoutServices pilotServices{
      pilot, profile, instanceLock, library,
      BoardMenuServices{pilot, profile, sharedMemory, files, transport, kTrimoutDiagnostics}, clock};
  // Settle waits pass at once on the manual clock.
  test::PassingClock settleClock{clock};
  autocal::AutoBenchSetup setup{{}, settleClock, {}, &recordServices};
  std::unique_ptr<emu::BenchServer> server;
  KeptReport report;
  std::map<std::pair<int, int>, std::array<int, 3>> saved;  // by DAC and range: -10 V, 0 V, +10 V
};

// What the output of the board above reads at an offset of a point while
// the wizard holds its correction neutral, worked out from the board's
// errors; the slider's ends of each point as the adjustment page has them.
struct PointModel {
  int step, base, lowest, highest;
};
const PointModel kBipolarPoints[] = {{1, -32722, -46, 127}, {2, 0, -127, 127}, {3, 32721, -127, 46}};
const PointModel kUnipolarPoints[] = {{2, 0, 0, 254}, {3, 65444, -127, 91}};

TEST_F(TrimoutAutomatic, BothDacsAndRangesStoreTheNearestOffsetsAndPassAsLeft) {
  Open();
  KeepSavedOffsets();
  ASSERT_EQ(Run(), AutoOutcome::Passed) << report.AllLines();
  EXPECT_EQ(report.finished, 1);
  ASSERT_FALSE(report.progress.empty());
  // Per DAC: bipolar 3 as found, 3 points, the save, 5 as left; unipolar
  // 2, 2, 1, 3.
  EXPECT_EQ(report.progress.back(), std::make_pair(2 * (12 + 8), 2 * (12 + 8)));
  // The board's outputs are linear: the as-found reading and the slope
  // reach each point's nearest offset within three readings.
  int points = 0;
  for (const std::string& line : report.lines) {
    const auto at = line.rfind(" readings)");
    if (at == std::string::npos) continue;
    ++points;
    EXPECT_LE(std::stoi(line.substr(line.rfind('(', at) + 1)), 3) << line;
  }
  EXPECT_EQ(points, 2 * (3 + 2));

  const emu::BoardDescription board = BoardWithErrors();
  Words expected = StoredBefore();
  for (int dac : {0, 1}) {
    for (int unipolar : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "DAC " << dac << (unipolar ? " unipolar" : " bipolar"));
      ASSERT_TRUE(saved.contains({dac, unipolar}));
      const std::array<int, 3> found = saved[{dac, unipolar}];
      // Each offset reads as near its target as the best one within the
      // slider does, to the meter's last digit.
      const double code = VoltsPerBitOf(unipolar);
      const auto volts = [&](int base, int offset) {
        return code * ((base + offset) * (1 + board.dacGainError[dac][unipolar]) +
                       board.dacOffsetCodes[dac][unipolar]);
      };
      for (const PointModel& p : unipolar ? std::span<const PointModel>(kUnipolarPoints)
                                          : std::span<const PointModel>(kBipolarPoints)) {
        const double target = static_cast<float>(p.base) * VoltsPerBitOf(unipolar);
        double best = INFINITY;
        for (int o = p.lowest; o <= p.highest; ++o) best = std::min(best, std::abs(volts(p.base, o) - target));
        const int offset = found[static_cast<std::size_t>(p.step - 1)];
        EXPECT_LE(std::abs(volts(p.base, offset) - target), best + board.meterResolutionVolts)
            << "step " << p.step << " offset " << offset;
      }
      expected = WithDacTable(expected, dac, unipolar, ExpectedEntries(found[0], found[1], found[2], unipolar));
    }
  }
  EXPECT_EQ(emulator->Eeprom(kBoard), expected);
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(expected));
  EXPECT_EQ(dlg->wizardStep, 0);

  // Each save made a record, as found and as left, every as-left point passed.
  const std::vector<records::CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 4u);
  for (const records::CalibrationRecord& r : runs) {
    ASSERT_EQ(r.ranges.size(), 1u);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.ranges[0].asFound.size(), r.ranges[0].unipolar ? 2u : 3u);
    EXPECT_EQ(r.ranges[0].asLeft.size(), r.ranges[0].unipolar ? 3u : 5u);
    for (const records::PointResult& p : r.ranges[0].asLeft)
      EXPECT_TRUE(p.pass) << r.ranges[0].channel << " " << p.label << " " << p.errorCodes;
    EXPECT_TRUE(records::Passed(r));
  }
  // Every save was backed up first into a new file of its own.
  std::vector<std::string> cals;
  for (const auto& entry : std::filesystem::directory_iterator(setup.backupFolder))
    cals.push_back(entry.path().filename().string());
  EXPECT_EQ(cals.size(), 4u);
  // Each names the DAC whose table it holds: two of each.
  for (const char* dac : {"dac0", "dac1"})
    EXPECT_EQ(std::count_if(cals.begin(), cals.end(),
                            [&](const std::string& name) {
                              return testing::Value(name, testing::MatchesRegex(std::string("board0-outputs-") + dac +
                                                                                "-[0-9]{8}-[0-9]{6}(-[0-9])?\\.cal"));
                            }),
              2)
        << dac;
}

// A meter whose readings scatter, averaged eight at a time: the checked
// points' budget holds the standard error of their eight readings.
TEST_F(TrimoutAutomatic, TheSpreadOfTheMetersAveragedReadingsIsInEachPointsBudget) {
  emu::BoardDescription board = BoardWithErrors();
  board.meterNoiseVolts = 50e-6;
  Open({}, board);
  setup.settings.meter.readings = 8;
  AutoPlan plan;
  plan.dacs = {0};
  plan.ranges = {0};
  ASSERT_EQ(Run(plan), AutoOutcome::Passed) << report.AllLines();
  const std::vector<records::CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<records::Contribution>& budget = runs[0].ranges[0].budget;
  const auto spread = std::find_if(budget.begin(), budget.end(),
                                   [](const records::Contribution& c) { return c.source == "Spread of readings"; });
  ASSERT_NE(spread, budget.end());
  EXPECT_EQ(spread->distribution, "s/sqrt(n), n=8");
  // Eight readings of 50 uV noise: s/sqrt(8) about 18 uV, the budget's
  // largest of eight points well inside 50 uV.
  EXPECT_GT(spread->standardVolts, 0.0);
  EXPECT_LT(spread->standardVolts, 50e-6);
}

// ------------------------------------------------------------- failures

struct BenchFailure {
  const char* name;
  long stopAfter;
  long garbageAfter;
  const char* said;  // in the run's summary
};

void PrintTo(const BenchFailure& c, std::ostream* os) { *os << c.name; }

class TrimoutBenchFailure : public TrimoutAutomatic, public testing::WithParamInterface<BenchFailure> {};

// The meter's commands: 3 to connect, 2 to route, one per reading. The
// failure comes in the as-found check, in the search at a point, in the
// as-left check after the first save, and in the second calibration.
TEST_P(TrimoutBenchFailure, EndsWithABenchErrorAndTheStoredConstantsInForce) {
  const BenchFailure& c = GetParam();
  emu::ServeOptions options;
  options.stopAfter = c.stopAfter;
  options.garbageAfter = c.garbageAfter;
  Open(options);
  EXPECT_EQ(Run(), AutoOutcome::BenchError) << report.AllLines();
  EXPECT_EQ(report.finished, 1);
  EXPECT_THAT(report.summary, HasSubstr(c.said));
  ExpectRamAsStored();
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_EQ(toolkit.WindowFor(IDD_OUTPUT_CHECK), kNoWindow);
}

INSTANTIATE_TEST_SUITE_P(
    Meter, TrimoutBenchFailure,
    testing::Values(BenchFailure{"SilentInTheAsFoundCheck", 6, -1, "meter at TCPIP::127.0.0.1::"},
                    BenchFailure{"SilentInTheSearch", 12, -1, "meter at TCPIP::127.0.0.1::"},
                    BenchFailure{"SilentInTheAsLeftCheck", 27, -1, "meter at TCPIP::127.0.0.1::"},
                    BenchFailure{"SilentInTheSecondCalibration", 40, -1, "meter at TCPIP::127.0.0.1::"},
                    BenchFailure{"GarbageReading", -1, 14, "command \"READ?\""}),
    [](const testing::TestParamInfo<BenchFailure>& info) { return std::string(info.param.name); });

TEST_F(TrimoutAutomatic, AMeterNotRoutedToTheDacIsToldAndTheDacLeftAsStored) {
  // The meter is wired to DAC 0 and no route command moves it.
  setup.settings.meter.routeDac[1].clear();
  Open();
  AutoPlan plan;
  plan.ranges = {0};
  EXPECT_EQ(Run(plan), AutoOutcome::BenchError) << report.AllLines();
  EXPECT_THAT(report.summary, HasSubstr("does not follow DAC 1"));
  EXPECT_THAT(report.summary, HasSubstr("RouteDac1"));
  // DAC 0 was calibrated and saved; DAC 1's words are as they were.
  const Words eeprom = emulator->Eeprom(kBoard);
  const Words before = StoredBefore();
  EXPECT_FALSE(std::equal(eeprom.begin(), eeprom.begin() + 128, before.begin()));
  EXPECT_TRUE(std::equal(eeprom.begin() + 256, eeprom.begin() + 512, before.begin() + 256));
  ExpectRamAsStored();
}

TEST_F(TrimoutAutomatic, AnOutputOutOfTheSlidersReachFailsThePointAndPutsTheBoardBack) {
  // -10 V needs 80 codes down; the slider goes 46.
  Open({}, DacBoard(7303, {{{80, 0}, {0, 0}}}));
  EXPECT_EQ(Run(), AutoOutcome::PointFailed) << report.AllLines();
  EXPECT_THAT(report.summary, HasSubstr("DAC 0, Bipolar at -10.000000 volts: out of the slider's reach"));
  EXPECT_THAT(report.summary, HasSubstr("offset -46"));
  EXPECT_EQ(emulator->Eeprom(kBoard), StoredBefore());
  ExpectRamAsStored();
  EXPECT_EQ(dlg->restorePending, 0);
}

TEST_F(TrimoutAutomatic, StopInTheMiddleOfAPointPutsTheBoardBack) {
  Open();
  const auto outcome = Run({}, [this](autocal::AutoRun& run) {
    // The as-found points are in; the first point is being searched.
    report.onProgress = [&run](int done) {
      if (done == 4) run.Stop();
    };
  });
  EXPECT_EQ(outcome, AutoOutcome::BenchError);
  EXPECT_EQ(report.summary, "Stopped by the operator");
  EXPECT_EQ(emulator->Eeprom(kBoard), StoredBefore());
  ExpectRamAsStored();
  EXPECT_EQ(dlg->wizardStep, 0);
}

TEST_F(TrimoutAutomatic, APlanTheOutputWizardCannotRunTouchesNothing) {
  Open();
  AutoPlan gains, dacs, ranges, board;
  gains.gains = {1};
  dacs.dacs = {0, 2};
  ranges.ranges = {1, -1};
  board.board = 3;
  for (const auto& [plan, said] : {std::pair{gains, "give DACs, not gains"}, std::pair{dacs, "DAC 2: The DACs are 0 and 1"},
                                   std::pair{ranges, "Range -1 is neither bipolar (0) nor unipolar (1)"},
                                   std::pair{board, "Board 3 is not in the configuration file "}}) {
    report = {};
    emulator->ClearLog();
    EXPECT_EQ(Run(plan), AutoOutcome::Usage);
    EXPECT_THAT(report.summary, HasSubstr(said));
    EXPECT_TRUE(emulator->Log().empty()) << said;
  }
}

TEST_F(TrimoutAutomatic, TheCalibrationMenuOffersTheRunOnlyWithTheHook) {
  int opened = 0;
  pilotServices.automatic = [&](CTrimoutDlg& wizard) {
    EXPECT_EQ(&wizard, dlg.get());
    ++opened;
  };
  Open();
  const auto item = toolkit.MenuItem(window, ID_CAL_AUTOMATIC);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->text, "&Automatic...");
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_AUTOMATIC));
  EXPECT_EQ(opened, 1);
}

TEST_F(TrimoutAutomatic, WithoutTheHookTheMenuHasNoRun) {
  Open();
  EXPECT_FALSE(toolkit.MenuItem(window, ID_CAL_AUTOMATIC));
}

// ---------------------------------------------------------- the window

class TrimoutAutomaticWindow : public TrimoutAutomatic {
 protected:
  TrimoutAutomaticWindow() {
    pilotServices.automatic = [this](CTrimoutDlg& wizard) { autocal::OpenTrimoutAutomatic(wizard, pilot, setup); };
  }

  // Clicks Start in the window and runs it until `until` holds, every value
  // of its bar kept in `positions`; `act` runs when the bar is set to `actAt`.
  void StartAndFollow(WindowId w, const std::function<bool()>& until, int actAt = -1,
                      std::function<void()> act = nullptr) {
    FollowBar(toolkit, w, positions, actAt, std::move(act));
    ASSERT_TRUE(toolkit.Click(w, autocal::IDC_AUTO_START));
    toolkit.PumpUntil(until);
    toolkit.OnPositionSet(nullptr);
  }
  bool RunOver(WindowId w) { return toolkit.IsEnabled(w, autocal::IDC_AUTO_START); }

  std::vector<int> positions;
};

TEST_F(TrimoutAutomaticWindow, OffersTheDacsAndTheMeterAndCalibratesTheChosenOnes) {
  Open();
  bool opened = false;
  toolkit.OnModal(autocal::IDD_AUTO_CAL, [&](FakeToolkit& tk, WindowId w) {
    opened = true;
    EXPECT_EQ(tk.Text(w, autocal::IDC_AUTO_METER), setup.settings.meterResource);
    EXPECT_FALSE(tk.IsEnabled(w, autocal::IDC_AUTO_SOURCE)) << "the output wizard needs no source";
    EXPECT_EQ(tk.Text(w, autocal::IDC_AUTO_CHOICE1), "DAC 0");
    EXPECT_EQ(tk.Text(w, autocal::IDC_AUTO_CHOICE1 + 1), "DAC 1");
    // DAC 1, unipolar only.
    tk.Click(w, autocal::IDC_AUTO_CHOICE1);
    tk.Click(w, autocal::IDC_AUTO_BIPOLAR);
    StartAndFollow(w, [&] { return RunOver(w); });
    EXPECT_THAT(tk.Text(w, autocal::IDC_AUTO_STATUS), HasSubstr("passed"));
    // 2 as found, 2 points, the save, 3 as left.
    EXPECT_EQ(tk.Range(w, autocal::IDC_AUTO_PROGRESS).second, 8);
    tk.Click(w, IDCANCEL);
  });
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_AUTOMATIC));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(StepByStepTo(positions, 8));
  const Words eeprom = emulator->Eeprom(kBoard);
  const Words before = StoredBefore();
  EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.begin() + 384, before.begin())) << "only DAC 1's unipolar half";
  EXPECT_FALSE(std::equal(eeprom.begin() + 384, eeprom.begin() + 512, before.begin() + 384));
  ExpectRamAsStored();
}

TEST_F(TrimoutAutomaticWindow, StopDuringAPointPutsTheBoardBack) {
  Open();
  toolkit.OnModal(autocal::IDD_AUTO_CAL, [&](FakeToolkit& tk, WindowId w) {
    // Stopped as the as-found points and the first point are in.
    StartAndFollow(w, [&] { return RunOver(w); }, 4, [&] {
      EXPECT_EQ(dlg->restorePending, 1);
      EXPECT_TRUE(tk.Click(w, autocal::IDC_AUTO_STOP));
    });
    EXPECT_THAT(tk.Text(w, autocal::IDC_AUTO_STATUS), HasSubstr("Stopped by the operator"));
    tk.Click(w, IDCANCEL);
  });
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_AUTOMATIC));
  EXPECT_TRUE(StepByStepTo(positions, 4));
  EXPECT_EQ(emulator->Eeprom(kBoard), StoredBefore());
  ExpectRamAsStored();
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_EQ(dlg->wizardStep, 0);
}

}  // namespace
}  // namespace kelm
