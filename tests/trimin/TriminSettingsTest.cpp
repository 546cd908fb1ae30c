// The settings page and the prompts: what each choice stores and resets,
// the rules of each model, the gains a board may offer, and the voltage and
// code each calibration page asks for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "tests/trimin/TriminFixture.h"

namespace kelm::test {
namespace {

// Position in this array is the gain button number 0..3 used by the captions and gains of the
// model table and by PromptCase::gainButton, so the order must stay that of the buttons.
constexpr int kGainButtons[] = {IDC_GAIN1, IDC_GAIN2, IDC_GAIN3, IDC_GAIN4};

class TriminSettings : public TriminFixture {
 protected:
  // Boards 0.. of the given models, each with both gain-1 tables programmed;
  // the wizard starts on board 0.
  void StartOnModels(std::initializer_list<int> models) {
    // Board numbers follow the order of the list. Tests rely on this: with {7301, 7302, 7303,
    // 7304}, model 7303 is board 2.
    int number = 0;
    for (int model : models) {
      AddBoard(number, IdealBoard(model));
      // The tables go in before the wizard starts, because it enables gains 2 to 4 of a range only
      // when its probe of the board finds a gain-1 table there.
      ProgramGainTables(number);
      ++number;
    }
    Start(0);
  }
  // Makes board `number` the wizard's board unless it is already.
  void UseBoard(int number) {
    // Consecutive cases on one board skip the reopening, so they run on with the settings the
    // previous case left.
    if (dlg->acq.boardIndex != number) ChooseBoard(number);
  }
  bool Checked(int id) const { return toolkit.IsChecked(Window(), id); }
};

TEST_F(TriminSettings, EachChoiceStoresItsValueAndOnlyAChangeResetsTheStatuses) {
  StartOnModels({7301});
  // The rows are one running sequence, not independent cases: each expects the state left by all
  // the clicks before it. The second click on single-ended finds inputConfig already 1 and resets
  // nothing, while gain 4 after gain 2 changes the stored gain from 2 to 8 and does reset.
  // Reordering rows changes the expected values.
  const struct {
    int button;
    bool resets;
    int inputConfig, unipolar, gain;
  } clicks[] = {
      {IDC_DIFFERENTIAL, false, 2, 0, 1},        {IDC_SINGLE_ENDED, true, 1, 0, 1},
      {IDC_SINGLE_ENDED, false, 1, 0, 1},        {IDC_PSEUDO_DIFFERENTIAL, true, 3, 0, 1},
      {IDC_BIPOLAR, false, 3, 0, 1},             {IDC_UNIPOLAR, true, 3, 1, 1},
      {IDC_UNIPOLAR, false, 3, 1, 1},            {IDC_BIPOLAR, true, 3, 0, 1},
      {IDC_GAIN1, false, 3, 0, 1},               {IDC_GAIN2, true, 3, 0, 2},
      {IDC_GAIN2, false, 3, 0, 2},               {IDC_GAIN4, true, 3, 0, 8},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(testing::Message() << "button " << c.button);
    // Set afresh before each click, since an earlier reset would hide the next one. Passed and
    // failed are mixed so that a kept status can be told from one that was overwritten.
    dlg->statusNegative = kPassed;
    dlg->statusZero = kFailed;
    dlg->statusPositive = kPassed;
    ASSERT_TRUE(Click(c.button));
    EXPECT_EQ(dlg->statusNegative, c.resets ? kNotRun : kPassed);
    EXPECT_EQ(dlg->statusZero, c.resets ? kNotRun : kFailed);
    EXPECT_EQ(dlg->statusPositive, c.resets ? kNotRun : kPassed);
    EXPECT_EQ(dlg->acq.inputConfig, c.inputConfig);
    EXPECT_EQ(dlg->acq.unipolar, c.unipolar);
    EXPECT_EQ(dlg->acq.gain, c.gain);
    EXPECT_TRUE(Checked(c.button));
  }
}

TEST_F(TriminSettings, RangeSetsTheCodesAndVoltsOfTheBoard) {
  StartOnModels({7301, 7303});
  // The negative code is held as a magnitude. On the 12-bit board, 2000 * 0.005 is the 10 V of the
  // negative point and 1999 * 0.005 the 9.995 V of the positive one. Unipolar halves the step, so
  // 3999 * 0.0025 gives 9.9975 V.
  const struct {
    int board, rangeButton;
    int positive, negative;
    float voltsPerBit;
  } cases[] = {
      {0, IDC_BIPOLAR, 1999, 2000, 0.005f},
      {0, IDC_UNIPOLAR, 3999, 0, 0.0025f},
      {1, IDC_BIPOLAR, 32241, 32242, 0.00031015446f},
      {1, IDC_UNIPOLAR, 64483, 0, 0.00015507723f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.board << " button " << c.rangeButton);
    UseBoard(c.board);
    ASSERT_TRUE(Click(c.rangeButton));
    EXPECT_EQ(dlg->positiveCode, c.positive);
    EXPECT_EQ(dlg->negativeCode, c.negative);
    // This comparison is exact, without a tolerance, so even a change in the last bit of the
    // computed step fails here.
    EXPECT_EQ(dlg->voltsPerBitGain1, c.voltsPerBit);
  }
}

TEST_F(TriminSettings, ModelsOfferTheirOwnConfigurationsAndGains) {
  StartOnModels({7300, 7301, 7302, 7303, 7304});
  // The row index is the board number, so the rows must keep the order of the models passed to
  // StartOnModels. Captions and gains are separate columns because the 7300 shows 1, 2, 4 and 8
  // but stores gain 1 for every button.
  const struct {
    int model;
    bool differential;
    const char* captions[4];
    int gains[4];
    int sampleMask;
    char cjLetter;
  } models[] = {
      {7300, false, {"1", "2", "4", "8"}, {1, 1, 1, 1}, 0x0FFF, 0},
      {7301, true, {"1", "2", "4", "8"}, {1, 2, 4, 8}, 0x0FFF, 'B'},
      {7302, true, {"1", "10", "100", "1000"}, {1, 10, 100, 1000}, 0x0FFF, 'B'},
      {7303, true, {"1", "2", "4", "8"}, {1, 2, 4, 8}, 0xFFFF, 'B'},
      {7304, true, {"1", "10", "100", "1000"}, {1, 10, 100, 1000}, 0xFFFF, 'B'},
  };
  for (int board = 0; board < 5; ++board) {
    const auto& m = models[board];
    SCOPED_TRACE(m.model);
    UseBoard(board);
    EXPECT_EQ(Enabled(IDC_DIFFERENTIAL), m.differential);
    EXPECT_EQ(Enabled(IDC_PSEUDO_DIFFERENTIAL), m.differential);
    EXPECT_TRUE(Checked(m.differential ? IDC_DIFFERENTIAL : IDC_SINGLE_ENDED));
    EXPECT_EQ(dlg->acq.inputConfig, m.differential ? 2 : 1);
    EXPECT_EQ(dlg->sampleMask, m.sampleMask);
    EXPECT_EQ(dlg->acq.cjLetter, m.cjLetter);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Text(kGainButtons[i]), m.captions[i]);
      // The 7300's gain buttons are disabled once its range counts as
      // calibrated; the command still arrives from the results grid.
      EXPECT_EQ(Enabled(kGainButtons[i]), m.model != 7300);
      dlg->OnCommand(kGainButtons[i]);
      EXPECT_EQ(dlg->acq.gain, m.gains[i]);
      dlg->GoToPage(1);
      // The label shows the stored gain and not the button's caption: on the 7300 the button
      // captioned 8 still gives "Gain = 1".
      EXPECT_EQ(Text(IDC_GAIN_LABEL), "Gain = " + std::to_string(m.gains[i]));
      dlg->GoToPage(0);
    }
  }
}

TEST_F(TriminSettings, BoardOfLevelSixteenOrLessNeverShowsTheGainGroup) {
  // Levels 16 and 17 stand on either side of the limit, so an off-by-one in the comparison shows
  // up on one of the two boards.
  AddBoard(0, IdealBoard(7301, 16));
  AddBoard(1, IdealBoard(7301, 17));
  // Only the board that must hide the group gets its tables. This shows that the level decides the
  // visibility: programmed tables do not bring the group up, and missing ones do not hide it.
  ProgramGainTables(0);
  Start(0);
  for (int board : {0, 1}) {
    SCOPED_TRACE(board);
    UseBoard(board);
    for (int id : {IDC_GAIN_GROUP, IDC_GAIN1, IDC_GAIN2, IDC_GAIN3, IDC_GAIN4})
      EXPECT_EQ(Shown(id), board == 1) << "control " << id;
    // Changing the range updates the gain buttons, which must not bring the hidden group back.
    ASSERT_TRUE(Click(IDC_UNIPOLAR));
    EXPECT_EQ(Shown(IDC_GAIN_GROUP), board == 1);
  }
}

TEST_F(TriminSettings, UnprogrammedRangeOffersGainOneOnly) {
  AddBoard(0, IdealBoard(7301));
  // Only the unipolar table holds a correction.
  emu::CalibrationWords ram = emulator->Ram(0);
  // A table word counts as programmed once its low 16 bits are no longer all ones. Word 128 is the
  // first of the unipolar region; words 0 to 127 are bipolar and stay unprogrammed.
  ram[128] &= 0xFFFF0000u;
  ASSERT_TRUE(emulator->SetRam(0, ram));
  Start(0);
  const struct {
    int rangeButton;
    bool higherGains;
  } ranges[] = {{IDC_BIPOLAR, false}, {IDC_UNIPOLAR, true}, {IDC_BIPOLAR, false}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.rangeButton);
    ASSERT_TRUE(Click(r.rangeButton));
    // Gain 1 has to stay available, because its calibration is what creates the missing table.
    EXPECT_TRUE(Enabled(IDC_GAIN1));
    for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4})
      EXPECT_EQ(Enabled(id), r.higherGains) << "control " << id;
  }
}

TEST_F(TriminSettings, FailedProbeReadCountsAsUnprogrammed) {
  const struct {
    int model;
    emu::FaultMode mode;
    int bipolarCalibrated, unipolarCalibrated;
  } cases[] = {
      {7301, emu::FaultMode::Always, 0, 0},
      {7303, emu::FaultMode::Always, 0, 0},
      // The first word of each range holds the only correction: a 12-bit
      // board misses it, a 16-bit board uses its second read.
      {7301, emu::FaultMode::Once, 0, 1},
      {7303, emu::FaultMode::Once, 1, 1},
  };
  for (int board = 0; board < 4; ++board) {
    AddBoard(board, IdealBoard(cases[board].model));
    emu::CalibrationWords ram = emulator->Ram(board);
    // Each range gets a single correction, in its first word, so no neighbouring word can make up
    // for the read that fails.
    ram[0] &= 0xFFFF0000u;
    ram[128] &= 0xFFFF0000u;
    ASSERT_TRUE(emulator->SetRam(board, ram));
    // The fault is armed before the wizard starts because a Once fault is spent on the board's
    // first word read, which must be the probe's read of the bipolar range. The unipolar reads
    // that follow succeed, hence the 1 in both Once rows.
    ASSERT_TRUE(emulator->FailRequest(board, IOCTL_READ_CAL_WORD, cases[board].mode));
  }
  Start(0);
  for (int board = 0; board < 4; ++board) {
    SCOPED_TRACE(board);
    UseBoard(board);
    EXPECT_EQ(dlg->bipolarCalibrated, cases[board].bipolarCalibrated);
    EXPECT_EQ(dlg->unipolarCalibrated, cases[board].unipolarCalibrated);
    // The board opens in the bipolar range, so gain 2 follows the bipolar flag alone: it is
    // disabled in the third case although unipolar counts as calibrated.
    EXPECT_EQ(Enabled(IDC_GAIN2), cases[board].bipolarCalibrated == 1);
    EXPECT_EQ(dlg->page, 0);
  }
}

// ---------------------------------------------------------------- prompts

struct PromptCase {
  int model;
  bool unipolar;
  int gainButton;  // 0..3
  int page;
  const char* shown;  // the formatted voltage, or the whole prompt of page 2
  // Signed for bipolar points; the 16-bit unipolar targets, such as 64483, exceed a signed 16-bit
  // value.
  int expectedCode;
};

// Page 2 passes its text through whole because the zero prompt comes in volts or in millivolts,
// while pages 1 and 3 are always worded in volts. The leading blank in " +9.9950" is part of the
// expected text.
std::string Prompt(const PromptCase& c) {
  if (c.page == 2) return c.shown;
  return std::string("Apply ") + c.shown + " volts to Channel 0,\nthen click Calibrate";
}

constexpr const char* kZeroVolts = "Apply 0.0000 volts to Channel 0,\nthen click Calibrate";
// The spelling "Milivolts" must match the dialog's text exactly. The scenario tests also search
// the prompt for it to decide whether to divide the voltage by 1000.
constexpr const char* kZeroMillivolts =
    "Apply 000.000 Milivolts to Channel 0,\nthen click Calibrate";

// clang-format off
const PromptCase kPrompts[] = {
    {7301, false, 0, 1, "-10.0000", -2000}, {7301, false, 0, 2, kZeroVolts, 0},
    {7301, false, 0, 3, " +9.9950", 1999},
    {7301, false, 1, 1, " -4.7500", -1900}, {7301, false, 1, 2, kZeroVolts, 0},
    {7301, false, 1, 3, " +4.7500", 1900},
    {7301, false, 2, 1, " -2.3750", -1900}, {7301, false, 2, 2, kZeroVolts, 0},
    {7301, false, 2, 3, " +2.3750", 1900},
    {7301, false, 3, 1, "-1.18750", -1900}, {7301, false, 3, 2, kZeroMillivolts, 0},
    {7301, false, 3, 3, "+1.18750", 1900},
    {7301, true, 0, 2, kZeroVolts, 0},      {7301, true, 0, 3, " +9.9975", 3999},
    {7301, true, 1, 3, " +4.8750", 3900},   {7301, true, 2, 3, " +2.4375", 3900},
    {7301, true, 3, 2, kZeroMillivolts, 0}, {7301, true, 3, 3, "+1.21875", 3900},
    {7302, false, 1, 1, "-0.95000", -1900}, {7302, false, 1, 2, kZeroMillivolts, 0},
    {7302, false, 1, 3, "+0.95000", 1900},
    {7302, false, 2, 1, "-0.095000", -1900}, {7302, false, 2, 3, "+0.095000", 1900},
    {7302, false, 3, 1, "-0.009500", -1900}, {7302, false, 3, 3, "+0.009500", 1900},
    {7302, true, 1, 3, "+0.97500", 3900},   {7302, true, 2, 3, "+0.097500", 3900},
    {7302, true, 3, 3, "+0.009750", 3900},  {7302, true, 3, 2, kZeroMillivolts, 0},
    {7303, false, 0, 1, "-10.0000", -32242}, {7303, false, 0, 2, kZeroMillivolts, 0},
    {7303, false, 0, 3, " +9.9997", 32241},
    {7303, false, 1, 1, " -4.9845", -32142}, {7303, false, 1, 3, " +4.9845", 32142},
    {7303, false, 2, 1, " -2.4922", -32142}, {7303, false, 2, 3, " +2.4922", 32142},
    {7303, false, 3, 1, "-1.24612", -32142}, {7303, false, 3, 3, "+1.24612", 32142},
    {7303, true, 0, 3, " +9.9998", 64483},  {7303, true, 1, 3, " +4.9922", 64384},
    {7303, true, 2, 3, " +2.4961", 64384},  {7303, true, 3, 3, "+1.24806", 64384},
    {7303, true, 0, 2, kZeroMillivolts, 0},
    {7304, false, 1, 1, "-0.99690", -32142}, {7304, false, 1, 3, "+0.99690", 32142},
    {7304, false, 2, 1, "-0.099690", -32142}, {7304, false, 2, 3, "+0.099690", 32142},
    {7304, false, 3, 1, "-0.009969", -32142}, {7304, false, 3, 3, "+0.009969", 32142},
    {7304, true, 1, 3, "+0.99845", 64384},  {7304, true, 2, 3, "+0.099845", 64384},
    {7304, true, 3, 3, "+0.009984", 64384},
};
// clang-format on

TEST_F(TriminSettings, PromptsAndTargetsOfEveryModelRangeAndGain) {
  // Each voltage in the table is the target code times the gain-1 step, divided by the gain. For
  // the 7301, bipolar at gain 2, 1900 * 0.005 / 2 gives 4.75 V. Above gain 1 the targets lie 100
  // codes inside the range: 1900 against 2000 bipolar, 3900 against 4000 unipolar.
  StartOnModels({7301, 7302, 7303, 7304});
  for (const PromptCase& c : kPrompts) {
    SCOPED_TRACE(testing::Message() << c.model << (c.unipolar ? " unipolar" : " bipolar")
                                    << " gain button " << c.gainButton << " page " << c.page);
    UseBoard(c.model - 7301);
    // The previous case ended on a calibration page, and the range and gain are chosen on page 0.
    dlg->GoToPage(0);
    ASSERT_TRUE(Click(c.unipolar ? IDC_UNIPOLAR : IDC_BIPOLAR));
    ASSERT_TRUE(Click(kGainButtons[c.gainButton]));
    // A value that no row expects, so a page that fails to set its target is caught, even where
    // the target is 0.
    dlg->expectedCode = 12345;
    dlg->GoToPage(c.page);
    EXPECT_EQ(Text(IDC_TOP_LABEL), Prompt(c));
    // Both sides are reduced to 16 bits, so 64483 matches whether the dialog holds it as 64483 or
    // as -1053.
    EXPECT_EQ(static_cast<std::uint16_t>(dlg->expectedCode),
              static_cast<std::uint16_t>(c.expectedCode));
    EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "");
  }
}

TEST_F(TriminSettings, GainWithoutPromptShowsInvalidGainSettingAndKeepsTheTarget) {
  StartOnModels({7301});
  // Set directly, as no gain button of the 7301 stores 3.
  dlg->acq.gain = 3;
  for (int page : {1, 2, 3}) {
    SCOPED_TRACE(page);
    dlg->expectedCode = 77;
    dlg->GoToPage(page);
    // The zero page refuses the gain too, although its 0 V would not depend on it.
    EXPECT_EQ(Text(IDC_TOP_LABEL), "Invalid Gain Setting");
    EXPECT_EQ(dlg->expectedCode, 77);
  }
}

// The probe reads every word of each range's region: a board whose only
// programmed word is one of them, odd or last, counts that range as
// calibrated, and only that one.
TEST_F(TriminSettings, ProbeFindsTheOneProgrammedWordWhereverItIs) {
  const struct {
    int model;
    std::size_t word;  // table word 0..255: 0..127 bipolar, 128..255 unipolar
  } cases[] = {{7301, 1}, {7301, 127}, {7301, 129}, {7301, 255}, {7303, 1}, {7303, 3}, {7303, 131}};
  constexpr int kBoards = static_cast<int>(std::size(cases));
  for (int board = 0; board < kBoards; ++board) {
    AddBoard(board, IdealBoard(cases[board].model));
    emu::CalibrationWords ram = emulator->Ram(board);
    // Marks all 256 words as unprogrammed first, so that the word cleared next is the only
    // correction on the board.
    for (std::size_t i = 0; i < 256; ++i) ram[i] |= 0xFFFFu;
    ram[cases[board].word] &= 0xFFFF0000u;
    ASSERT_TRUE(emulator->SetRam(board, ram));
  }
  Start(0);
  for (int board = 0; board < kBoards; ++board) {
    SCOPED_TRACE(testing::Message() << cases[board].model << " word " << cases[board].word);
    UseBoard(board);
    const bool bipolar = cases[board].word < 128;
    // Both flags are checked so that a probe running past its region is noticed: word 127, the
    // last bipolar one, must not make unipolar count as calibrated.
    EXPECT_EQ(dlg->bipolarCalibrated, bipolar ? 1 : 0);
    EXPECT_EQ(dlg->unipolarCalibrated, bipolar ? 0 : 1);
  }
}

}  // namespace
}  // namespace kelm::test
