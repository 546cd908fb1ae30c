// Records of the input wizard on emulated boards with known errors: what is
// found before an adjustment, what is left after it, what a spoiled stored
// constant does to a later check, and what Summary and opening a board say
// of the due date.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include <cstdlib>

#include "tests/records/TempStore.h"
#include "tests/emulator/TempFolder.h"
#include "tests/records/RecordingReportWriter.h"
#include "tests/trimin/TriminFixture.h"
#include "records/CRunDetailsDlg.h"
#include "records/RunDetails.h"
#include "trimin/CVerifyDlg.h"

namespace kelm {
namespace {

using records::CalibrationRecord;
using test::FakeToolkit;
using records::PointResult;
using testing::HasSubstr;

constexpr std::int64_t kNow = 1797623330;  // 2026-12-18T19:48:50Z

class TriminRecords : public test::TriminFixture {
 protected:
  TriminRecords() {
    recordServices.operatorName = "tech";
    recordServices.version = "1.1";
    recordServices.settings.instruments = {records::InstrumentOfSetting("Source: bench source")};
    services.records = &recordServices;
    // The technician answers the question whether to run the check.
    toolkit.AnswerQuestions([this](const std::string& text) {
      questions.push_back(text);
      if (text.rfind("Run the ", 0) == 0) return checkAnswer;
      ADD_FAILURE() << "unexpected question \"" << text << "\"";
      return IDCANCEL;
    });
  }

  // A board with the given errors in the bipolar range at gain 1, a little
  // noise, and neutral stored constants in EEPROM and RAM, so that what is
  // found is the board's own error.
  void AddBoardWithErrors(int number, int model, double offsetCodes, double gainError) {
    emu::BoardDescription d = test::IdealBoard(model);
    d.adcOffsetCodes[0][0] = offsetCodes;
    d.adcGainError[0] = gainError;
    d.adcNoiseCodes = 0.7;
    d.seed = 11;
    AddBoard(number, d);
    emu::CalibrationWords neutral{};
    ASSERT_TRUE(emulator->SetEeprom(number, neutral));
    ASSERT_TRUE(emulator->SetRam(number, neutral));
  }

  // The technician of the check: applies each voltage the prompt asks for
  // (off by `offVolts`, as a source that drifted after the save) and
  // measures it, then closes the window.
  void AnswerChecks(double offVolts = 0) {
    toolkit.OnModal(IDD_VERIFY, [this, offVolts](FakeToolkit& tk, WindowId check) {
      headings.push_back(Text(IDC_TOP_LABEL));
      while (tk.IsEnabled(check, IDC_VERIFY_MEASURE)) {
        const std::string prompt = tk.Text(check, IDC_VERIFY_PROMPT);
        const auto at = prompt.find("apply ");
        ASSERT_NE(at, std::string::npos) << prompt;
        ASSERT_TRUE(emulator->SetSourceVolts(dlg->acq.boardIndex,
                                             std::atof(prompt.c_str() + at + 6) + offVolts));
        ASSERT_TRUE(tk.Click(check, IDC_VERIFY_MEASURE));
        tk.PumpUntil([&] { return tk.IsEnabled(check, IDOK); });
      }
      verdicts.push_back(tk.Text(check, IDC_VERIFY_VERDICT));
      tk.Click(check, IDOK);
    });
  }

  // Calibrates the bipolar range at gain 1 from page 0 and saves without a
  // backup; the check after the save is answered.
  void CalibrateAndSave() {
    CalibrateAll();
    toolkit.ExpectBox(HasSubstr("backup existing"), IDNO);
    ASSERT_TRUE(Click(IDC_CALIBRATE));
    toolkit.PumpMessages();
  }

  std::vector<CalibrationRecord> Runs(int board) {
    return store.Runs(board);
  }

  bool BoxSays(const std::string& part) {
    for (const test::RecordedBox& box : toolkit.Boxes())
      if (box.text.find(part) != std::string::npos) return true;
    return false;
  }

  records::test::TempStore store;
  records::FixedWallClock wallClock{{kNow, 60}};
  records::RecordServices recordServices{store.Get(), {}, wallClock, "", "", nullptr, "test-session", "", {}, "", {}};
  std::vector<std::string> verdicts;
  std::vector<std::string> questions;  // those no script answered
  int checkAnswer = IDYES;
  std::vector<std::string> headings;  // the wizard's, while each check ran
};

// AsLeftManual: the check after a save asked (Yes or No), always or never;
// one that runs names itself in the heading, which comes back afterwards.
// (The as-found points are an extra block of each Calibrate, not typed: no
// setting touches them.)
TEST_F(TriminRecords, TheBenchSettingsChooseWhetherTheAsLeftCheckRuns) {
  struct Case {
    const char* name;
    records::ManualCheck choice;
    int answer;
    bool asks, runs;
  };
  const Case cases[] = {{"asked, Yes", records::ManualCheck::Ask, IDYES, true, true},
                        {"asked, No", records::ManualCheck::Ask, IDNO, true, false},
                        {"always", records::ManualCheck::Always, IDNO, false, true},
                        {"never", records::ManualCheck::Never, IDYES, false, false}};
  AddBoardWithErrors(0, 7301, 9, 0.003);
  Start(0);
  AnswerChecks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recordServices.settings.asLeftManual = c.choice;
    checkAnswer = c.answer;
    questions.clear();
    headings.clear();
    CalibrateAndSave();
    if (c.asks) {
      EXPECT_THAT(questions, testing::ElementsAre(
                                 HasSubstr("as-left verification of Differential, Bipolar, Gain 1")));
    } else {
      EXPECT_THAT(questions, testing::IsEmpty());
    }
    EXPECT_EQ(headings, c.runs ? std::vector<std::string>{"As-Left Verification"}
                               : std::vector<std::string>{});
    EXPECT_EQ(Text(IDC_TOP_LABEL), "Select Input Settings");
    const std::vector<CalibrationRecord> runs = Runs(0);
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(runs.back().ranges.size(), 1u);
    EXPECT_EQ(runs.back().ranges[0].asFound.size(), 3u);
    EXPECT_EQ(runs.back().ranges[0].asLeft.size(), c.runs ? 5u : 0u);
  }
}

TEST_F(TriminRecords, AsFoundShowsTheInjectedErrorsAndAsLeftPassesEverywhere) {
  struct Case {
    int model;
    double offset, gainError;
  };
  const Case cases[] = {{7301, 9, 0.003}, {7303, -40, -0.0015}, {7302, -7, 0.002}};
  for (int board = 0; board < 3; ++board)
    AddBoardWithErrors(board, cases[board].model, cases[board].offset, cases[board].gainError);
  Start(0);
  AnswerChecks();
  for (int board = 0; board < 3; ++board) {
    const Case& c = cases[board];
    SCOPED_TRACE(c.model);
    ChooseBoard(board);
    verdicts.clear();
    CalibrateAndSave();
    ASSERT_EQ(verdicts, std::vector<std::string>{"Verification PASSED"});

    const std::vector<CalibrationRecord> runs = Runs(board);
    ASSERT_FALSE(runs.empty());
    const CalibrationRecord& r = runs.back();
    ASSERT_EQ(r.ranges.size(), 1u);
    const records::RangeResult& range = r.ranges[0];
    ASSERT_EQ(range.asFound.size(), 3u);
    for (const PointResult& p : range.asFound) {
      // Read with the board's own error only: code x gain error + offset.
      const double injected = p.expectedCode * c.gainError + c.offset;
      EXPECT_NEAR(p.errorCodes, injected, 1.0) << p.label;
      EXPECT_NEAR(p.errorVolts, p.errorCodes * p.toleranceVolts / p.toleranceCodes, 1e-9);
    }
    ASSERT_EQ(range.asLeft.size(), 5u);
    for (const PointResult& p : range.asLeft) EXPECT_TRUE(p.pass) << p.label << " " << p.errorCodes;
    EXPECT_EQ(range.asLeft[2].label, "zero");
    EXPECT_TRUE(records::Passed(r));
  }
}

// Each point's U holds its block's spread (the board's 0.7 codes of noise
// over 1000 samples) and the code width; without the source's accuracy in
// the bench settings it excludes the reference.
TEST_F(TriminRecords, EachPointsUncertaintyHoldsItsBlocksSpreadAndTheCodeWidth) {
  AddBoardWithErrors(0, 7303, -40, -0.0015);
  Start(0);
  AnswerChecks();
  ChooseBoard(0);
  CalibrateAndSave();
  const std::vector<CalibrationRecord> runs = Runs(0);
  ASSERT_FALSE(runs.empty());
  const records::RangeResult& range = runs.back().ranges.at(0);
  ASSERT_EQ(range.budget.size(), 2u);
  EXPECT_EQ(range.budget[0].source, "Spread of readings");
  EXPECT_EQ(range.budget[0].distribution, "s/sqrt(n), n=1000");
  EXPECT_EQ(range.budget[1].source, "Code width");
  const double lsb = range.asLeft.at(0).toleranceVolts / range.asLeft[0].toleranceCodes;
  EXPECT_NEAR(range.budget[0].standardVolts / lsb, 0.7 / std::sqrt(1000.0), 0.01);
  for (const auto* points : {&range.asFound, &range.asLeft})
    for (const PointResult& p : *points) {
      // 2 * sqrt((1/sqrt(12))^2 + (0.7/sqrt(1000))^2) codes, give or take the noise's draw
      EXPECT_NEAR(p.uncertaintyCodes, 2 * std::sqrt(1.0 / 12 + 0.49 / 1000), 0.01) << p.label;
      EXPECT_NEAR(p.uncertaintyVolts, p.uncertaintyCodes * lsb, 1e-12);
      EXPECT_FALSE(p.uncertaintyIncludesReference);
      EXPECT_FALSE(p.conditional) << "judged by simple acceptance";
    }
}

// A check after a save that reads further off than the points the save
// found says so in the window and marks the range in the record; one that
// fails nearer than that is a plain failure.
TEST_F(TriminRecords, ASaveThatLeavesTheRangeWorseIsSaidAndMarked) {
  const struct {
    double offVolts;  // 5 mV a code
    const char* verdict;
    bool worse;
  } cases[] = {
      {0.1, "Verification FAILED: worse than before the save (largest error 20 codes, 15 as found)", true},
      {0.015, "Verification FAILED", false},
  };
  // Found 9 + 0.003 x code off: 15 codes at the negative point.
  for (int board : {0, 1}) AddBoardWithErrors(board, 7301, 9, 0.003);
  Start(0);
  for (int board : {0, 1}) {
    const auto& c = cases[board];
    SCOPED_TRACE(c.verdict);
    ChooseBoard(board);
    verdicts.clear();
    AnswerChecks(c.offVolts);
    CalibrateAndSave();
    ASSERT_EQ(verdicts, std::vector<std::string>{c.verdict});
    const CalibrationRecord r = Runs(board).back();
    ASSERT_EQ(r.ranges.size(), 1u);
    EXPECT_EQ(records::LargestError(r.ranges[0].asFound), 15);
    EXPECT_EQ(r.ranges[0].madeWorse, c.worse);
    EXPECT_FALSE(records::Passed(r));
  }
}

TEST_F(TriminRecords, TheRecordHoldsEveryField) {
  AddBoardWithErrors(2, 7301, 5, 0.001);
  Start(2);
  AnswerChecks();
  CalibrateAll();
  toolkit.ExpectBox(HasSubstr("backup existing"), IDYES);
  backupAnswers.push_back(1);
  dlg->Menu()->m_backupPath = "/backups/board2.cal";
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  toolkit.PumpMessages();

  const std::vector<CalibrationRecord> runs = Runs(2);
  ASSERT_EQ(runs.size(), 1u);  // the save and its as-left points are one run
  const CalibrationRecord& r = runs[0];
  EXPECT_EQ(r.kind, records::RecordKind::Calibration);
  EXPECT_EQ(r.boardIndex, 2);
  EXPECT_EQ(r.model, 7301);
  EXPECT_EQ(r.boardLevel, 17);
  EXPECT_EQ(r.boardInfoHex.size(), 2 * sizeof(BoardInfo));
  EXPECT_EQ(r.program, "Trimin");
  EXPECT_EQ(r.version, "1.1");
  EXPECT_EQ(r.time, (records::WallTime{kNow, 60}));
  EXPECT_EQ(r.operatorName, "tech");
  EXPECT_EQ(r.instruments, (std::vector<records::Instrument>{{"Source", "", "", "", "", "", "bench source", ""}}));
  EXPECT_EQ(r.ranges[0].channel, "ADC0");
  EXPECT_EQ(r.ranges[0].inputConfig, dlg->acq.inputConfig);
  EXPECT_EQ(r.ranges[0].unipolar, 0);
  EXPECT_EQ(r.ranges[0].gain, 1);
  EXPECT_EQ(r.backupFile, "/backups/board2.cal");
  EXPECT_TRUE(r.saved);
  EXPECT_EQ(r.ranges[0].adjustment, (std::vector<records::AdjustmentPoint>{
                                        {"negative", dlg->codeNegative, dlg->errorNegative},
                                        {"zero", dlg->codeZero, dlg->errorZero},
                                        {"positive", dlg->codePositive, dlg->errorPositive}}));
  const PointResult& negative = r.ranges[0].asFound[0];
  EXPECT_EQ(negative.label, "negative");
  EXPECT_NEAR(negative.expectedVolts, dlg->NegativeTargetVolts(), 1e-6);
  EXPECT_EQ(negative.toleranceCodes, 1);
  EXPECT_EQ(negative.measuredCode - negative.expectedCode, negative.errorCodes);
  EXPECT_FALSE(negative.pass);
}

TEST_F(TriminRecords, ACalibratedBoardIsFoundWithinToleranceByTheNextCalibration) {
  // The second calibration's zero and positive points are found after the
  // negative point made the working correction neutral: the stored
  // constants must be back for their as-found blocks.
  AddBoardWithErrors(0, 7301, 12, 0.004);
  Start(0);
  AnswerChecks();
  CalibrateAndSave();
  CalibrateAndSave();
  const std::vector<CalibrationRecord> runs = Runs(0);
  ASSERT_EQ(runs.size(), 2u);
  for (const PointResult& p : runs[1].ranges[0].asFound) EXPECT_TRUE(p.pass) << p.label << " " << p.errorCodes;
}

TEST_F(TriminRecords, ASpoiledStoredWordFailsTheCheckWhereItActs) {
  AddBoardWithErrors(0, 7301, 9, 0.003);
  Start(0);
  AnswerChecks();
  CalibrateAndSave();

  // Table word 126 holds the entries of offset-binary codes 4032..4063: the
  // positive point (1999) only. Both its entries 5 codes off, in EEPROM
  // and in the working copy (the same in either byte order).
  auto spoil = [](std::uint32_t word) {
    const std::uint32_t low = ((word + 5) & 0xFF) | ((((word >> 8) + 5) & 0xFF) << 8);
    return (word & 0xFFFF0000u) | low;
  };
  ASSERT_TRUE(emulator->SetEepromWord(0, 126, spoil(emulator->Eeprom(0)[126])));
  ASSERT_TRUE(emulator->SetRamWord(0, 126, spoil(emulator->Ram(0)[126])));

  verdicts.clear();
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_VERIFY));
  toolkit.PumpMessages();
  ASSERT_EQ(verdicts, std::vector<std::string>{"Verification FAILED"});

  const CalibrationRecord r = Runs(0).back();
  EXPECT_EQ(r.kind, records::RecordKind::Verification);
  EXPECT_FALSE(records::Passed(r));
  for (const PointResult& p : r.ranges[0].asLeft)
    EXPECT_EQ(p.pass, p.label != "positive") << p.label << " " << p.errorCodes;
  EXPECT_NE(records::ToJsonLine(r).find("\"result\":\"FAIL\""), std::string::npos);
}

TEST_F(TriminRecords, AnExitDuringTheAsFoundBlockWaitsForItAndLeavesTheStoredConstants) {
  AddBoardWithErrors(0, 7301, 9, 0.003);
  emu::CalibrationWords stored{};
  for (std::size_t i = 0; i < 256; ++i) stored[i] = 0x0202;  // +2 codes, either byte order
  ASSERT_TRUE(emulator->SetEeprom(0, stored));
  ASSERT_TRUE(emulator->SetRam(0, stored));
  Start(0);
  ASSERT_TRUE(Click(IDC_NEXT));
  MeasureAndNext();  // the negative point leaves the working correction neutral
  ASSERT_NE(emulator->Ram(0), stored);
  ApplyOffset(0);
  ASSERT_TRUE(Click(IDC_CALIBRATE));  // the as-found block is under way
  ASSERT_TRUE(Click(IDOK));
  toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
  EXPECT_EQ(emulator->Ram(0), stored);
  EXPECT_TRUE(Runs(0).empty());  // nothing was saved, nothing recorded
}

TEST_F(TriminRecords, SummaryShowsTheLastCalibrationAndItsDueDate) {
  AddBoardWithErrors(0, 7301, 3, 0.0);
  Start(0);
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_BRD_SUMMARY));
  EXPECT_THAT(toolkit.Boxes().back().text, HasSubstr("Last Calibration = None Recorded"));

  AnswerChecks();
  CalibrateAndSave();
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_BRD_SUMMARY));
  const std::string text = toolkit.Boxes().back().text;
  EXPECT_THAT(text, HasSubstr("Board ID = 0\n"));
  EXPECT_THAT(text, HasSubstr("Last Calibration = 2026-12-18\nCalibration Due = 2027-12-18"));
}

TEST_F(TriminRecords, APastDueBoardSaysSoOnceWhenOpened) {
  AddBoardWithErrors(0, 7301, 3, 0.0);
  AddBoardWithErrors(1, 7301, 3, 0.0);
  Start(0);
  AnswerChecks();
  CalibrateAndSave();  // board 0 calibrated at kNow
  ChooseBoard(1);
  CalibrateAndSave();
  ASSERT_FALSE(BoxSays("past its calibration due date"));

  // A year and a day later board 0 is past due, board 1 (calibrated again
  // then) is not.
  wallClock.Set({kNow + 366 * 86400, 60});
  CalibrateAndSave();
  ChooseBoard(0);
  ASSERT_EQ(toolkit.Boxes().back().text,
            "Board 0 is past its calibration due date (2027-12-18).\nLast calibration: 2026-12-18");
  const std::size_t boxes = toolkit.BoxCount();
  ChooseBoard(1);
  ChooseBoard(0);
  EXPECT_EQ(toolkit.BoxCount(), boxes);
}

TEST_F(TriminRecords, WithoutAStoreTheOperatorIsToldOnceAndTheCalibrationGoesOn) {
  recordServices.store = nullptr;
  recordServices.storeError = "The calibration records cannot be kept in /x/records.sqlite: it is a symbolic link.";
  AddBoardWithErrors(0, 7301, 3, 0.0);
  AddBoardWithErrors(1, 7301, 3, 0.0);
  Start(0);
  ASSERT_GE(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes().front().text, recordServices.storeError + "\nThe calibration goes on without records.");
  ChooseBoard(1);
  EXPECT_EQ(toolkit.BoxCount(), 1u) << "told once";
  AnswerChecks();
  CalibrateAndSave();
  EXPECT_TRUE(BoxSays("The calibration record could not be written:\n" + recordServices.storeError));
  EXPECT_NE(emulator->Eeprom(1), emu::CalibrationWords{}) << "the save itself went through";
}

// A reference past its own due date is told once, when the first board is
// opened; the calibration goes on and its record keeps the date it was due.
TEST_F(TriminRecords, AnOverdueReferenceIsToldOnceAndItsDueDateRecorded) {
  recordServices.settings.instruments[0].serial = "C-1";
  recordServices.settings.instruments[0].calibrationDue = "2026-12-17";  // the day before kNow
  AddBoardWithErrors(0, 7301, 3, 0.0);
  AddBoardWithErrors(1, 7301, 3, 0.0);
  Start(0);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes().front().text,
            "A reference instrument is past its own calibration due date:\n"
            "Source bench source (serial C-1): calibration due 2026-12-17\n"
            "Its readings are not traceable; the record and the report say so.");
  ChooseBoard(1);
  EXPECT_EQ(toolkit.BoxCount(), 1u) << "told once";
  AnswerChecks();
  CalibrateAndSave();
  const std::vector<CalibrationRecord> runs = Runs(1);
  ASSERT_FALSE(runs.empty());
  ASSERT_EQ(runs.back().instruments.size(), 1u);
  EXPECT_EQ(runs.back().instruments[0].calibrationDue, "2026-12-17");
}

// A due date set for a role whose instrument was never typed is warned of
// and recorded as well, the instrument named as not identified; a typed
// one stands as it is, once.
TEST_F(TriminRecords, AnOverdueRoleWithoutATypedInstrumentIsToldAndRecorded) {
  recordServices.settings.sourceDue = "2026-12-17";  // the source is typed: it takes its role's date
  recordServices.settings.instruments[0].calibrationDue = "2026-12-17";
  recordServices.settings.meterDue = "2026-11-30";
  AddBoardWithErrors(0, 7301, 3, 0.0);
  Start(0);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes().front().text,
            "A reference instrument is past its own calibration due date:\n"
            "Source bench source: calibration due 2026-12-17\n"
            "Meter (not identified): calibration due 2026-11-30\n"
            "Its readings are not traceable; the record and the report say so.");
  AnswerChecks();
  CalibrateAndSave();
  const std::vector<CalibrationRecord> runs = Runs(0);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs.back().instruments,
            (std::vector<records::Instrument>{
                {"Source", "", "", "", "", "", "bench source", "2026-12-17"},
                {"Meter", "", "", "", "", "", "(not identified)", "2026-11-30"}}));
}

// Due on the day of the calibration is still in date: nothing is said.
TEST_F(TriminRecords, AReferenceDueTodayIsNotTold) {
  recordServices.settings.instruments[0].calibrationDue = "2026-12-18";
  AddBoardWithErrors(0, 7301, 3, 0.0);
  Start(0);
  EXPECT_FALSE(BoxSays("past its own calibration due date"));
}

TEST_F(TriminRecords, ReportWritesTheLatestRecordOfTheBoardWhereTheTechnicianChooses) {
  records::test::RecordingReportWriter writer;
  recordServices.reportWriter = &writer;
  AddBoardWithErrors(0, 7301, 9, 0.003);
  Start(0);
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_REPORT));
  EXPECT_EQ(toolkit.Boxes().back().text, "No calibration record of board 0 yet");
  EXPECT_TRUE(toolkit.FileDialogs().empty());

  AnswerChecks();
  CalibrateAndSave();
  recordServices.settings.certificatePrefix = "KL-";
  toolkit.ExpectFileDialog("/reports/board0.pdf");
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_REPORT));
  ASSERT_EQ(writer.written.size(), 1u);
  EXPECT_EQ(writer.written[0], Runs(0).back());  // the whole run, as left and its number included
  EXPECT_EQ(writer.written[0].ranges[0].asLeft.size(), 5u);
  EXPECT_EQ(writer.written[0].certificateNumber, "KL-000001");
  EXPECT_EQ(writer.paths[0], "/reports/board0.pdf /reports/board0.html");
  EXPECT_EQ(toolkit.FileDialogs().back().initialName, "board0-2026-12-18.pdf");
  EXPECT_EQ(toolkit.Boxes().back().text,
            "Report written:\n/reports/board0.pdf\n/reports/board0.html\nCertificate number: KL-000001");

  // Written again, the report is the same certificate.
  writer.succeed = false;
  toolkit.ExpectFileDialog("/reports/again");
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_REPORT));
  EXPECT_EQ(writer.paths[1], "/reports/again.pdf /reports/again.html");
  EXPECT_EQ(writer.written[1].certificateNumber, "KL-000001");
  EXPECT_EQ(toolkit.Boxes().back().text, "The report could not be written:\ndisk full");
}

// The wizard in its window, which asks the run's details; an automatic run
// opened from it only notes that it began.
class TriminDetails : public TriminRecords {
 protected:
  TriminDetails() {
    details.Serve(recordServices);
    services.automatic = [this](CTriminDlg&) { order.push_back("run"); };
  }
  MemoryIniReader files;
  records::RunDetails details{files, "/cfg/bench.ini"};
  std::vector<std::string> order;  // the dialogs and runs as they came
};

// In the window the run's details are asked once, before the first record
// of the program run (the save, not its as-left check), and before an
// automatic run begins rather than in it; Details... changes them later.
TEST_F(TriminDetails, AreAskedBeforeTheFirstRecordAndBeforeAnAutomaticRun) {
  auto answer = [&](const char* humidity) {
    toolkit.OnModal(records::IDD_RUN_DETAILS, [this, humidity](FakeToolkit& tk, WindowId w) {
      order.push_back("details of " + tk.Text(w, records::IDC_DETAILS_OPERATOR));
      tk.SetControlText(w, records::IDC_DETAILS_ASSET, "LAB-1");
      tk.SetControlText(w, records::IDC_DETAILS_CELSIUS, "22.5");
      tk.SetControlText(w, records::IDC_DETAILS_HUMIDITY, humidity);
      tk.Click(w, IDOK);
    });
  };
  AddBoardWithErrors(0, 7301, 9, 0.003);
  Start(0);
  AnswerChecks();
  answer("40");
  CalibrateAndSave();
  CalibrateAndSave();
  EXPECT_EQ(order, std::vector<std::string>{"details of tech"});
  const CalibrationRecord saved = Runs(0).back();
  EXPECT_EQ(saved.assetId, "LAB-1");
  EXPECT_EQ(saved.ambient, (records::Ambient{22.5, 40.0}));
  EXPECT_EQ(files.Text("/cfg/bench.ini"), "[Details]\nOperator=tech\n\n[Assets]\nBoard0=LAB-1\n");

  answer("55");
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_DETAILS));
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_AUTOMATIC));
  EXPECT_EQ(order, (std::vector<std::string>{"details of tech", "details of tech", "run"}))
      << "asked already in this program run: the run begins at once";
  EXPECT_EQ(recordServices.ambient, (records::Ambient{22.5, 55.0}));
}

TEST_F(TriminDetails, PrecedeAnAutomaticRunFromTheWindowWhenNoneWereAsked) {
  toolkit.OnModal(records::IDD_RUN_DETAILS, [this](FakeToolkit& tk, WindowId w) {
    order.push_back("details");
    tk.Click(w, IDCANCEL);
  });
  AddBoardWithErrors(0, 7301, 9, 0.003);
  Start(0);
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_AUTOMATIC));
  EXPECT_EQ(order, (std::vector<std::string>{"details", "run"}));
  // Cancelled: asked all the same, so the run's records never ask.
  AnswerChecks();
  CalibrateAndSave();
  EXPECT_EQ(order, (std::vector<std::string>{"details", "run"}));
  EXPECT_EQ(Runs(0).back().operatorName, "tech");
}

}  // namespace
}  // namespace kelm
