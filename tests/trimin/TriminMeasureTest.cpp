// The measurement step: the offset limits, what a pass and a failure leave
// on the page, the histogram, and every failure of the board or the library
// with the state it leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "tests/trimin/TriminFixture.h"

namespace kelm::test {
namespace {

using testing::StartsWith;

// Drives the wizard against emulated boards and reads the result back from the dialog's fields,
// its control texts, the recorded message boxes and the emulator's memory. A typical test adds
// boards, starts the wizard, moves to a page, sets the board's error with ApplyOffset and runs
// Calibrate, so boards must exist before Start. Page 1 measures the negative point, page 2 zero
// and page 3 positive. Tests of several cases give each case a board of its own and switch with
// ChooseBoard, since Start has already opened board 0. Boxes pile up over a whole test, so later
// cases count from the number present before their step.
class TriminMeasure : public TriminFixture {
 protected:
  // Starts on board 0 of the model (both gain-1 tables programmed) and
  // shows page `page` at gain button `gainButton`.
  void StartOnPage(int model, int page, bool unipolar = false, int gainButton = 0) {
    AddBoard(0, IdealBoard(model));
    ProgramGainTables(0);
    Start(0);
    if (unipolar) {
      // A fatal assertion in a helper returns from the helper only, so the calling test runs on
      // after a failed click here and may report follow-on failures.
      ASSERT_TRUE(Click(IDC_UNIPOLAR));
    }
    ASSERT_TRUE(Click(IDC_GAIN1 + gainButton));
    dlg->GoToPage(page);
  }
  // Holds the boxes since the start of the test, oldest first. Comparing the whole vector
  // therefore also proves that no other box came up.
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const RecordedBox& box : toolkit.Boxes()) texts.push_back(box.text);
    return texts;
  }
  // The controls a step disables while it runs are usable again.
  void ExpectControlsBack() {
    for (int id : {IDC_CALIBRATE, IDC_PREVIOUS, IDC_NEXT}) EXPECT_TRUE(Enabled(id)) << id;
    for (int position = 0; position < dlg->Menu()->m_menuCount; ++position)
      EXPECT_TRUE(toolkit.IsBarPositionEnabled(Window(), position)) << "menu " << position;
  }
};

// ------------------------------------------------------------------ limits

TEST_F(TriminMeasure, OffsetLimitDependsOnResolutionAndGain) {
  // CheckOffset gets its setup and codes as arguments, so this test needs neither a board nor a
  // started dialog.
  CTriminDlg wizard(services);
  const struct {
    int model, gain, expected, measured;
    // The offset is expected minus measured: -2000 - (-1873) = -127 passes, and one code further,
    // -128, gives -1. The offset is filled in on failure too. Models 7300 to 7302 allow 127 codes
    // at gain 1 and 2047 at the higher gains listed; 7303 and 7304 allow 2047 at gain 1 as well.
    int result, offset;
  } cases[] = {
      {7300, 1, 0, -127, 0, 127},       {7300, 1, 0, -128, -1, 128},
      {7301, 1, -2000, -1873, 0, -127}, {7301, 1, -2000, -1872, -1, -128},
      {7302, 1, 1999, 1872, 0, 127},    {7302, 1, 1999, 1871, -1, 128},
      {7301, 2, 0, 2047, 0, -2047},     {7301, 8, 0, 2048, -1, -2048},
      {7302, 1000, 1900, -147, 0, 2047}, {7302, 10, 1900, -148, -1, 2048},
      {7303, 1, 32241, 30194, 0, 2047}, {7303, 1, 32241, 30193, -1, 2048},
      {7304, 100, 0, -2047, 0, 2047},   {7304, 10, 0, 2048, -1, -2048},
      {7304, 1, -32242, -30195, 0, -2047}, {7304, 1, -32242, -30194, -1, -2048},
      // Both codes are taken as signed 16-bit values: 64483 and 64490 are
      // -1053 and -1046, seven codes apart.
      {7303, 1, 64483, 64490, 0, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " gain " << c.gain << " measured " << c.measured);
    AcquisitionSetup setup;
    setup.boardModel = c.model;
    setup.gain = c.gain;
    int offset = 0;
    EXPECT_EQ(wizard.CheckOffset(setup, c.expected, c.measured, offset), c.result);
    EXPECT_EQ(offset, c.offset);
  }
}

TEST_F(TriminMeasure, PassShowsTheCorrectionAndStartsTheLiveWorker) {
  StartOnPage(7301, 1);
  ApplyOffset(-127);
  Calibrate();
  EXPECT_EQ(dlg->statusNegative, kPassed);
  EXPECT_EQ(dlg->errorNegative, -127);
  // The stored code is the reading itself, expected minus error, cut to 12 bits: -2000 + 127 =
  // -1873, which is 2223 after the mask.
  EXPECT_EQ(dlg->codeNegative, (-2000 + 127) & 0x0FFF);
  EXPECT_EQ(dlg->restorePending, 1);
  EXPECT_TRUE(Shown(IDC_MESSAGE1));
  EXPECT_TRUE(Shown(IDC_MESSAGE2));
  EXPECT_EQ(Text(IDC_MESSAGE1), "-10.000000");
  // The error in volts at 5 mV a code: -127 x 0.005 = -0.635.
  EXPECT_EQ(Text(IDC_MESSAGE2), "-0.635000");
  EXPECT_EQ(ColourOf(IDC_MESSAGE1), kBlack);
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\nClick Next to calibrate at 0.0000 volts");
  // The first bin lies three codes below the expected one: -2003 x 5 mV = -10.0150 V. The reading
  // is 127 codes away, so this bin stays empty.
  EXPECT_THAT(Text(IDC_HISTOGRAM), StartsWith(" -10.0150\t    0\n"));
  EXPECT_EQ(WorkerState(), 1);
  EXPECT_EQ(toolkit.BoxCount(), 0u);
  ExpectControlsBack();
}

TEST_F(TriminMeasure, OffsetBeyondTheLimitFailsThePointAndStartsNoWorker) {
  StartOnPage(7301, 1);
  ApplyOffset(-128);
  Calibrate();
  // Fatal, because the next line indexes the first box.
  ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Voltage out of range"});
  EXPECT_EQ(toolkit.Boxes()[0].icon, BoxIcon::Exclamation);
  EXPECT_EQ(dlg->statusNegative, kFailed);
  EXPECT_EQ(dlg->errorNegative, -128);
  EXPECT_EQ(dlg->codeNegative, (-2000 + 128) & 0x0FFF);
  {
    // liveOffset is read under the dialog's lock, and the block releases it before the remaining
    // checks call back into the dialog.
    std::lock_guard guard(dlg->lock);
    EXPECT_EQ(dlg->liveOffset, -128);
  }
  // A failed point still shows its voltages; the colour and the bottom label tell it from a passed
  // one.
  EXPECT_EQ(Text(IDC_MESSAGE1), "-10.000000");
  EXPECT_EQ(Text(IDC_MESSAGE2), "-0.640000");
  EXPECT_EQ(ColourOf(IDC_MESSAGE1), kDarkRed);
  EXPECT_EQ(ColourOf(IDC_MESSAGE2), kDarkRed);
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\nOffset too large, calibration failed");
  EXPECT_EQ(Text(IDC_HISTOGRAM), "");
  EXPECT_EQ(WorkerState(), 0);
  ExpectControlsBack();
}

TEST_F(TriminMeasure, SixteenBitUnipolarPositivePointReadsAsAPositiveVoltage) {
  StartOnPage(7303, 3, true);
  // The cast gives the unsigned code. Taken as signed it would be -1053, and the voltage below
  // would come out negative.
  ASSERT_EQ(static_cast<std::uint16_t>(dlg->expectedCode), 64483);
  ApplyOffset(-7);
  Calibrate();
  EXPECT_EQ(dlg->statusPositive, kPassed);
  EXPECT_EQ(dlg->errorPositive, -7);
  // The error is -7, so the reading lies seven codes above the expected one: 64483 + 7 = 64490.
  EXPECT_EQ(dlg->codePositive, 64490);
  EXPECT_THAT(Text(IDC_MESSAGE1), StartsWith("9.9998"));
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\nClick Next to view/save calibration results");
  EXPECT_THAT(Text(IDC_HISTOGRAM), StartsWith(" 9.9994\t    0\n"));
}

// --------------------------------------------------------------- histogram

TEST_F(TriminMeasure, HistogramCountsEightCodesFromTheBaseAndTheRestAsOutOfRange) {
  StartOnPage(7301, 1);
  // Three codes below the expected -2000, as in a real step at this point; the bins cover -2003 to
  // -1996.
  const int base = -2003;
  // base - 1 and base + 8 fall outside; k + 1 samples at base + k.
  std::array<std::int16_t, kBlockSamples> samples{};
  std::size_t next = 0;
  auto put = [&](int code, int count) {
    for (int i = 0; i < count; ++i) samples[next++] = static_cast<std::int16_t>(code);
  };
  for (int k = 0; k < 8; ++k) put(base + k, k + 1);
  put(base - 1, 7);
  put(base + 8, 5);
  // Fills the block with code 0, far outside the bins. The bins hold 1 + 2 + ... + 8 = 36 samples,
  // so 1000 - 36 = 964 are out of range: 7 below, 5 above and 952 zeros.
  put(0, static_cast<int>(kBlockSamples - next));

  dlg->BuildHistogram(samples.data(), 0, base);
  EXPECT_EQ(dlg->m_histogramText,
            " -10.0150\t    1\n -10.0100\t    2\n -10.0050\t    3\n -10.0000\t    4\n"
            " -9.9950\t    5\n -9.9900\t    6\n -9.9850\t    7\n -9.9800\t    8\n"
            " Out of Range  \t  964");
  // The offset moves the samples before they are counted.
  dlg->BuildHistogram(samples.data(), 1, base);
  // With offset 1 the seven samples at base - 1 land in the first bin, and the single one at base
  // moves to the second.
  EXPECT_THAT(dlg->m_histogramText, StartsWith(" -10.0150\t    7\n -10.0100\t    1\n"));
}

TEST_F(TriminMeasure, UnipolarHistogramVoltagesAreUnsigned) {
  StartOnPage(7303, 3, true);
  std::array<std::int16_t, kBlockSamples> samples{};
  // As a 16-bit signed value this is -1056, yet the bin must read 9.9994 V.
  samples.fill(static_cast<std::int16_t>(64480));
  dlg->BuildHistogram(samples.data(), 0, static_cast<std::int16_t>(64480));
  EXPECT_THAT(dlg->m_histogramText, StartsWith(" 9.9994\t 1000\n 9.9995\t    0\n"));
}

TEST_F(TriminMeasure, UnipolarZeroPointBinsBelowZeroShowNegativeVoltages) {
  // The base is three codes below zero, so the fourth bin is 0.0000 and takes all 1000 samples. A
  // code is 2.5 mV on the 7301; on the 7303 it is about 0.155 mV, which makes the rounded labels
  // step unevenly.
  const struct {
    int model;
    const char* histogram;
  } cases[] = {
      {7301,
       " -0.0075\t    0\n -0.0050\t    0\n -0.0025\t    0\n 0.0000\t 1000\n"
       " 0.0025\t    0\n 0.0050\t    0\n 0.0075\t    0\n 0.0100\t    0\n"
       " Out of Range  \t    0"},
      {7303,
       " -0.0005\t    0\n -0.0003\t    0\n -0.0002\t    0\n 0.0000\t 1000\n"
       " 0.0002\t    0\n 0.0003\t    0\n 0.0005\t    0\n 0.0006\t    0\n"
       " Out of Range  \t    0"},
  };
  int board = 0;
  for (const auto& c : cases) {
    AddBoard(board, IdealBoard(c.model));
    ProgramGainTables(board);
    ++board;
  }
  Start(0);
  for (board = 0; board < static_cast<int>(std::size(cases)); ++board) {
    SCOPED_TRACE(cases[board].model);
    if (board > 0) ChooseBoard(board);
    // The range is chosen anew after each change of board, and before the page is entered.
    ASSERT_TRUE(Click(IDC_UNIPOLAR));
    dlg->GoToPage(2);
    ApplyOffset(0);
    Calibrate();
    EXPECT_EQ(Text(IDC_HISTOGRAM), cases[board].histogram);
  }
}

TEST_F(TriminMeasure, NoHistogramAtTheHighestGains) {
  const struct {
    int model, gainButton;
    bool drawn;
  } cases[] = {
      {7302, 2, true}, {7302, 3, false}, {7303, 3, true},
      {7304, 1, true}, {7304, 2, false}, {7304, 3, false},
  };
  int board = 0;
  for (const auto& c : cases) {
    AddBoard(board, IdealBoard(c.model));
    ProgramGainTables(board);
    ++board;
  }
  Start(0);
  // All samples equal the base passed below, so a histogram that is drawn has 1000 in its first
  // bin and cannot match the marker text.
  std::array<std::int16_t, kBlockSamples> samples{};
  for (board = 0; board < static_cast<int>(std::size(cases)); ++board) {
    const auto& c = cases[board];
    SCOPED_TRACE(testing::Message() << c.model << " gain button " << c.gainButton);
    if (board > 0) ChooseBoard(board);
    ASSERT_TRUE(Click(IDC_GAIN1 + c.gainButton));
    dlg->GoToPage(1);
    EXPECT_EQ(Text(IDC_TITLE3), c.drawn ? "Histogram :" : " ");
    // A marker text: where no histogram is drawn, BuildHistogram must return without touching the
    // member, not clear it.
    dlg->m_histogramText = "as before";
    dlg->BuildHistogram(samples.data(), 0, 0);
    EXPECT_EQ(dlg->m_histogramText != "as before", c.drawn);
    dlg->GoToPage(0);
  }
}

// ---------------------------------------------------------------- failures

TEST_F(TriminMeasure, FailedReadOfTheStoredConstantsAbandonsTheStep) {
  // The DAC table cases need variantV set on their board, so that the step reads those tables and
  // meets the fault.
  const struct {
    std::uint32_t code;
    bool variantV;
  } cases[] = {
      {IOCTL_READ_GAIN_OFFSETS, false},
      {IOCTL_READ_ADC_TABLE, false},
      {IOCTL_READ_DAC0_TABLE, true},
      {IOCTL_READ_DAC1_TABLE, true},
  };
  for (int board = 0; board < 4; ++board) {
    emu::BoardDescription d = IdealBoard(7301);
    d.variantV = cases[board].variantV;
    AddBoard(board, d);
  }
  Start(0);
  for (int board = 0; board < 4; ++board) {
    SCOPED_TRACE(board);
    if (board > 0) ChooseBoard(board);
    // Armed after the board is chosen, so that the single fault is met by the step and not used up
    // while the board is opened.
    ASSERT_TRUE(emulator->FailRequest(board, cases[board].code, emu::FaultMode::Once));
    const std::size_t before = toolkit.BoxCount();
    ASSERT_TRUE(Click(IDC_NEXT));
    ASSERT_TRUE(Click(IDC_CALIBRATE));
    ASSERT_EQ(toolkit.BoxCount(), before + 1);
    EXPECT_EQ(toolkit.Boxes().back().text, "ADC EEPROM Calibration Read Failed");
    EXPECT_EQ(toolkit.Boxes().back().icon, BoxIcon::Exclamation);
    // Unlike a block that cannot be acquired, a failed read of the constants leaves the point not
    // run rather than failed. The restore is still pending in both cases.
    EXPECT_EQ(dlg->statusNegative, kNotRun);
    EXPECT_EQ(dlg->restorePending, 1);
    EXPECT_EQ(WorkerState(), 0);
    ExpectControlsBack();
  }
}

TEST_F(TriminMeasure, BlockThatCannotBeAcquiredFailsThePoint) {
  // Two boxes come up for each case, first the library's with its own code and then the wizard's,
  // which says -1 whatever that code was.
  const struct {
    const char* name;
    const char* libraryBox;
  } cases[] = {
      {"init", "VEMKO Error -9 from QX_InitDevice"},
      {"start", "VEMKO Error -11 from QX_StartDevice"},
      {"channels", "VEMKO Error -4 from QX_SetChannelList"},
      {"time-out", "VEMKO Error -1 from A Backgound data buffer 10 second timeout occured"},
      {"short buffer", "VEMKO Error 17 from the current Buffer"},
  };
  for (int board = 0; board < 5; ++board) AddBoard(board, IdealBoard(7301));
  emulator->FailLibraryCall(0, "QX_InitDevice", -9, emu::FaultMode::Once);
  emulator->FailLibraryCall(1, "QX_StartDevice", -11, emu::FaultMode::Once);
  emulator->FailLibraryCall(2, "QX_SetChannelList", -4, emu::FaultMode::Once);
  emulator->SetNeverDeliver(3, true);
  // One sample short of the 1000 in a block, reported with error 17.
  emulator->SetShortBuffer(4, 999, 17);
  Start(0);
  for (int board = 0; board < 5; ++board) {
    SCOPED_TRACE(cases[board].name);
    if (board > 0) ChooseBoard(board);
    ASSERT_TRUE(Click(IDC_NEXT));
    const std::size_t before = toolkit.BoxCount();
    Calibrate();
    const std::vector<std::string> boxes = BoxTexts();
    // Compares just the boxes this board added; the earlier ones belong to the boards before it.
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<long>(before), boxes.end()),
              (std::vector<std::string>{cases[board].libraryBox,
                                        "Unable to make measurements\nError = -1"}));
    EXPECT_EQ(toolkit.Boxes().back().icon, BoxIcon::Exclamation);
    EXPECT_EQ(dlg->statusNegative, kFailed);
    EXPECT_EQ(dlg->restorePending, 1);
    EXPECT_EQ(WorkerState(), 0);
    ExpectControlsBack();
  }
}

// The parameter is the request that fails while the stored constants are being restored.
class TriminRestoreFailure : public TriminMeasure,
                             public testing::WithParamInterface<std::uint32_t> {};

TEST_P(TriminRestoreFailure, IsShownAndTheImageIsStillLoaded) {
  StartOnPage(7301, 1);
  ApplyOffset(0);
  Calibrate();
  const emu::CalibrationWords stored = emulator->Eeprom(0);
  // The step must have changed the working copy, or the final comparison would hold even if
  // nothing had been restored.
  ASSERT_NE(emulator->Ram(0), stored);
  // Armed after Calibrate, because the step reads the same constants and would use up the single
  // fault.
  ASSERT_TRUE(emulator->FailRequest(0, GetParam(), emu::FaultMode::Once));
  // Leaving the wizard is what triggers the pending restore; the pump then waits until the window
  // has ended.
  ASSERT_TRUE(Click(IDOK));
  toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
  EXPECT_EQ(toolkit.Boxes().back().text, "ADC EEPROM Calibration Restore Failed, Reboot the PC");
  // The image holds what the step read from the same store.
  EXPECT_EQ(emulator->Ram(0), stored);
}

INSTANTIATE_TEST_SUITE_P(StoredReads, TriminRestoreFailure,
                         testing::Values(IOCTL_READ_ADC_TABLE, IOCTL_READ_GAIN_OFFSETS));

TEST_F(TriminMeasure, RestoreThatCannotReadTheDacTablesStops) {
  emu::BoardDescription d = IdealBoard(7301);
  d.variantV = true;
  AddBoard(0, d);
  Start(0);
  ASSERT_TRUE(Click(IDC_NEXT));
  ApplyOffset(0);
  Calibrate();
  // Taken after the step and before the exit, so that the comparison shows which words the restore
  // left alone.
  const emu::CalibrationWords cleared = emulator->Ram(0);
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_READ_DAC1_TABLE, emu::FaultMode::Once));
  ASSERT_TRUE(Click(IDOK));
  toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
  EXPECT_EQ(toolkit.Boxes().back().text, "ADC EEPROM Calibration Read Failed");
  // The gain offsets went back before the DAC tables were read; the ADC
  // table words did not.
  const emu::CalibrationWords after = emulator->Ram(0);
  // Words 0 to 255 are the ADC table and word 768 belongs to the gain offsets. The first group
  // still equals the copy taken before the exit, the other equals the EEPROM.
  EXPECT_EQ(std::vector<std::uint32_t>(after.begin(), after.begin() + 256),
            std::vector<std::uint32_t>(cleared.begin(), cleared.begin() + 256));
  EXPECT_EQ(after[768], emulator->Eeprom(0)[768]);
}

}  // namespace
}  // namespace kelm::test
