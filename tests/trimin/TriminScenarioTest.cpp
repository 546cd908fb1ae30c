// Whole calibrations of the input wizard on emulated boards with real errors:
// the operator's clicks, the bench's voltages, what the board stores and how
// it reads afterwards, and what an abandoned or a debug calibration leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/device/DriverRequests.h"
#include "emulator/Emulator.h"
#include "tests/trimin/CalibrationArithmetic.h"
#include "tests/trimin/RequestLog.h"
#include "tests/trimin/TriminFixture.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm {
namespace {

using test::Summary;
using testing::HasSubstr;
using namespace test;  // the arithmetic and the boards

// ------------------------------------------------------------------ fixture

class TriminScenarioTest : public test::TriminFixture {
 protected:
  // Boards 0 .. count-1 of the kind with the stored area, and the wizard
  // open on board 0.
  void Open(const ScenarioBoard& board, const emu::BoardDescription& description,
            int count = 1) {
    board_ = board;
    for (int n = 0; n < count; ++n) {
      AddBoard(n, description);
      ASSERT_TRUE(emulator->SetEeprom(n, StoredBefore()));
      ASSERT_TRUE(emulator->SetRam(n, WorkingFormOf(StoredBefore())));
    }
    Start(0);
    ASSERT_EQ(dlg->page, 0);
  }

  int Status(int page) const {
    return page == 1 ? dlg->statusNegative : page == 2 ? dlg->statusZero : dlg->statusPositive;
  }

  // The operator reads the prompt and sets the bench's source to it.
  double ApplyPrompt() {
    const std::string& prompt = Text(IDC_TOP_LABEL);
    double volts = 0;
    EXPECT_EQ(std::sscanf(prompt.c_str(), "Apply %lf", &volts), 1) << prompt;
    if (prompt.find("Milivolts") != std::string::npos) volts /= 1000;
    EXPECT_TRUE(emulator->SetSourceVolts(0, volts));
    return volts;
  }

  // Next, and the wizard's page once a live worker has stopped for it.
  void Next(int page) {
    ASSERT_TRUE(Click(IDC_NEXT));
    ASSERT_TRUE(toolkit.PumpUntil([&] { return dlg->page == page; }));
  }

  // In debug mode: the input voltage window's slider at `code`, the codes
  // the simulated block reads around, then Calibrate.
  void MeasureSimulated(int code) {
    ASSERT_TRUE(toolkit.Scroll(toolkit.WindowFor(IDD_INPUT_VOLTAGE), IDC_SLIDER, SB_THUMBTRACK, code));
    Calibrate();
  }

  // Calibrate with the prompted voltage applied, until the step has ended;
  // the corrected voltage shown is the one applied.
  void Measure() {
    const double volts = ApplyPrompt();
    appliedVolts_[{dlg->acq.unipolar, dlg->acq.gain, dlg->page}] = volts;
    Calibrate();
    EXPECT_EQ(Status(dlg->page), kPassed) << "page " << dlg->page << ", gain " << dlg->acq.gain;
    EXPECT_NEAR(std::stod(Text(IDC_MESSAGE1)), volts, board_.tolerance * dlg->VoltsPerCode())
        << "page " << dlg->page << ", gain " << dlg->acq.gain;
  }

  // From page 0 through every point of the range to the results page.
  void RunPoints() {
    const bool unipolar = dlg->acq.unipolar == 1;
    Next(unipolar ? 2 : 1);
    if (!unipolar) {
      Measure();
      Next(2);
    }
    Measure();
    Next(3);
    Measure();
    Next(4);
    EXPECT_EQ(Text(IDC_MESSAGE1), unipolar ? "N/A" : "PASSED");
    EXPECT_EQ(Text(IDC_MESSAGE2), "PASSED");
    EXPECT_EQ(Text(IDC_MESSAGE3), "PASSED");
    EXPECT_TRUE(Enabled(IDC_CALIBRATE));
  }

  // Save on page 4, answering the backup question in turn; a Yes makes a
  // backup.
  void Save(std::initializer_list<int> answers) {
    for (int answer : answers) {
      toolkit.ExpectBox(HasSubstr("backup existing"), answer);
      if (answer == IDYES) backupAnswers.push_back(1);
    }
    ASSERT_TRUE(Click(IDC_CALIBRATE));
  }

  Points Measured() const {
    return {dlg->errorNegative, dlg->codeNegative, dlg->errorZero, dlg->errorPositive,
            dlg->codePositive};
  }

  // Ends the wizard by its Exit button, a live worker stopped first.
  void Exit() {
    ASSERT_TRUE(Click(IDOK));
    ASSERT_TRUE(toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); }));
  }

  // The rounded mean code of one block taken through the library at `volts`.
  int Reading(int range, int gain, double volts) {
    EXPECT_TRUE(emulator->SetSourceVolts(0, volts));
    std::array<std::int16_t, kBlockSamples> samples{};
    AcquisitionSetup setup;
    setup.boardIndex = 0;
    setup.boardModel = board_.model;
    setup.samples = samples.data();
    setup.sampleCount = kBlockSamples;
    setup.gain = gain;
    // As the wizard sets them up: model 7300 is single-ended, without a
    // cold-junction list.
    setup.cjLetter = board_.model == 7300 ? 0 : 'B';
    setup.inputConfig = board_.model == 7300 ? 1 : 2;
    setup.unipolar = range;
    EXPECT_EQ(readback_.AcquireBlock(setup, kNoWindow), 0);
    const int mean = AverageBlock(samples, range, board_.model);
    return range == 1 ? mean & 0xFFFF : mean;
  }

  AcquisitionDevice readback_{library, toolkit, clock};
  ScenarioBoard board_{};
  // The voltage applied at each point, by range, gain and page.
  std::map<std::tuple<int, int, int>, double> appliedVolts_;

  // Every point measured so far reads its target within the board's tolerance.
  void ExpectPointsReadTrue() {
    ASSERT_EQ(readback_.LoadEnvironment(ConFilePath(), kNoWindow), 1);
    ASSERT_EQ(readback_.AllocateDevice(0, kNoWindow), 1);
    for (const auto& [point, volts] : appliedVolts_) {
      const auto [range, gain, page] = point;
      const int target = TargetCode(SixteenBit(board_), range, gain, page);
      EXPECT_NEAR(Reading(range, gain, volts), target, board_.tolerance)
          << (range ? "unipolar" : "bipolar") << " gain " << gain << " at " << volts << " V";
    }
  }
};

// ------------------------------------------------------------- calibration

struct CalibrationCase {
  ScenarioBoard board;
  int range;
  std::vector<std::string> gain1Save;  // the requests of the gain-1 save
};

void PrintTo(const CalibrationCase& c, std::ostream* os) {
  *os << c.board.name << (c.range == 1 ? " unipolar" : " bipolar");
}

std::string CaseName(const testing::TestParamInfo<CalibrationCase>& info) {
  return std::string(info.param.board.name) + (info.param.range == 1 ? "Unipolar" : "Bipolar");
}

const std::vector<std::string> kTwelveBitTail = {"WriteGainOffsets 32", "write 1C00x8",
                                                 "read 1C00x8", "ReadGainOffsets 32"};
const std::vector<std::string> kSixteenBitTail = {"WriteGainOffsets 32", "ReadGainOffsets 32",
                                                  "write 1C00x8", "read 1C00x8"};

std::vector<std::string> Then(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class CalibrationScenario : public TriminScenarioTest,
                            public testing::WithParamInterface<CalibrationCase> {
 protected:
  // Every word write of the save put the stored value there, the table words
  // in working form and the gain offsets as they are.
  void ExpectWordWritesMatch(const std::vector<emu::LoggedRequest>& log, const Words& stored) {
    for (const auto& r : log) {
      if (r.code != IOCTL_WRITE_CAL_WORD) continue;
      const int word = static_cast<int>((r.address - 0x1000) / 4);
      EXPECT_EQ(r.value, word < kTableWords ? Swapped(stored[word]) : stored[word])
          << "word " << word;
    }
  }
};

TEST_P(CalibrationScenario, EveryGainOfTheRangeStoresWhatItsPointsGiveAndReadsTrue) {
  const CalibrationCase& c = GetParam();
  const bool high = SixteenBit(c.board);
  Open(c.board, WithErrors(c.board));
  if (c.range == 1) {
    ASSERT_TRUE(Click(IDC_UNIPOLAR));
  }
  for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4})
    EXPECT_FALSE(Enabled(id)) << "no gain-1 table yet";

  // Gain 1: the table. The first Save is cancelled and saves nothing.
  RunPoints();
  const Points raw = Measured();
  EXPECT_GT(std::max({std::abs(raw.eNeg), std::abs(raw.eZero), std::abs(raw.ePos)}),
            c.board.tolerance)
      << "the uncalibrated board reads off";
  const Words before = emulator->Eeprom(0);
  Save({IDCANCEL});
  EXPECT_EQ(dlg->page, 4);
  EXPECT_EQ(emulator->Eeprom(0), before);
  emulator->ClearLog();
  Save({IDYES});
  EXPECT_EQ(backupCalls, 1);
  EXPECT_EQ(dlg->page, 0);
  Words expected = WithTable(before, TableEntries(raw, high, c.range), high, c.range);
  expected[kOffsetWord + 4 * c.range] = 0;
  EXPECT_EQ(emulator->Eeprom(0), expected);
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(expected));
  EXPECT_EQ(Summary(emulator->Log()), c.gain1Save);
  ExpectWordWritesMatch(emulator->Log(), expected);

  // The higher gains, now open: each stores its offset and nothing else.
  for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4}) EXPECT_TRUE(Enabled(id));
  for (int button = 1; button < 4; ++button) {
    ASSERT_TRUE(Click(IDC_GAIN1 + button));
    RunPoints();
    emulator->ClearLog();
    Save({button % 2 ? IDNO : IDYES});
    ASSERT_EQ(dlg->page, 0);
    const int gain = c.board.gainCodes[button];
    expected[kOffsetWord + 4 * c.range + GainIndexOf(gain)] =
        static_cast<std::uint32_t>(GainOffset(Measured(), c.range));
    EXPECT_EQ(emulator->Eeprom(0), expected) << "gain " << gain;
    EXPECT_EQ(emulator->Ram(0), WorkingFormOf(expected)) << "gain " << gain;
    EXPECT_EQ(Summary(emulator->Log()), high ? kSixteenBitTail : kTwelveBitTail);
    ExpectWordWritesMatch(emulator->Log(), expected);
  }
  EXPECT_EQ(backupCalls, 2);

  // Saved constants stay when the wizard ends; the board now reads true.
  Exit();
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(expected));
  ExpectPointsReadTrue();
}

const std::vector<std::string> kTwelveBitTableSave =
    Then({"WriteAdcTable 1024", "write 1000x256", "read 1000x256", "ReadAdcTable 1024"},
         kTwelveBitTail);
// A 16-bit bipolar table is not read back.
const std::vector<std::string> kSixteenBitBipolarSave =
    Then({"WriteAdcTable 3072", "write 1000x768"}, kSixteenBitTail);
const std::vector<std::string> kSixteenBitUnipolarSave =
    Then({"WriteAdcTable 3072", "write 1000x768", "ReadAdcTable 3072", "read 1000x768"},
         kSixteenBitTail);

INSTANTIATE_TEST_SUITE_P(Boards, CalibrationScenario,
                         testing::Values(CalibrationCase{k7301, 0, kTwelveBitTableSave},
                                         CalibrationCase{k7301, 1, kTwelveBitTableSave},
                                         CalibrationCase{k7302, 0, kTwelveBitTableSave},
                                         CalibrationCase{k7303V, 0, kSixteenBitBipolarSave},
                                         CalibrationCase{k7303V, 1, kSixteenBitUnipolarSave},
                                         CalibrationCase{k7304, 1, kSixteenBitUnipolarSave}),
                         CaseName);

// Both tables saved in one session: the second save carries the first back
// unchanged, the board reads true in both ranges, and a new session finds
// both tables and offers every gain at once (model 7300: none but gain 1).
class TwoRangeScenario : public TriminScenarioTest,
                         public testing::WithParamInterface<ScenarioBoard> {};

TEST_P(TwoRangeScenario, BothTablesStayAndAreFoundAgain) {
  const ScenarioBoard& board = GetParam();
  const bool high = SixteenBit(board);
  Open(board, WithErrors(board));
  Words expected = emulator->Eeprom(0);
  for (int range : {0, 1}) {
    ASSERT_TRUE(Click(range == 1 ? IDC_UNIPOLAR : IDC_BIPOLAR));
    RunPoints();
    Save({IDNO});
    expected = WithTable(expected, TableEntries(Measured(), high, range), high, range);
  }
  // The gain-1 slots become 0. Model 7300 has no gain offsets: the wizard
  // never reads them, and the save writes the block as its image holds it.
  for (int j = 0; j < 8; ++j)
    if (j % 4 == 0 || board.model == 7300) expected[kOffsetWord + j] = 0;
  EXPECT_EQ(emulator->Eeprom(0), expected);
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(expected));

  // The points stay passed after a save: walking on to the results page and
  // saving again, without measuring, stores the same again.
  Next(2);
  Next(3);
  Next(4);
  Save({IDNO});
  EXPECT_EQ(emulator->Eeprom(0), expected);
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(expected));

  Exit();
  ExpectPointsReadTrue();

  StartWizard();
  for (int range : {IDC_BIPOLAR, IDC_UNIPOLAR}) {
    ASSERT_TRUE(Click(range));
    for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4})
      EXPECT_EQ(Enabled(id), board.model != 7300) << "range " << range;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, TwoRangeScenario, testing::Values(k7300, k7301, k7303V),
                         [](const testing::TestParamInfo<ScenarioBoard>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- abandon

enum class Abandon { Exit, BoardChange };

void PrintTo(Abandon a, std::ostream* os) { *os << (a == Abandon::Exit ? "Exit" : "BoardChange"); }

class AbandonScenario
    : public TriminScenarioTest,
      public testing::WithParamInterface<std::tuple<ScenarioBoard, Abandon>> {};

TEST_P(AbandonScenario, PutsTheStoredConstantsBackIntoRam) {
  const auto& [board, abandon] = GetParam();
  Open(board, WithErrors(board), 2);
  const Words stored = emulator->Eeprom(0);
  Next(1);
  Measure();
  ASSERT_NE(emulator->Ram(0), WorkingFormOf(stored)) << "the measurement reads the board raw";
  ASSERT_EQ(WorkerState(), 1) << "the live display runs, so the abandon waits for it";

  if (abandon == Abandon::Exit) {
    Exit();
  } else {
    // The Board menu posts the change; the wizard reopens on the other board.
    ChooseBoard(1);
    EXPECT_EQ(dlg->page, 0);
    EXPECT_EQ(dlg->statusNegative, kNotRun);
    EXPECT_EQ(dlg->restorePending, 0);
  }
  for (int n : {0, 1}) {
    EXPECT_EQ(emulator->Eeprom(n), stored) << "board " << n;
    EXPECT_EQ(emulator->Ram(n), WorkingFormOf(stored)) << "board " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, AbandonScenario,
    testing::Combine(testing::Values(k7301, k7303V),
                     testing::Values(Abandon::Exit, Abandon::BoardChange)),
    [](const testing::TestParamInfo<std::tuple<ScenarioBoard, Abandon>>& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == Abandon::Exit ? "Exit" : "BoardChange");
    });

// ------------------------------------------------------------------ debug

TEST_F(TriminScenarioTest, DebugModeMeasuresAndSavesWithoutARequestToTheBoard) {
  Open(k7301, WithErrors(k7301));
  toolkit.SendMessage(Window(), WM_COMMAND, IDC_DEBUG, 0);
  const WindowId input = toolkit.WindowFor(IDD_INPUT_VOLTAGE);
  ASSERT_TRUE(toolkit.IsWindowVisible(input));
  const Words eeprom = emulator->Eeprom(0);
  const Words ram = emulator->Ram(0);
  emulator->ClearLog();

  // The slider stands in for the source: the codes the points expect.
  ASSERT_TRUE(Click(IDC_UNIPOLAR));
  Next(2);
  MeasureSimulated(0);
  EXPECT_EQ(dlg->statusZero, kPassed);
  Next(3);
  MeasureSimulated(3999);
  EXPECT_EQ(dlg->statusPositive, kPassed);
  Next(4);
  Save({IDNO});
  EXPECT_EQ(dlg->page, 0);
  Exit();

  EXPECT_THAT(Summary(emulator->Log()), testing::IsEmpty());
  EXPECT_EQ(emulator->Eeprom(0), eeprom);
  EXPECT_EQ(emulator->Ram(0), ram);
}

TEST_F(TriminScenarioTest, DebugModeAfterAMeasurementPutsTheStoredConstantsBackFirst) {
  Open(k7301, WithErrors(k7301));
  const Words stored = emulator->Eeprom(0);
  Next(1);
  Measure();
  ASSERT_NE(emulator->Ram(0), WorkingFormOf(stored));

  // The switch waits for the live worker.
  toolkit.SendMessage(Window(), WM_COMMAND, IDC_DEBUG, 0);
  ASSERT_TRUE(toolkit.PumpUntil([&] { return dlg->debugMode == 1; }));
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(stored));
  EXPECT_EQ(dlg->restorePending, 0);
  emulator->ClearLog();
  Exit();
  EXPECT_THAT(Summary(emulator->Log()), testing::IsEmpty());
}

TEST_F(TriminScenarioTest, DebugSwitchDuringABlockWaitsUntilTheBlockIsIn) {
  emu::BoardDescription d = test::IdealBoard(7301);
  d.adcOffsetCodes[0][0] = 6;
  Open(k7301, d);
  // A stored bipolar table that takes the six codes off every reading.
  Words stored = StoredBefore();
  for (int i = 0; i < 128; ++i) stored[i] = (stored[i] & 0xFFFF0000u) | 0xFAFAu;
  ASSERT_TRUE(emulator->SetEeprom(0, stored));
  ASSERT_TRUE(emulator->SetRam(0, WorkingFormOf(stored)));
  Next(1);
  ApplyPrompt();

  library.HoldBlocks(true);
  struct LetGo {
    emu::EmulatedLibrary& library;
    ~LetGo() { library.HoldBlocks(false); }
  } letGo{library};
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  ASSERT_TRUE(library.WaitUntilHeld());
  toolkit.SendMessage(Window(), WM_COMMAND, IDC_DEBUG, 0);
  EXPECT_EQ(emulator->Ram(0)[0] & 0xFFFF, 0u) << "the correction stays cleared under the block";
  EXPECT_EQ(dlg->debugMode, 0);

  library.HoldBlocks(false);
  ASSERT_TRUE(toolkit.PumpUntil([&] { return dlg->debugMode == 1; }));
  EXPECT_EQ(dlg->statusNegative, kPassed);
  EXPECT_EQ(dlg->errorNegative, -6) << "measured raw";
  EXPECT_EQ(Text(IDC_MESSAGE2), "-0.030000");
  EXPECT_EQ(WorkerState(), 0) << "the switch ran in place of the live display";
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(stored));
  EXPECT_EQ(dlg->restorePending, 0);
}

TEST_F(TriminScenarioTest, DebugOffLeavesNoSimulatedPointToSave) {
  emu::BoardDescription d = WithErrors(k7301);
  d.variantV = true;
  Open(k7301, d);
  Words stored = StoredBefore();
  stored[128] = 0x5A5A0303u;
  ASSERT_TRUE(emulator->SetEeprom(0, stored));
  ASSERT_TRUE(emulator->SetRam(0, WorkingFormOf(stored)));

  toolkit.SendMessage(Window(), WM_COMMAND, IDC_DEBUG, 0);
  const WindowId input = toolkit.WindowFor(IDD_INPUT_VOLTAGE);
  ASSERT_TRUE(Click(IDC_UNIPOLAR));
  Next(2);
  ASSERT_TRUE(toolkit.Scroll(input, IDC_SLIDER, SB_THUMBTRACK, 0));
  Calibrate();
  Next(3);
  ASSERT_TRUE(toolkit.Scroll(input, IDC_SLIDER, SB_THUMBTRACK, 3999));
  Calibrate();
  Next(4);
  ASSERT_TRUE(Enabled(IDC_CALIBRATE)) << "both simulated points passed";

  toolkit.SendMessage(Window(), WM_COMMAND, IDC_DEBUG, 0);
  EXPECT_EQ(dlg->debugMode, 0);
  EXPECT_EQ(dlg->statusZero, kNotRun);
  EXPECT_EQ(dlg->statusPositive, kNotRun);
  EXPECT_EQ(Text(IDC_MESSAGE2), "NOT RUN");
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Calibration not complete");
  EXPECT_FALSE(Enabled(IDC_CALIBRATE));
  // The technician tries to save all the same.
  if (Enabled(IDC_CALIBRATE)) Save({IDNO});
  EXPECT_EQ(emulator->Eeprom(0)[128], 0x5A5A0303u);
  EXPECT_EQ(emulator->Ram(0)[0], WorkingFormOf(stored)[0]);
  EXPECT_EQ(emulator->Eeprom(0), stored);
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(stored));
}

TEST_F(TriminScenarioTest, SaveRefusesABoardWhoseInformationWasNotRead) {
  // Board 1: the file choice reads board 0's information first.
  AddBoard(1, WithErrors(k7301));
  ASSERT_TRUE(emulator->SetEeprom(1, StoredBefore()));
  ASSERT_TRUE(emulator->FailRequest(1, IOCTL_GET_BOARD_INFO, emu::FaultMode::Once));
  toolkit.ExpectBox("Cannot open device driver", IDOK);
  Start(1);
  // However the points came to pass, a save would compute the constants'
  // layout from an empty record.
  dlg->statusNegative = dlg->statusZero = dlg->statusPositive = kPassed;
  const Words eeprom = emulator->Eeprom(1);
  emulator->ClearLog();

  toolkit.ExpectBox("Cannot open device driver", IDOK);
  dlg->OnSave();
  EXPECT_THAT(Summary(emulator->Log()), testing::IsEmpty());
  EXPECT_EQ(emulator->Eeprom(1), eeprom);
  EXPECT_EQ(backupCalls, 0) << "refused before the backup question";
}

// ------------------------------------------------------ 16-bit unipolar top

TEST_F(TriminScenarioTest, SixteenBitUnipolarPositivePointIsAnUnsignedCode) {
  emu::BoardDescription d;
  d.model = 7303;
  d.variantV = true;
  d.timeScale = 0;
  d.adcOffsetCodes[1][0] = 7;  // 64483 expected, 64490 read
  Open(k7303V, d);
  ASSERT_TRUE(Click(IDC_UNIPOLAR));
  Next(2);
  Next(3);
  EXPECT_EQ(static_cast<std::uint16_t>(dlg->expectedCode), 64483);
  Measure();

  EXPECT_EQ(dlg->errorPositive, -7);
  EXPECT_EQ(dlg->codePositive, 64490);
  EXPECT_NEAR(std::stod(Text(IDC_MESSAGE1)), 9.99985, 5e-6);  // the corrected voltage
  EXPECT_EQ(Text(IDC_MESSAGE2), "-0.001086");                   // the correction
}

// A point measured in debug mode, passed or not, marks the constants
// pending as any point does, without a request to the board; once debug
// mode is off again, the exit path puts the stored constants back as after
// any measurement.
TEST_F(TriminScenarioTest, DebugModeMeasurementStillMarksTheConstantsPending) {
  Open(k7301, WithErrors(k7301));
  const Words stored = emulator->Eeprom(0);
  toolkit.SendMessage(Window(), WM_COMMAND, IDC_DEBUG, 0);
  ASSERT_EQ(dlg->debugMode, 1);
  emulator->ClearLog();
  Next(1);
  MeasureSimulated(0);
  EXPECT_EQ(dlg->statusNegative, kFailed) << "zero codes are far from the negative point";
  EXPECT_EQ(dlg->restorePending, 1);
  EXPECT_THAT(Summary(emulator->Log()), testing::IsEmpty());

  // The switch waits for the live worker.
  toolkit.SendMessage(Window(), WM_COMMAND, IDC_DEBUG, 0);
  ASSERT_TRUE(toolkit.PumpUntil([&] { return dlg->debugMode == 0; }));
  EXPECT_EQ(dlg->restorePending, 1);
  Exit();
  EXPECT_THAT(Summary(emulator->Log()), testing::Contains(testing::StartsWith("ReadAdcTable")));
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(stored));
}

}  // namespace
}  // namespace kelm
