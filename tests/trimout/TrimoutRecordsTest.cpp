// Records of the output wizard on an emulated board with known DAC errors:
// the meter's readings before the first point is adjusted (as found), after
// the save (as left), a check that a spoiled stored word fails, and what
// Summary, opening a board and Report... make of the records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "common/device/CalFile.h"
#include "tests/records/TempStore.h"
#include "tests/emulator/TempFolder.h"
#include "tests/records/RecordingReportWriter.h"
#include "tests/trimout/TrimoutFixture.h"
#include "records/CRunDetailsDlg.h"
#include "records/RunDetails.h"
#include "trimout/COutputCheckDlg.h"

namespace kelm {
namespace {

using records::CalibrationRecord;
using records::PointResult;
using test::FakeToolkit;
using testing::HasSubstr;

constexpr double kOffsetCodes = 30;
constexpr double kGainError = 0.0005;
constexpr std::int64_t kNow = 1797623330;  // 2026-12-18T19:48:50Z

class TrimoutRecords : public test::TrimoutFixture {
 protected:
  // The default settings: what a technician gets without a settings file,
  // who answers Yes when asked whether to run a check.
  TrimoutRecords() {
    recordServices.operatorName = "tech";
    services.records = &recordServices;
    toolkit.AnswerQuestions([this](const std::string& text) {
      questions.push_back(text);
      if (text.rfind("Run the ", 0) == 0) return checkAnswer;
      ADD_FAILURE() << "unexpected question \"" << text << "\"";
      return IDCANCEL;
    });
  }

  // One output off by the given errors (DAC 0 bipolar by those above unless
  // told), with a neutral stored table, so that what is found is the
  // output's own error.
  void AddBoardWithErrors(int dac = 0, int unipolar = 0, double offsetCodes = kOffsetCodes,
                          double gainError = kGainError) {
    std::array<std::array<double, 2>, 2> offsets{}, gains{};
    offsets[dac][unipolar] = offsetCodes;
    gains[dac][unipolar] = gainError;
    AddBoard(0, test::DacBoard(7301, offsets, gains));
    ASSERT_TRUE(emulator->SetEeprom(0, emu::CalibrationWords{}));
    ASSERT_TRUE(emulator->SetRam(0, emu::CalibrationWords{}));
  }

  // The technician of the checks: reads the meter at each point, types the
  // reading and records it, then closes the window. Every check after the
  // first reads `laterOffVolts` off (a meter that drifted after the save).
  void AnswerChecks(double laterOffVolts = 0) {
    toolkit.OnModal(IDD_OUTPUT_CHECK, [this, laterOffVolts](FakeToolkit& tk, WindowId check) {
      headings.push_back(Text(trimout::IDC_HEADING));
      const double off = verdicts.empty() ? 0 : laterOffVolts;
      while (tk.IsEnabled(check, IDC_CHECK_RECORD)) {
        char reading[32];
        std::snprintf(reading, sizeof reading, "%.6f", Meter(0, dlg->dacNumber) + off);
        tk.SetControlText(check, IDC_CHECK_READING, reading);
        typed.push_back(std::strtod(reading, nullptr));
        ASSERT_TRUE(tk.Click(check, IDC_CHECK_RECORD));
      }
      verdicts.push_back(tk.Text(check, IDC_CHECK_VERDICT));
      tk.Click(check, IDOK);
    });
  }

  void CalibrateAndSave(int dac = 0, int unipolar = 0) {
    Choose(dac, unipolar);
    ASSERT_TRUE(Next());
    for (int step = unipolar == 1 ? 2 : 1; step <= 3; ++step) {
      AdjustMeter(0, dac, unipolar);
      ASSERT_TRUE(Next());
    }
    toolkit.ExpectBox(HasSubstr("backup existing"), IDNO);
    ASSERT_TRUE(toolkit.Click(SavePage(), trimout::IDC_SAVE));
  }

  std::vector<CalibrationRecord> Runs() {
    return store.Runs(0);
  }

  records::test::TempStore store;
  records::FixedWallClock wallClock{{kNow, 0}};
  records::RecordServices recordServices{store.Get(), {}, wallClock, "", "1.1", nullptr, "test-session", "", {}, "", {}};
  std::vector<std::string> verdicts;
  std::vector<double> typed;  // every reading typed, in order
  std::vector<std::string> questions;  // those no script answered
  int checkAnswer = IDYES;
  std::vector<std::string> headings;  // the wizard's, while each check ran
};

// An output left further off than the save found it (60 codes more against
// 46)
// fails its check saying so, and the record marks the range.
TEST_F(TrimoutRecords, ASaveThatLeavesTheOutputWorseIsSaidAndMarked) {
  AddBoardWithErrors();
  Start(0);
  AnswerChecks(60 * 20.0 / 65444);
  CalibrateAndSave();
  ASSERT_EQ(verdicts.size(), 2u);
  // 60 codes and what the table leaves, against the output's own error.
  EXPECT_THAT(verdicts[1], testing::AllOf(testing::StartsWith("Verification FAILED: worse than before the save "
                                                              "(largest error 6"),
                                          testing::EndsWith(" codes, 46 as found)")));
  const std::vector<CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].ranges[0].madeWorse);
  EXPECT_FALSE(records::Passed(runs[0]));
}

TEST_F(TrimoutRecords, AsFoundShowsTheInjectedErrorsAndAsLeftPassesEverywhere) {
  AddBoardWithErrors();
  Start(0);
  AnswerChecks();
  CalibrateAndSave();
  ASSERT_EQ(verdicts.size(), 2u);  // as found, then as left
  EXPECT_EQ(verdicts[0], "Verification FAILED");
  EXPECT_EQ(verdicts[1], "Verification PASSED");

  const std::vector<CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  const CalibrationRecord& r = runs[0];
  EXPECT_EQ(r.program, "Trimout");
  EXPECT_TRUE(r.saved);
  ASSERT_EQ(r.ranges.size(), 1u);
  EXPECT_EQ(r.ranges[0].channel, "DAC0");
  ASSERT_EQ(r.ranges[0].asFound.size(), 3u);
  for (const PointResult& p : r.ranges[0].asFound)
    EXPECT_NEAR(p.errorCodes, p.expectedCode * kGainError + kOffsetCodes, 1.0) << p.label;
  ASSERT_EQ(r.ranges[0].asLeft.size(), 5u);
  for (const PointResult& p : r.ranges[0].asLeft) EXPECT_TRUE(p.pass) << p.label << " " << p.errorCodes;
  EXPECT_TRUE(records::Passed(r));
  // The readings are kept as typed, and the errors in volts are theirs, not
  // those of the codes they round to.
  std::vector<PointResult> points = r.ranges[0].asFound;
  points.insert(points.end(), r.ranges[0].asLeft.begin(), r.ranges[0].asLeft.end());
  ASSERT_EQ(typed.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_TRUE(points[i].measuredVolts) << points[i].label;
    EXPECT_EQ(*points[i].measuredVolts, typed[i]) << points[i].label;
    EXPECT_DOUBLE_EQ(points[i].errorVolts, typed[i] - points[i].expectedVolts) << points[i].label;
  }
}

struct ManualCheckCase {
  const char* name;
  records::ManualCheck choice;  // both settings
  int answer;                   // to each question
  bool asks;
  bool runs;
};

void PrintTo(const ManualCheckCase& c, std::ostream* os) { *os << c.name; }

class TrimoutManualChecks : public TrimoutRecords,
                            public testing::WithParamInterface<ManualCheckCase> {};

// AsFoundManual and AsLeftManual: asked (Yes or No), always or never. A
// check that runs names itself in the wizard's heading, which is what it
// was once the check has gone; the record holds the points of the checks
// that ran.
TEST_P(TrimoutManualChecks, TheBenchSettingsChooseWhetherTheTypedChecksRun) {
  const ManualCheckCase& c = GetParam();
  recordServices.settings.asFoundManual = c.choice;
  recordServices.settings.asLeftManual = c.choice;
  checkAnswer = c.answer;
  AddBoardWithErrors();
  Start(0);
  AnswerChecks();
  CalibrateAndSave();
  ASSERT_EQ(dlg->wizardStep, 0);
  if (c.asks) {
    EXPECT_THAT(questions, testing::ElementsAre(HasSubstr("as-found check of DAC 0, Bipolar"),
                                                HasSubstr("as-left verification of DAC 0, Bipolar")));
  } else {
    EXPECT_THAT(questions, testing::IsEmpty());
  }
  if (c.runs) {
    EXPECT_THAT(headings, testing::ElementsAre("As-Found Check of DAC 0", "As-Left Verification of DAC 0"));
  } else {
    EXPECT_THAT(headings, testing::IsEmpty());
  }
  EXPECT_EQ(Text(trimout::IDC_HEADING), "Select Settings");
  const std::vector<CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].ranges.size(), 1u);
  EXPECT_EQ(runs[0].ranges[0].asFound.size(), c.runs ? 3u : 0u);
  EXPECT_EQ(runs[0].ranges[0].asLeft.size(), c.runs ? 5u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TrimoutManualChecks,
    testing::Values(ManualCheckCase{"AskedYes", records::ManualCheck::Ask, IDYES, true, true},
                    ManualCheckCase{"AskedNo", records::ManualCheck::Ask, IDNO, true, false},
                    ManualCheckCase{"Always", records::ManualCheck::Always, IDNO, false, true},
                    ManualCheckCase{"Never", records::ManualCheck::Never, IDYES, false, false}),
    [](const testing::TestParamInfo<ManualCheckCase>& info) { return std::string(info.param.name); });

// The as-found question comes once for each DAC and range: going to the
// other DAC and back asks no more (the stored constants are those found
// already), a save of the range or a Restore from a file asks again.
// A typed reading is one reading: each point's U holds the DAC's code width
// and the meter's resolution and the meter's accuracy where the bench
// settings state them, with no spread.
TEST_F(TrimoutRecords, EachTypedPointsUncertaintyHoldsTheCodeWidthAndTheMeter) {
  recordServices.settings.meter.bipolar = records::Accuracy{50, 0, 0};
  recordServices.settings.meter.resolutionVolts = 1e-4;
  AddBoardWithErrors();
  Start(0);
  AnswerChecks();
  CalibrateAndSave();
  const std::vector<CalibrationRecord> runs = Runs();
  ASSERT_EQ(runs.size(), 1u);
  const records::RangeResult& range = runs[0].ranges.at(0);
  const double lsb = 20.0 / 65444;
  ASSERT_EQ(range.budget.size(), 3u);
  EXPECT_EQ(range.budget[0].source, "Reference");
  EXPECT_EQ(range.budget[1].source, "Code width");
  EXPECT_EQ(range.budget[2].source, "Meter resolution");
  for (const PointResult& p : range.asLeft) {
    ASSERT_TRUE(p.measuredVolts);
    // 50 ppm of the reading at k=2, LSB/sqrt(12) and 100 uV/sqrt(12).
    const double meter = 50e-6 * std::abs(*p.measuredVolts) / 2;
    const double expanded = 2 * std::sqrt(meter * meter + lsb * lsb / 12 + 1e-8 / 12);
    EXPECT_NEAR(p.uncertaintyVolts, expanded, 1e-9) << p.label;
    EXPECT_TRUE(p.uncertaintyIncludesReference);
  }
}

TEST_F(TrimoutRecords, TheAsFoundQuestionComesOnceForEachDacAndRangeUntilItChanges) {
  checkAnswer = IDNO;
  AddBoardWithErrors();
  Start(0);
  AnswerChecks();
  const auto enter = [&](int dac, int unipolar) {
    Choose(dac, unipolar);
    ASSERT_TRUE(Next());
  };
  const auto back = [&] {
    while (dlg->wizardStep != 0) ASSERT_TRUE(Previous());
  };
  enter(0, 0);
  back();
  enter(1, 0);
  back();
  enter(0, 0);
  back();
  enter(0, 1);
  back();
  EXPECT_THAT(questions, testing::ElementsAre(HasSubstr("DAC 0, Bipolar"), HasSubstr("DAC 1, Bipolar"),
                                              HasSubstr("DAC 0, Unipolar")));
  questions.clear();
  CalibrateAndSave(0, 0);
  ASSERT_EQ(dlg->wizardStep, 0);
  EXPECT_THAT(questions, testing::ElementsAre(HasSubstr("as-left")));
  questions.clear();
  enter(0, 0);
  back();
  enter(1, 0);
  back();
  EXPECT_THAT(questions, testing::ElementsAre(HasSubstr("DAC 0, Bipolar")));
  questions.clear();
  const std::string file = store.Folder() + "/dac1.cal";
  ASSERT_TRUE(CalFileWriter(file).Write(std::vector<std::uint32_t>(kDacBlockWords, 0x00010000u)));
  toolkit.ExpectFileDialog(file);
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_RESTORE_CAL));
  enter(0, 1);
  EXPECT_THAT(questions, testing::ElementsAre(HasSubstr("DAC 0, Unipolar")));
  EXPECT_TRUE(headings.empty());
}

// Outputs off both ways, up to 0.1 % of gain error and within the slider's
// reach. The table the save computes leaves an output up to 2 codes off
// anywhere between its end points (truncated 8-bit entries, one to 256
// codes, the bipolar slopes one code steeper): the default tolerance must
// pass every as-left point, and no code between them may be worse.
struct OutputErrorCase {
  int dac;
  int unipolar;
  double offsetCodes;
  double gainError;
};

void PrintTo(const OutputErrorCase& c, std::ostream* os) {
  *os << "DAC " << c.dac << (c.unipolar ? " unipolar" : " bipolar") << " offset " << c.offsetCodes
      << " gain error " << c.gainError;
}

class TrimoutRecordsTolerance : public TrimoutRecords,
                                public testing::WithParamInterface<OutputErrorCase> {};

TEST_P(TrimoutRecordsTolerance, EveryAsLeftPointPassesAtTheDefaultTolerance) {
  const OutputErrorCase& c = GetParam();
  AddBoardWithErrors(c.dac, c.unipolar, c.offsetCodes, c.gainError);
  Start(0);
  AnswerChecks();
  CalibrateAndSave(c.dac, c.unipolar);
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[1], "Verification PASSED");
  const CalibrationRecord r = Runs().back();
  for (const PointResult& p : r.ranges[0].asLeft) {
    EXPECT_EQ(p.toleranceCodes, 2);
    EXPECT_TRUE(p.pass) << p.label << " " << p.errorCodes;
  }
  const int first = c.unipolar == 1 ? 0 : -32722;
  const int last = c.unipolar == 1 ? 65444 : 32721;
  for (int code = first; code <= last; code += 61)
    ASSERT_LE(std::abs(CodesOff(0, c.dac, c.unipolar, code)), 2) << "code " << code;
}

INSTANTIATE_TEST_SUITE_P(Outputs, TrimoutRecordsTolerance,
                         testing::Values(OutputErrorCase{0, 0, kOffsetCodes, kGainError},
                                         OutputErrorCase{1, 0, -30, 0.001},
                                         OutputErrorCase{0, 0, 60, 0.001},
                                         OutputErrorCase{1, 0, -7, -0.0008},
                                         OutputErrorCase{0, 1, -60, 0.001},
                                         OutputErrorCase{1, 1, -9, -0.0005}));

TEST_F(TrimoutRecords, ASpoiledStoredWordFailsTheCheckWhereItActs) {
  AddBoardWithErrors();
  Start(0);
  AnswerChecks();
  CalibrateAndSave();
  // Entry 127 of DAC 0's bipolar table (bits 16..23 of word 63) corrects
  // the codes from 32512 up: the positive point only. It is made 5 codes
  // off, in EEPROM and in the working copy.
  const auto spoil = [](std::uint32_t word) {
    return (word & 0xFF00FFFFu) | ((((word >> 16) + 5) & 0xFF) << 16);
  };
  ASSERT_TRUE(emulator->SetEepromWord(0, 63, spoil(emulator->Eeprom(0)[63])));
  ASSERT_TRUE(emulator->SetRamWord(0, 63, spoil(emulator->Ram(0)[63])));

  verdicts.clear();
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_VERIFY));
  ASSERT_EQ(verdicts, std::vector<std::string>{"Verification FAILED"});
  const CalibrationRecord r = Runs().back();
  EXPECT_EQ(r.kind, records::RecordKind::Verification);
  for (const PointResult& p : r.ranges[0].asLeft)
    EXPECT_EQ(p.pass, p.label != "positive") << p.label << " " << p.errorCodes;
}

TEST_F(TrimoutRecords, AReadingThatIsNotANumberIsAskedForAgain) {
  AddBoardWithErrors();
  Start(0);
  toolkit.OnModal(IDD_OUTPUT_CHECK, [this](FakeToolkit& tk, WindowId check) {
    for (const char* typed : {"", "abc", "1.2.3", "nan"}) {
      tk.SetControlText(check, IDC_CHECK_READING, typed);
      toolkit.ExpectBox(HasSubstr("Type the meter's reading"), IDOK);
      ASSERT_TRUE(tk.Click(check, IDC_CHECK_RECORD));
    }
    tk.SetControlText(check, IDC_CHECK_READING, "-9.99 V");
    ASSERT_TRUE(tk.Click(check, IDC_CHECK_RECORD));
    EXPECT_THAT(tk.Text(check, IDC_CHECK_PROMPT), HasSubstr("Point 2 of 3"));
    tk.Click(check, IDOK);  // given up: nothing found is kept
  });
  Choose(0, 0);
  ASSERT_TRUE(Next());
  EXPECT_EQ(dlg->wizardStep, 1);  // the calibration goes on without as-found figures
  EXPECT_NE(AdjustPage(), kNoWindow);
}

TEST_F(TrimoutRecords, SummaryDueDateAndReportComeFromTheOutputsRecords) {
  records::test::RecordingReportWriter writer;
  recordServices.reportWriter = &writer;
  AddBoardWithErrors();
  Start(0);
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_REPORT));
  EXPECT_EQ(toolkit.Boxes().back().text, "No calibration record of board 0 yet");
  AnswerChecks();
  CalibrateAndSave();

  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_SUMMARY));
  EXPECT_THAT(toolkit.Boxes().back().text,
              HasSubstr("Last Calibration = 2026-12-18\nCalibration Due = 2027-12-18"));
  toolkit.ExpectFileDialog("/reports/board0.pdf");
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_REPORT));
  ASSERT_EQ(writer.written.size(), 1u);
  EXPECT_EQ(writer.written[0], Runs().back());
  EXPECT_EQ(writer.written[0].ranges[0].channel, "DAC0");
  EXPECT_EQ(writer.paths[0], "/reports/board0.pdf /reports/board0.html");

  // A year and a day later opening the board again says it is past due,
  // once in the program's run.
  wallClock.Set({kNow + 366 * 86400, 0});
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_RELOAD));
  toolkit.PumpMessages();
  EXPECT_EQ(toolkit.Boxes().back().text,
            "Board 0 is past its calibration due date (2027-12-18).\nLast calibration: 2026-12-18");
  const std::size_t boxes = toolkit.BoxCount();
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_RELOAD));
  toolkit.PumpMessages();
  EXPECT_EQ(toolkit.BoxCount(), boxes);
}

// In the window the run's details are asked before the first record (the
// save, after the as-found check), not at its as-left check, and before an
// automatic run when they were not asked yet; Details... shows them again.
TEST_F(TrimoutRecords, TheWindowAsksTheRunsDetailsOnceBeforeTheFirstRecord) {
  MemoryIniReader files;
  files.SetFile("/cfg/bench.ini", "[Assets]\nBoard0=LAB-0\n");
  recordServices.settings.assets[0] = "LAB-0";  // as loaded from the file
  records::RunDetails details(files, "/cfg/bench.ini");
  details.Serve(recordServices);
  std::vector<std::string> order;
  services.automatic = [&order](CTrimoutDlg&) { order.push_back("run"); };
  toolkit.OnModal(records::IDD_RUN_DETAILS, [&order](FakeToolkit& tk, WindowId w) {
    order.push_back("details, asset " + tk.Text(w, records::IDC_DETAILS_ASSET));
    tk.SetControlText(w, records::IDC_DETAILS_OPERATOR, "  Bea ");
    tk.Click(w, IDOK);
  });
  AddBoardWithErrors();
  Start(0);
  AnswerChecks();
  CalibrateAndSave();
  EXPECT_EQ(order, std::vector<std::string>{"details, asset LAB-0"});
  ASSERT_EQ(verdicts.size(), 2u) << "as found, then as left";
  const std::vector<CalibrationRecord> runs = Runs();
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().operatorName, "Bea");
  EXPECT_EQ(runs.back().assetId, "LAB-0");
  EXPECT_EQ(files.Text("/cfg/bench.ini"), "[Assets]\nBoard0=LAB-0\n\n[Details]\nOperator=Bea\n");

  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_AUTOMATIC));
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_CAL_DETAILS));
  EXPECT_EQ(order, (std::vector<std::string>{"details, asset LAB-0", "run", "details, asset LAB-0"}));
}

}  // namespace
}  // namespace kelm
