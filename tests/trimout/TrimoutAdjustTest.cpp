// The adjustment page: the slider of each point and range, the codes it
// writes, the texts it shows, returning to a point and a failing write.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/trimout/TrimoutFixture.h"

namespace kelm {
namespace {

using namespace trimout;
using testing::ElementsAre;

class TrimoutAdjustTest : public test::TrimoutFixture {
 protected:
  void SetUp() override {
    AddBoard(0, test::DacBoard(7303));
    Start(0);
  }
  // From the settings page to the point of `step` in the range.
  void GoTo(int step, int unipolar) {
    Choose(0, unipolar);
    ASSERT_TRUE(Next());
    while (dlg->wizardStep != step) ASSERT_TRUE(Next());
  }
  int LastCode() const { return library.Codes().back(); }
};

struct SliderCase {
  int step, unipolar;
  int limit, maximum;   // offset at the top, last scroll position
  int topCode, bottomCode;
};

void PrintTo(const SliderCase& c, std::ostream* os) {
  *os << "step " << c.step << (c.unipolar ? " unipolar" : " bipolar");
}

class SliderTableTest : public TrimoutAdjustTest, public testing::WithParamInterface<SliderCase> {};

// The slider reaches every valid code near the point and none beyond the
// 16-bit range: the top gives the highest offset, the bottom the lowest.
TEST_P(SliderTableTest, TheSliderSpansTheRangesCodesAroundThePoint) {
  const SliderCase& c = GetParam();
  GoTo(c.step, c.unipolar);
  EXPECT_EQ(toolkit.Range(AdjustPage(), IDC_SLIDER), std::make_pair(0, c.maximum));
  EXPECT_EQ(SliderPosition(), c.limit) << "a new point starts at offset 0";
  EXPECT_EQ(LastCode(), PointBaseCode(c.step, c.unipolar));

  ASSERT_TRUE(Drag(0));
  EXPECT_EQ(ShownOffset(), c.limit);
  EXPECT_EQ(LastCode(), c.topCode);
  ASSERT_TRUE(Drag(c.maximum + 50));  // the thumb stops at the end
  EXPECT_EQ(SliderPosition(), c.maximum);
  EXPECT_EQ(ShownOffset(), c.limit - c.maximum);
  EXPECT_EQ(LastCode(), c.bottomCode);
  // A page beyond the end stops there too.
  ASSERT_TRUE(Trough(false));
  EXPECT_EQ(SliderPosition(), c.maximum);
  EXPECT_EQ(LastCode(), c.bottomCode);
}

INSTANTIATE_TEST_SUITE_P(Points, SliderTableTest,
                         testing::Values(SliderCase{1, 0, 127, 173, -32595, -32768},
                                         SliderCase{2, 0, 127, 254, 127, -127},
                                         SliderCase{2, 1, 254, 254, 254, 0},
                                         SliderCase{3, 0, 46, 173, 32767, 32594},
                                         SliderCase{3, 1, 91, 218, 65535, 65317}),
                         [](const testing::TestParamInfo<SliderCase>& info) {
                           return "Step" + std::to_string(info.param.step) +
                                  (info.param.unipolar ? "Unipolar" : "Bipolar");
                         });

// One arrow click moves one code, one click in the trough ten; every
// notification writes, the end of the scroll the same code again and
// without a change of text.
TEST_F(TrimoutAdjustTest, ArrowsMoveOneCodeTheTroughTenAndTheEndOfScrollWritesAgain) {
  GoTo(2, 0);
  library.Clear();
  ASSERT_TRUE(Arrow(true));
  EXPECT_THAT(library.Codes(), ElementsAre(1, 1));
  ASSERT_TRUE(Trough(false));
  EXPECT_THAT(library.Codes(), ElementsAre(1, 1, -9, -9));
  ASSERT_TRUE(Arrow(false));
  EXPECT_EQ(ShownOffset(), -10);
  EXPECT_EQ(SliderPosition(), 137);

  const std::string bits = Text(IDC_OFFSET_BITS), millivolts = Text(IDC_OFFSET_MV);
  const int updates = toolkit.Control(window, IDC_OFFSET_BITS).appearanceUpdates;
  library.Clear();
  ASSERT_TRUE(toolkit.Scroll(AdjustPage(), IDC_SLIDER, SB_ENDSCROLL, SliderPosition()));
  EXPECT_THAT(library.Codes(), ElementsAre(-10));
  EXPECT_EQ(Text(IDC_OFFSET_BITS), bits);
  EXPECT_EQ(Text(IDC_OFFSET_MV), millivolts);
  EXPECT_EQ(toolkit.Control(window, IDC_OFFSET_BITS).appearanceUpdates, updates);
  // Top and bottom notifications leave the slider where it is.
  ASSERT_TRUE(toolkit.Scroll(AdjustPage(), IDC_SLIDER, SB_TOP, SliderPosition()));
  EXPECT_EQ(ShownOffset(), -10);
}

struct TextCase {
  int step, unipolar, offset;
  const char* bits;
  const char* millivolts;
};

// The offset texts with the examples of the bipolar and unipolar ranges.
TEST_F(TrimoutAdjustTest, OffsetTextsInBitsAndMillivolts) {
  const std::vector<TextCase> cases = {
      {2, 0, 1, "Offset (Bits)  =  1", "Offset (mV)  =  0.306"},
      {1, 0, 127, "Offset (Bits)  =  127", "Offset (mV)  =  38.812"},
      {1, 0, -46, "Offset (Bits)  =  -46", "Offset (mV)  =  -14.058"},
      {2, 1, 1, "Offset (Bits)  =  1", "Offset (mV)  =  0.153"},
      {2, 0, 0, "Offset (Bits)  =  0", "Offset (mV)  =  0.000"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.bits);
    if (dlg->wizardStep != 0) {
      while (dlg->wizardStep != 0) ASSERT_TRUE(Previous());
    }
    GoTo(c.step, c.unipolar);
    const int limit = dlg->adjustPage.sliderLimit;
    ASSERT_TRUE(Drag(limit - c.offset));
    EXPECT_EQ(Text(IDC_OFFSET_BITS), c.bits);
    EXPECT_EQ(Text(IDC_OFFSET_MV), c.millivolts);
  }
}

// What each point asks for: the heading and the instruction with the
// point's voltage, and the prompt.
TEST_F(TrimoutAdjustTest, HeadingsAndInstructionsNameThePointsVoltage) {
  struct Case {
    int unipolar;
    std::vector<const char*> volts;
  };
  for (const Case& c : {Case{0, {"-10.000000", "0.000000", "9.999695"}},
                        Case{1, {"0.000000", "10.000000"}}}) {
    while (dlg->wizardStep != 0) ASSERT_TRUE(Previous());
    Choose(0, c.unipolar);
    for (const char* volts : c.volts) {
      ASSERT_TRUE(Next());
      EXPECT_EQ(Text(IDC_HEADING), std::string("Calibrating DAC 0 at ") + volts + " volts");
      EXPECT_EQ(Text(IDC_PROMPT), "\n\nClick Next to continue");
      EXPECT_EQ(toolkit.Text(AdjustPage(), IDC_INSTRUCTION),
                std::string("Measure the output voltage of DAC 0.\n\nAdjust the slider until the "
                            "measured voltage is ") + volts + ".");
    }
    EXPECT_EQ(LastCode(), c.unipolar ? 65444 : 32721);
  }
}

// A point entered again starts where the operator left it, writes that code
// and prepares nothing a second time.
TEST_F(TrimoutAdjustTest, ReturningToAPointKeepsItsOffset) {
  GoTo(1, 0);
  ASSERT_TRUE(Arrow(true));
  ASSERT_TRUE(Arrow(true));
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Trough(false));
  emulator->ClearLog();
  ASSERT_TRUE(Previous());
  EXPECT_EQ(dlg->wizardStep, 1);
  EXPECT_EQ(SliderPosition(), 127 - 2);
  EXPECT_EQ(ShownOffset(), 2);
  EXPECT_EQ(LastCode(), -32722 + 2);
  EXPECT_TRUE(emulator->Log().empty()) << "the board is prepared once";
  ASSERT_TRUE(Next());
  EXPECT_EQ(ShownOffset(), -10);
  // Back to the settings page and on again keeps them too.
  ASSERT_TRUE(Previous());
  ASSERT_TRUE(Previous());
  ASSERT_TRUE(Next());
  EXPECT_EQ(ShownOffset(), 2);
  EXPECT_EQ(dlg->offsetZero, -10);
}

// A write the library refuses: the title says so, the offsets are not
// shown, the offset stays recorded; the next movement writes again.
TEST_F(TrimoutAdjustTest, AFailingOutputWriteIsShownAndTheNextMoveRetries) {
  GoTo(2, 0);
  ASSERT_TRUE(emulator->FailLibraryCall(0, "QX_SetDaOutput", -17, emu::FaultMode::Once));
  ASSERT_TRUE(toolkit.Scroll(AdjustPage(), IDC_SLIDER, SB_LINEUP, SliderPosition()));
  EXPECT_EQ(toolkit.Caption(window), "Zov73ER DAC Calibration:  ERROR");
  EXPECT_EQ(Text(IDC_OFFSET_BITS), "");
  EXPECT_EQ(Text(IDC_OFFSET_MV), "");
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "VEMKO Error -17 from QX_SetDaOutput");
  EXPECT_EQ(dlg->offsetZero, 1);
  EXPECT_EQ(SliderPosition(), 126);

  ASSERT_TRUE(toolkit.Scroll(AdjustPage(), IDC_SLIDER, SB_ENDSCROLL, SliderPosition()));
  EXPECT_EQ(Text(IDC_OFFSET_BITS), "Offset (Bits)  =  1");
  EXPECT_EQ(LastCode(), 1);
  EXPECT_EQ(toolkit.Caption(window), "Zov73ER DAC Calibration:  ERROR") << "until the next title";
}

// In debug mode nothing is written; the text says what would be.
TEST_F(TrimoutAdjustTest, DebugModeDescribesTheOutputInstead) {
  ASSERT_EQ(toolkit.SendMessage(window, WM_COMMAND, IDC_DEBUG, 0), 1);
  toolkit.PumpMessages();
  EXPECT_TRUE(Shown(IDC_DEBUG_LABEL));
  library.Clear();
  emulator->ClearLog();
  GoTo(1, 0);
  EXPECT_EQ(Text(IDC_DEBUG_TEXT), "Setting  802E  ( -10.000000V )");
  while (dlg->wizardStep != 0) ASSERT_TRUE(Previous());
  GoTo(3, 1);
  ASSERT_TRUE(Drag(0));
  EXPECT_EQ(Text(IDC_DEBUG_TEXT), "Setting  FFFF  ( 10.013905V )");
  EXPECT_EQ(Text(IDC_OFFSET_BITS), "Offset (Bits)  =  91");
  EXPECT_TRUE(library.Codes().empty());
  EXPECT_TRUE(emulator->Log().empty());
}

}  // namespace
}  // namespace kelm
