// Whole output calibrations on emulated "-V" boards with DAC offset and gain
// errors: the operator reads the bench meter and moves the slider, saves
// with each answer to the backup question, and the test checks what the
// board stores and how its outputs read afterwards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/device/CalFile.h"
#include "tests/emulator/TempFolder.h"
#include "tests/trimout/DacTableArithmetic.h"
#include "tests/trimout/TrimoutFixture.h"

namespace kelm {
namespace {

using namespace trimout;
using test::ExpectedEntries;
using test::StoredBefore;
using test::WithDacTable;
using test::Words;
using test::WorkingFormOf;

// ------------------------------------------------------------------ boards

struct ScenarioBoard {
  const char* name;
  int model;
  std::array<std::array<double, 2>, 2> offsets;  // [dac][range], codes
  std::array<std::array<double, 2>, 2> gains;
};
// Outputs that read a little low or high, several codes off at every point
// and within the slider's reach.
const ScenarioBoard k7303V{"7303V", 7303, {{{-7, -9}, {-5, -4}}},
                           {{{-0.0008, -0.0005}, {-0.0006, -0.0004}}}};
const ScenarioBoard k7301V{"7301V", 7301, {{{-11, -6}, {-3, -14}}},
                           {{{-0.0004, -0.0007}, {-0.0010, -0.0002}}}};

enum class Answer { Yes, No, CancelThenNo };

struct ScenarioCase {
  ScenarioBoard board;
  int dac;
  int unipolar;
  Answer answer;
};

void PrintTo(const ScenarioCase& c, std::ostream* os) {
  *os << c.board.name << " DAC " << c.dac << (c.unipolar ? " unipolar" : " bipolar");
}

class TrimoutScenarioTest : public test::TrimoutFixture,
                            public testing::WithParamInterface<ScenarioCase> {
 protected:
  emu::test::TempFolder folder;
};

TEST_P(TrimoutScenarioTest, TheOperatorCalibratesByTheMeterAndTheBoardReadsRightAfterSave) {
  const ScenarioCase& c = GetParam();
  emu::BoardDescription description = test::DacBoard(c.board.model, c.board.offsets, c.board.gains);
  description.meterNoiseVolts = 3e-6;
  AddBoard(0, description);
  Start(0);
  ASSERT_EQ(dlg->wizardStep, 0);
  EXPECT_EQ(toolkit.Caption(window), "Zov73ER DAC Calibration:  0 - " + description.FamilyBoardName());

  // Before the calibration the output is off by its errors.
  const int before = CodesOff(0, c.dac, c.unipolar, c.unipolar ? 65444 : 32721);
  EXPECT_GE(std::abs(before), 20);

  Choose(c.dac, c.unipolar);
  ASSERT_TRUE(Next());
  std::array<int, 4> offsets{};  // by step
  const std::vector<int> steps = c.unipolar ? std::vector<int>{2, 3} : std::vector<int>{1, 2, 3};
  for (int step : steps) {
    SCOPED_TRACE(step);
    ASSERT_EQ(dlg->wizardStep, step);
    AdjustMeter(0, c.dac, c.unipolar);
    offsets[step] = ShownOffset();
    ASSERT_TRUE(Next());
  }
  ASSERT_EQ(dlg->wizardStep, 4);
  ASSERT_NE(SavePage(), kNoWindow);

  const std::string backup = folder.Path() + "/dac.cal";
  if (c.answer == Answer::CancelThenNo) {
    toolkit.ExpectBox(testing::HasSubstr("backup existing"), IDCANCEL);
    ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
    EXPECT_EQ(dlg->wizardStep, 4);
    EXPECT_EQ(dlg->restorePending, 1);
    EXPECT_EQ(emulator->Eeprom(0), StoredBefore()) << "cancelled: nothing saved";
  }
  if (c.answer == Answer::Yes) {
    toolkit.ExpectBox(IDYES);
    toolkit.ExpectFileDialog(backup);
  } else {
    toolkit.ExpectBox(IDNO);
  }
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_EQ(Text(IDC_HEADING), "Select Settings");
  EXPECT_THAT(toolkit.Boxes(), testing::Each(testing::Field(&test::RecordedBox::buttons,
                                                           BoxButtons::YesNoCancel)))
      << "no failure was shown";

  // EEPROM: the range's table from the chosen offsets, every other DAC half
  // and every ADC half as before.
  const Words expected = WithDacTable(
      StoredBefore(), c.dac, c.unipolar,
      ExpectedEntries(offsets[1], offsets[2], offsets[3], c.unipolar));
  const Words eeprom = emulator->Eeprom(0);
  for (std::size_t i = 0; i < eeprom.size(); ++i) ASSERT_EQ(eeprom[i], expected[i]) << "word " << i;
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(eeprom));

  if (c.answer == Answer::Yes) {
    CalFileReader file(backup);
    const auto words = file.Read(256);
    ASSERT_TRUE(words);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ((*words)[i] & 0xFFFF0000u, StoredBefore()[256 * c.dac + i] & 0xFFFF0000u) << i;
  }

  // The calibrated output: within a code at the points, two at the midpoints.
  const std::vector<int> points =
      c.unipolar ? std::vector<int>{0, 65444} : std::vector<int>{-32722, 0, 32721};
  for (int code : points) EXPECT_LE(std::abs(CodesOff(0, c.dac, c.unipolar, code)), 1) << "code " << code;
  const std::vector<int> midpoints =
      c.unipolar ? std::vector<int>{32722} : std::vector<int>{-16361, 16361};
  for (int code : midpoints) EXPECT_LE(std::abs(CodesOff(0, c.dac, c.unipolar, code)), 2) << "code " << code;

  // Leaving after the save changes nothing more.
  Exit();
  EXPECT_EQ(emulator->Eeprom(0), expected);
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(expected));
}

std::vector<ScenarioCase> AllScenarios() {
  std::vector<ScenarioCase> cases;
  for (const ScenarioBoard& board : {k7303V, k7301V})
    for (int dac : {0, 1})
      for (int unipolar : {0, 1})
        for (Answer answer : {Answer::Yes, Answer::No, Answer::CancelThenNo})
          cases.push_back({board, dac, unipolar, answer});
  return cases;
}

std::string ScenarioName(const testing::TestParamInfo<ScenarioCase>& info) {
  const ScenarioCase& c = info.param;
  static const char* const kAnswers[] = {"BackupYes", "BackupNo", "CancelThenNo"};
  return std::string(c.board.name) + "Dac" + std::to_string(c.dac) +
         (c.unipolar ? "Unipolar" : "Bipolar") + kAnswers[static_cast<int>(c.answer)];
}

INSTANTIATE_TEST_SUITE_P(Boards, TrimoutScenarioTest, testing::ValuesIn(AllScenarios()),
                         ScenarioName);

}  // namespace
}  // namespace kelm
