// Whole automatic input calibrations against the bench served on loopback:
// what the board stores, what is left, the records and the backup, and how
// a run that cannot go on leaves the board and the source.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include "common/device/DriverRequests.h"
#include "tests/autocal/AutoFixture.h"
#include "tests/trimin/RequestLog.h"

namespace kelm {
namespace {

using autocal::AutoOutcome;
using testing::AllOf;
using testing::HasSubstr;
using namespace test;

class TriminAutomatic : public AutoFixture {
 protected:
  // The points of each range and gain as they were when that one was saved.
  void KeepSavedPoints() {
    report.onSay = [this](const std::string& line) {
      if (line.ends_with(": saved"))
        saved[{dlg->acq.unipolar, dlg->acq.gain}] = {dlg->errorNegative, dlg->codeNegative,
                                                     dlg->errorZero, dlg->errorPositive,
                                                     dlg->codePositive};
    };
  }

  std::map<std::pair<int, int>, Points> saved;
};

TEST_F(TriminAutomatic, BothRangesAndEveryGainStoreWhatTheirPointsGive) {
  Open();
  KeepSavedPoints();
  EXPECT_EQ(Run(), AutoOutcome::Passed) << report.AllLines();
  EXPECT_EQ(report.finished, 1);
  ASSERT_FALSE(report.progress.empty());
  EXPECT_EQ(report.progress.back().first, report.progress.back().second);
  // Per range: 3 or 2 points, the save, 5 or 3 as-left points; four gains.
  EXPECT_EQ(report.progress.back().second, 4 * (3 + 1 + 5) + 4 * (2 + 1 + 3));

  Words expected = StoredBefore();
  for (int range : {0, 1}) {
    for (int gain : {1, 2, 4, 8}) {
      ASSERT_TRUE(saved.contains({range, gain})) << "range " << range << " gain " << gain;
      const Points& p = saved[{range, gain}];
      if (gain == 1) {
        expected = WithTable(expected, TableEntries(p, true, range), true, range);
        expected[kOffsetWord + 4 * range] = 0;
      } else {
        expected[kOffsetWord + 4 * range + GainIndexOf(gain)] =
            static_cast<std::uint32_t>(GainOffset(p, range));
      }
    }
  }
  EXPECT_EQ(emulator->Eeprom(kBoard), expected);
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(expected));

  // Each save made a record whose as-left points all passed.
  const std::vector<records::CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 8u);
  for (const records::CalibrationRecord& r : runs) {
    ASSERT_EQ(r.ranges.size(), 1u);
    EXPECT_TRUE(r.saved);
    EXPECT_EQ(r.ranges[0].asLeft.size(), r.ranges[0].unipolar ? 3u : 5u);
    for (const records::PointResult& p : r.ranges[0].asLeft) EXPECT_TRUE(p.pass) << p.label;
  }
  // One backup, before the first save, of the constants as they were; no
  // other question was asked.
  std::vector<std::string> cals;
  for (const auto& entry : std::filesystem::directory_iterator(setup.backupFolder))
    cals.push_back(entry.path().filename().string());
  ASSERT_EQ(cals.size(), 1u);
  EXPECT_THAT(cals[0], testing::MatchesRegex("board0-inputs-[0-9]{8}-[0-9]{6}\\.cal"));
  EXPECT_EQ(runs.front().backupFile, setup.backupFolder + "/" + cals[0]);
  EXPECT_EQ(SourceOutput(), "0");
  EXPECT_EQ(emulator->SourceVolts(kBoard), 0.0);
}

TEST_F(TriminAutomatic, PlanOfOneRangeAndGainRunsOnlyThat) {
  Open();
  autocal::AutoPlan plan;
  plan.ranges = {1};
  plan.gains = {1};
  EXPECT_EQ(Run(plan), AutoOutcome::Passed) << report.AllLines();
  const std::vector<records::CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].ranges[0].unipolar, 1);
  EXPECT_EQ(runs[0].ranges[0].gain, 1);
  // The bipolar table is untouched.
  EXPECT_EQ(emulator->Eeprom(kBoard)[0], StoredBefore()[0]);
}

TEST_F(TriminAutomatic, PlansTheBoardCannotRunAreRefusedBeforeAnythingIsTouched) {
  struct Case {
    std::vector<int> ranges, gains;
    int board;
    const char* says;
  };
  const Case cases[] = {
      {{0}, {3}, -1, "Gain 3 is not a gain of this board (1, 2, 4, 8)"},
      {{2}, {}, -1, "Range 2"},
      {{0}, {2, 4}, -1, "need gain 1 first"},
      {{}, {}, 3, "Board 3 is not in the configuration file "},
  };
  Open();
  emulator->ClearLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    report = {};
    autocal::AutoPlan plan;
    plan.ranges = c.ranges;
    plan.gains = c.gains;
    plan.board = c.board;
    EXPECT_EQ(Run(plan), AutoOutcome::Usage);
    EXPECT_THAT(report.summary, HasSubstr(c.says));
    EXPECT_EQ(report.finished, 1);
  }
  EXPECT_THAT(Summary(emulator->Log()), testing::IsEmpty());
}

// The source falls silent after so many commands: in the first point; in the
// as-left check of the first save; in a point of gain 2, after that save.
struct Silence {
  long after;
  const char* lastSaid;  // what the run had got to
  const char* notSaid;
};

void PrintTo(const Silence& s, std::ostream* os) { *os << s.after << " commands"; }

class SilentSource : public TriminAutomatic, public testing::WithParamInterface<Silence> {};

TEST_P(SilentSource, EndsAsABenchErrorWithRamAsStored) {
  emu::ServeOptions options;
  options.stopAfter = GetParam().after;
  Open(options);
  EXPECT_EQ(Run(), AutoOutcome::BenchError);
  EXPECT_EQ(report.finished, 1);
  EXPECT_THAT(report.AllLines(),
              AllOf(HasSubstr(GetParam().lastSaid), testing::Not(HasSubstr(GetParam().notSaid))));
  EXPECT_THAT(report.summary,
              AllOf(HasSubstr("source at " + SourceResource()), HasSubstr("command")));
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(emulator->Eeprom(kBoard)));
  EXPECT_EQ(dlg->restorePending, 0);
  // The output could not be turned off: the run says so.
  EXPECT_THAT(report.AllLines(), HasSubstr("output may still be on"));
}

// Commands: *IDN?, then each point a setting and its SYST:ERR?, the first
// one's OUTP ON with its own.
INSTANTIATE_TEST_SUITE_P(Commands, SilentSource,
                         testing::Values(Silence{3, "Bipolar, gain 1", "negative point"},
                                         Silence{13, "As-left check", "as left Verification"},
                                         Silence{21, "Bipolar, gain 2: negative point",
                                                 "Bipolar, gain 2: zero point"}));

// A source past its own due date refuses the run before anything is touched
// unless the plan allows it; allowed, the run goes on and its records keep
// the date it was due. The meter's date plays no part where none is used.
TEST_F(TriminAutomatic, AnOverdueSourceRefusesTheRunUnlessAllowed) {
  recordServices.settings.sourceDue = "2026-12-17";  // the day before the wall clock's
  recordServices.settings.meterDue = "2020-01-01";
  Open();
  emulator->ClearLog();
  EXPECT_EQ(Run(), AutoOutcome::Usage);
  EXPECT_THAT(report.summary, HasSubstr("The source is past its own calibration due date (2026-12-17, "
                                        "CalibrationDue= in [Source] of the bench settings)"));
  EXPECT_THAT(report.summary, HasSubstr("--allow-overdue-reference"));
  EXPECT_THAT(Summary(emulator->Log()), testing::IsEmpty());
  EXPECT_TRUE(Runs().empty());

  report = {};
  autocal::AutoPlan plan;
  plan.ranges = {0};
  plan.gains = {1};
  plan.allowOverdueReference = true;
  EXPECT_EQ(Run(plan), AutoOutcome::Passed) << report.summary;
  const std::vector<records::CalibrationRecord> runs = Runs();
  ASSERT_FALSE(runs.empty());
  ASSERT_EQ(runs.back().instruments.size(), 1u);
  EXPECT_EQ(runs.back().instruments[0].role, "Source");
  EXPECT_EQ(runs.back().instruments[0].calibrationDue, "2026-12-17");
}

TEST_F(TriminAutomatic, GarbageFromTheSourceNamesItAndTheCommand) {
  emu::ServeOptions options;
  options.garbageAfter = 6;
  Open(options);
  EXPECT_EQ(Run(), AutoOutcome::BenchError);
  EXPECT_THAT(report.summary,
              AllOf(HasSubstr("source at " + SourceResource() + ", command \"SOUR:VOLT"),
                    HasSubstr("garbage")));
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(StoredBefore()));
  EXPECT_EQ(emulator->Eeprom(kBoard), StoredBefore());
  // The source still takes its commands: the output went off.
  EXPECT_EQ(emulator->SourceVolts(kBoard), 0.0);
}

TEST_F(TriminAutomatic, StopMidRunPutsTheBoardBackAndTurnsTheSourceOff) {
  Open();
  // Stopped while a point of the bipolar range at gain 2 is under way, after
  // the gain-1 save: the point's cleared constants go back.
  EXPECT_EQ(Run({}, [this](autocal::AutoRun& run) {
              report.onSay = [this, &run](const std::string& line) {
                if (line.find("Bipolar, gain 2: negative point") != std::string::npos) run.Stop();
              };
            }),
            AutoOutcome::BenchError);
  EXPECT_THAT(report.summary, HasSubstr("Stopped"));
  ExpectBackAfterTheFirstSave();
}

// A settle wait of an hour ends as soon as the run is stopped (its Stop
// button and a signal both send the run's window IDCANCEL): the run does
// not wait the hour out, and the board and the source are put back.
TEST_F(TriminAutomatic, AStopEndsASettleWaitAtOnce) {
  Open();
  // On the manual clock itself: the wait blocks until something ends it.
  autocal::AutoBenchSetup hour{setup.settings, clock, setup.backupFolder};
  hour.settings.meter.settleMs = 3600 * 1000;
  autocal::AutoRun run(pilot, hour, {}, "Trimin", report);
  autocal::TriminSequence sequence(*dlg, run);
  run.Start(sequence);
  std::thread stopper([&] {
    EXPECT_TRUE(clock.AwaitBlockedWaiter()) << "the settle wait never began";
    toolkit.PostMessage(run.Window(), WM_COMMAND, IDCANCEL, 0);
  });
  const AutoOutcome outcome = run.RunToEnd();
  stopper.join();
  EXPECT_EQ(outcome, AutoOutcome::BenchError) << report.AllLines();
  EXPECT_EQ(report.summary, "Stopped by the operator");
  EXPECT_LT(clock.Now(), std::chrono::hours(1));
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(StoredBefore()));
  EXPECT_EQ(SourceOutput(), "0");
}

// The source's connection breaks while its output is on at -10 V (the
// bench closes it on the next point's voltage): the run ends with the board
// put back and connects once more to switch the output off, saying whether
// that worked.
TEST_F(TriminAutomatic, ASourceWhoseConnectionBrokeIsSwitchedOffOverANewOne) {
  const struct {
    long stopAfter;  // the bench answers nothing after this many commands
    const char* said;
    double volts;    // the source's output at the end
  } cases[] = {{-1, "connected again, its output is off", 0.0},
               {6, "connecting again to switch it off failed too", -10.0}};
  for (const auto& c : cases) {
    emu::ServeOptions options;
    // The identity, the first point's voltage and output on, each with its
    // error query.
    options.dropAfter = 5;
    options.stopAfter = c.stopAfter;
    Open(options);
    EXPECT_EQ(Run(), AutoOutcome::BenchError) << report.AllLines();
    // Closed or reset, as the socket tells it first.
    EXPECT_THAT(report.AllLines(), HasSubstr("command \"SOUR:VOLT 0.000000\": SYST:ERR?: "));
    EXPECT_THAT(report.AllLines(), HasSubstr(c.said));
    EXPECT_NEAR(emulator->SourceVolts(kBoard), c.volts, 1e-3) << report.AllLines();
    EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(StoredBefore()));
    dlg.reset();
    server.reset();
    report = {};
  }
}

TEST_F(TriminAutomatic, AFailedPointPutsTheBoardBack) {
  // Every point reads 3000 codes off: beyond any limit.
  emu::BoardDescription d = WithErrors(k7303V);
  d.adcOffsetCodes[0][0] = 3000;
  Open({}, d);

  EXPECT_EQ(Run(), AutoOutcome::PointFailed);
  EXPECT_THAT(report.AllLines(), HasSubstr("Trimin: Voltage out of range"));
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(StoredBefore()));
  EXPECT_EQ(emulator->Eeprom(kBoard), StoredBefore());
  EXPECT_EQ(SourceOutput(), "0");
}

// A gain whose amplifier reads 32 codes high at full scale: one offset per
// gain cannot correct it, so its as-left check fails after its save. The
// run goes on, ends as an as-left failure and says that the board keeps the
// new constants, also when a later point then fails before its save.
struct AsLeftFailure {
  std::vector<int> gains;
  double gain4Offset;
  const char* then;  // the later failure, if any
};

void PrintTo(const AsLeftFailure& c, std::ostream* os) { *os << c.gains.size() << " gains"; }

class FailingAsLeft : public TriminAutomatic, public testing::WithParamInterface<AsLeftFailure> {};

TEST_P(FailingAsLeft, EndsAsSuchWithTheSavedConstantsKept) {
  const AsLeftFailure& c = GetParam();
  emu::BoardDescription d = WithErrors(k7303V);
  d.adcAmplifierError[0][1] = 0.001;
  d.adcOffsetCodes[0][2] = c.gain4Offset;
  Open({}, d);
  KeepSavedPoints();
  autocal::AutoPlan plan;
  plan.ranges = {0};
  plan.gains = c.gains;
  EXPECT_EQ(Run(plan), AutoOutcome::AsLeftFailed) << report.AllLines();
  EXPECT_THAT(report.summary, AllOf(HasSubstr("the board holds the new constants"),
                                    HasSubstr("Bipolar, gain 2: as left Verification FAILED")));
  if (c.then) {
    EXPECT_THAT(report.summary, HasSubstr(c.then));
  }
  // The gain-2 offset is in the board, stored and working.
  const Words eeprom = emulator->Eeprom(kBoard);
  ASSERT_TRUE(saved.contains({0, 2}));
  EXPECT_EQ(eeprom[kOffsetWord + 1], static_cast<std::uint32_t>(GainOffset(saved[{0, 2}], 0)));
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(eeprom));
  EXPECT_EQ(SourceOutput(), "0");
  const std::vector<records::CalibrationRecord> runs = Runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_FALSE(records::Passed(runs.back()));
}

// A source stated at 1000 ppm of reading and of range gives every point a U
// of 30 codes or more, far
// beyond the 2 codes of tolerance: guarded acceptance can pass no as-left
// point, nor fail one within it. The range is saved, so the run ends as a
// save that left points unproven, not as one where every point passed.
TEST_F(TriminAutomatic, ConditionalAsLeftPointsUnderTheGuardedRuleAreNoPass) {
  recordServices.settings.source.bipolar = records::Accuracy{1000, 1000, 0};
  recordServices.settings.rule = records::DecisionRule::Guarded;
  Open();
  autocal::AutoPlan plan;
  plan.ranges = {0};
  plan.gains = {1};
  EXPECT_EQ(Run(plan), AutoOutcome::AsLeftFailed) << report.AllLines();
  EXPECT_THAT(report.summary, AllOf(HasSubstr("Saved, but an as-left point did not pass"),
                                    HasSubstr("Verification CONDITIONAL: 5 points")));
  EXPECT_THAT(report.AllLines(), HasSubstr(": as left zero +0.000000 0 0 +0 CONDITIONAL"));
  int conditional = 0;
  for (const autocal::AutoPoint& p : report.points)
    if (p.check == "as-left") {
      EXPECT_TRUE(p.conditional) << p.label;
      EXPECT_FALSE(p.pass) << p.label;
      ++conditional;
    }
  EXPECT_EQ(conditional, 5);
  const std::vector<records::CalibrationRecord> runs = Runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_FALSE(records::Passed(runs.back()));
  EXPECT_EQ(runs.back().rule, records::DecisionRule::Guarded);
  EXPECT_TRUE(runs.back().ranges.at(0).asLeft.at(0).conditional);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FailingAsLeft,
    testing::Values(AsLeftFailure{{1, 2}, 0, nullptr},
                    AsLeftFailure{{1, 2, 4}, 3000, "; then Trimin: Voltage out of range"}));

TEST_F(TriminAutomatic, ABoardErrorPutsTheBoardBack) {
  Open();
  // The first point cannot read the stored constants it would clear.
  ASSERT_TRUE(emulator->FailRequest(kBoard, IOCTL_READ_ADC_TABLE, emu::FaultMode::Once));
  EXPECT_EQ(Run(), AutoOutcome::BenchError);
  EXPECT_EQ(report.summary, "Trimin: ADC EEPROM Calibration Read Failed");
  EXPECT_EQ(emulator->Eeprom(kBoard), StoredBefore());
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(StoredBefore()));
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_EQ(SourceOutput(), "0");
}

TEST_F(TriminAutomatic, ABackupThatCannotBeMadeEndsTheRunWithNothingSaved) {
  // The backup folder would have to be made inside a plain file.
  const std::string file = backups.Path() + "/plain";
  std::ofstream(file) << "not a folder";
  setup.backupFolder = file + "/cal";
  Open();
  EXPECT_EQ(Run(), AutoOutcome::BenchError);
  EXPECT_THAT(report.summary, HasSubstr("cannot make the backup folder " + setup.backupFolder));
  EXPECT_EQ(emulator->Eeprom(kBoard), StoredBefore());
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(StoredBefore()));
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_EQ(SourceOutput(), "0");
}

}  // namespace
}  // namespace kelm
