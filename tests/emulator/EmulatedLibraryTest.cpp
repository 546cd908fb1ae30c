/*
 * Drives the emulated acquisition library through the same calls its client programs make and
 * compares return codes, buffers and timing with fixed expectations. Each test creates boards in
 * an in-memory emulator, which also writes a matching configuration file, then loads the
 * environment, allocates a device handle, configures, initialises, starts and polls for a finished
 * block. The emulator, the library and a manual clock are shared through the fixture, so a test
 * can change a board's errors, memory or injected failures between calls and see the effect in the
 * next result. Time passes only when a poll waits or a test advances the clock, which lets pacing
 * be compared exactly.
 */
#include "emulator/EmulatedLibrary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "common/device/DriverRequests.h"

#include "common/device/CalibrationImage.h"
#include "emulator/tolvex.h"
#include "tests/emulator/LibraryFixture.h"

namespace kelm::emu {
namespace {

using test::LibraryFixture;
using test::NumericList;
using test::TextList;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Three boards that differ where the set-up differs: 7301 returns 12-bit samples, 7304 returns
// 16-bit samples, and 7300 gets a channel list without a gain, no cold-junction list and
// single-ended inputs. Tests rely on these numbers, for example on board 0 being a 7301.
class EmulatedLibraryTest : public LibraryFixture {
 protected:
  void SetUp() override {
    AddBoard(0, Ideal(7301, true));
    AddBoard(1, Ideal(7300));
    AddBoard(2, Ideal(7304));
    CalibrationWords neutral{};
    for (int b = 0; b < 3; ++b) emulator->SetRam(b, neutral);
  }
};

// Trimin's block set-up and Trimout's output set-up, on each model.
TEST_F(EmulatedLibraryTest, TheProgramsCallSequencesSucceed) {
  // Nothing is loaded yet, and releasing must still succeed, because a program may begin with a
  // release to clear whatever an earlier run left behind.
  ASSERT_EQ(library.QX_ReleaseEnvironment(), 0);
  for (int board : {0, 1, 2}) {
    const int model = emulator->Description(board)->model;
    // Allocate loads the environment again on every pass, so loading over an already loaded
    // environment has to return 0 as well.
    const std::int32_t adc = Allocate("ADC0", board);
    ASSERT_GE(adc, 0);
    // The boards come from Ideal with a time scale of 0, so the block is due at once and the
    // ten-second polling limit in Block is not reached.
    EXPECT_EQ(Block(adc, model, {}).size(), 1000u) << model;
    EXPECT_EQ(library.QX_StopDevice(adc), 0);
    EXPECT_EQ(library.QX_ReleaseDevice(adc), 0);

    for (const char* name : {"DAC0", "DAC1"}) {
      const std::int32_t dac = library.QX_AllocateDevice(name, board);
      ASSERT_GE(dac, 0);
      EXPECT_EQ(library.QX_SetDataOffset(dac, "UNIPOLAR"), 0);
      EXPECT_EQ(library.QX_InitDevice(dac), 0);
      // 65444 fits only the unipolar range of 0 to 65535, so this passes only because the data
      // offset was set before QX_InitDevice. Success is 1 here, not 0 as in the calls around it.
      EXPECT_EQ(library.QX_SetDaOutput(dac, 65444.0, 2), 1);
      EXPECT_EQ(library.QX_ReleaseDevice(dac), 0);
    }
  }
  EXPECT_EQ(library.QX_ReleaseEnvironment(), 0);
}

TEST_F(EmulatedLibraryTest, EnvironmentAndAllocationAreChecked) {
  // The fixture writes the configuration file but does not load it, so this is the state before
  // any QX_LoadEnvironment.
  EXPECT_EQ(library.QX_AllocateDevice("ADC0", 0), QX_ERROR_NO_ENVIRONMENT);
  EXPECT_EQ(library.QX_LoadEnvironment(nullptr), QX_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(library.QX_LoadEnvironment("/missing.con"), QX_ERROR_CON_FILE);
  // One file, three mismatches: section 0 names a different model from the board present, section
  // 1 names a model the library does not know, and section 3 follows a missing section 2.
  reader.SetFile("/other.con", "[Board0]\nBoardName=Pci7302MF\n[Board1]\nBoardName=Pci7399MF\n"
                               "[Board3]\nBoardName=Pci7300MF\n");
  // Loading succeeds in spite of the bad entries; each one shows up only when a device is
  // allocated on that board.
  ASSERT_EQ(library.QX_LoadEnvironment("/other.con"), 0);
  EXPECT_EQ(library.QX_AllocateDevice("ADC0", 0), QX_ERROR_NO_HARDWARE);  // board 0 is a 7301
  EXPECT_EQ(library.QX_AllocateDevice("ADC0", 1), QX_ERROR_UNKNOWN_BOARD);
  EXPECT_EQ(library.QX_AllocateDevice("ADC0", 3), QX_ERROR_UNKNOWN_BOARD);  // after the gap

  ASSERT_EQ(library.QX_LoadEnvironment(test::kConFile), 0);
  // Device names match exactly: a wrong index, lower case, an empty name and a trailing blank are
  // all refused, and none is trimmed or folded to "ADC0".
  for (const char* name : {"ADC1", "adc0", "DAC2", "", "ADC0 "})
    EXPECT_EQ(library.QX_AllocateDevice(name, 0), QX_ERROR_UNKNOWN_DEVICE) << name;
  EXPECT_EQ(library.QX_AllocateDevice(nullptr, 0), QX_ERROR_BAD_ARGUMENT);
  EXPECT_EQ(library.QX_AllocateDevice("ADC0", 7), QX_ERROR_UNKNOWN_BOARD);
  EXPECT_EQ(library.QX_AllocateDevice("ADC0", -1), QX_ERROR_UNKNOWN_BOARD);

  const std::int32_t first = library.QX_AllocateDevice("ADC0", 0);
  const std::int32_t second = library.QX_AllocateDevice("DAC1", 0);
  EXPECT_GE(first, 0);
  EXPECT_NE(first, second);
  // Handles die with their release and with the environment.
  EXPECT_EQ(library.QX_ReleaseDevice(first), 0);
  // A second release of the same handle is an error, not a silent success, so a double release in
  // a caller becomes visible.
  EXPECT_EQ(library.QX_ReleaseDevice(first), QX_ERROR_BAD_HANDLE);
  EXPECT_EQ(library.QX_InitDevice(first), QX_ERROR_BAD_HANDLE);
  EXPECT_EQ(library.QX_ReleaseEnvironment(), 0);
  // This handle was not released on its own; releasing the environment alone has to invalidate it.
  EXPECT_EQ(library.QX_InitDevice(second), QX_ERROR_BAD_HANDLE);
  EXPECT_EQ(library.QX_SetDaOutput(12345, 0, 2), QX_ERROR_BAD_HANDLE);
  // This call returns a pointer and has no room for an error code, so a dead handle looks the same
  // as a block that is not ready: null.
  EXPECT_EQ(library.QX_GetDoneBuffPtr(second), nullptr);
}

TEST_F(EmulatedLibraryTest, ConfigurationCallsRefuseWhatTheyDoNotKnow) {
  const std::int32_t adc = Allocate("ADC0", 0);      // 7301: gains 1 2 4 8
  const std::int32_t adc7300 = library.QX_AllocateDevice("ADC0", 1);
  const std::int32_t dac = library.QX_AllocateDevice("DAC0", 0);
  // A channel list is a pair of channel and gain code, here channel 0 with gain 10, which belongs
  // to the 7302 and 7304 style of gains and not to a 7301.
  const QX_List gain10 = NumericList({0, 10});
  const QX_List channel16 = NumericList({16, 1});
  const QX_List threeEntries = NumericList({0, 1, 2});
  const QX_List textChannels = TextList("0", 1);
  // The accepted form is a channel of one or two digits, 0 to 15, followed by a thermocouple-style
  // name in brackets with its first letter in upper case, and a count of 1. Each of the lists
  // below breaks one part of that form, except cjLast, which sits on the upper channel limit.
  const QX_List goodCj = TextList("0(BNBS)", 1);
  const QX_List cjTwo = TextList("0(BNBS)", 2);
  const QX_List cjBad = TextList("0(bNBS)", 1);
  const QX_List cjLast = TextList("15(ANBS)", 1);
  const QX_List cjChannel16 = TextList("16(BNBS)", 1);
  const QX_List cjThreeDigits = TextList("001(BNBS)", 1);
  const QX_List cjNoChannel = TextList("(BNBS)", 1);
  const QX_List cjTail = TextList("0(BNBS)x", 1);
  const QX_List cjName = TextList("0(BNBX)", 1);
  const QX_List panelsBad = TextList("NONE,PCI_TB7300_9", 2);
  const QX_List panelsThree = TextList("NONE,NONE,NONE", 3);
  const QX_List panelsEmpty = TextList("", 0);
  QX_List unterminated = TextList("", 1);
  // Fills the whole text field so that it holds no terminating zero. The count and entries follow
  // directly in the record, so a parser that trusts the terminator would run on into them.
  std::memset(unterminated.text, 'N', sizeof unterminated.text);
  const QX_List numericPanels = NumericList({0});
  const QX_List panelsGood = TextList("PCI_TB7300_TC,PCI_TB7300_64", 2);

  struct Case {
    const char* what;
    std::int32_t result;
    std::int32_t expected;
  };
  // NaN compares false with every bound, so a check written as "below the minimum or above the
  // maximum" would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The calls run while this table is being built, from top to bottom, and the loop below only
  // compares the stored results. Order therefore matters: the "before init" rows hold only because
  // no earlier row initialises adc or dac, and settings accepted in one row stay in force for the
  // next.
  const Case cases[] = {
      {"gain of another model", library.QX_SetChannelList(adc, &gain10), QX_ERROR_NOT_SUPPORTED},
      {"channel 16", library.QX_SetChannelList(adc, &channel16), QX_ERROR_BAD_LIST},
      {"three entries", library.QX_SetChannelList(adc, &threeEntries), QX_ERROR_BAD_LIST},
      {"text channel list", library.QX_SetChannelList(adc, &textChannels), QX_ERROR_BAD_LIST},
      {"null channel list", library.QX_SetChannelList(adc, nullptr), QX_ERROR_BAD_ARGUMENT},
      {"channels on a DAC", library.QX_SetChannelList(dac, &gain10), QX_ERROR_WRONG_DEVICE},
      {"external clock", library.QX_SetClockSource(adc, "EXTERNAL"), QX_ERROR_UNKNOWN_TEXT},
      {"lower-case source", library.QX_SetClockSource(adc, "internal"), QX_ERROR_UNKNOWN_TEXT},
      {"null source", library.QX_SetClockSource(adc, nullptr), QX_ERROR_BAD_ARGUMENT},
      {"rate 0", library.QX_SetClockRate(adc, 0, 1), QX_ERROR_OUT_OF_RANGE},
      {"rate NaN", library.QX_SetClockRate(adc, nan, 1), QX_ERROR_OUT_OF_RANGE},
      {"rate too high", library.QX_SetClockRate(adc, 1e6, 1), QX_ERROR_OUT_OF_RANGE},
      {"rate unit 2", library.QX_SetClockRate(adc, 1000, 2), QX_ERROR_BAD_ARGUMENT},
      {"cold junction", library.QX_SetCjList(adc, &goodCj), 0},
      {"cold junction count 2", library.QX_SetCjList(adc, &cjTwo), QX_ERROR_BAD_LIST},
      {"cold junction letter", library.QX_SetCjList(adc, &cjBad), QX_ERROR_BAD_LIST},
      {"cold junction at channel 15", library.QX_SetCjList(adc, &cjLast), 0},
      {"cold junction at channel 16", library.QX_SetCjList(adc, &cjChannel16), QX_ERROR_BAD_LIST},
      {"cold junction three digits", library.QX_SetCjList(adc, &cjThreeDigits), QX_ERROR_BAD_LIST},
      {"cold junction without channel", library.QX_SetCjList(adc, &cjNoChannel), QX_ERROR_BAD_LIST},
      {"cold junction with a tail", library.QX_SetCjList(adc, &cjTail), QX_ERROR_BAD_LIST},
      {"cold junction not NBS", library.QX_SetCjList(adc, &cjName), QX_ERROR_BAD_LIST},
      {"cold junction unterminated", library.QX_SetCjList(adc, &unterminated), QX_ERROR_BAD_LIST},
      {"panels", library.QX_SetExpPanels(adc, &panelsGood), 0},
      {"unknown panel", library.QX_SetExpPanels(adc, &panelsBad), QX_ERROR_BAD_LIST},
      {"three panels", library.QX_SetExpPanels(adc, &panelsThree), QX_ERROR_BAD_LIST},
      {"no panel", library.QX_SetExpPanels(adc, &panelsEmpty), QX_ERROR_BAD_LIST},
      {"numeric panels", library.QX_SetExpPanels(adc, &numericPanels), QX_ERROR_BAD_LIST},
      {"unterminated panels", library.QX_SetExpPanels(adc, &unterminated), QX_ERROR_BAD_LIST},
      {"DMA in capitals", library.QX_SetDataTransferMethod(adc, "DMA"), QX_ERROR_UNKNOWN_TEXT},
      {"differential 7300", library.QX_SetInputConfigGlobal(adc7300, "DIFFERENTIAL"),
       QX_ERROR_NOT_SUPPORTED},
      {"pseudo-differential", library.QX_SetInputConfigGlobal(adc, "PSEUDO_DIFFERENTIAL"), 0},
      {"input config typo", library.QX_SetInputConfigGlobal(adc, "SINGLE ENDED"),
       QX_ERROR_UNKNOWN_TEXT},
      {"data offset typo", library.QX_SetDataOffsetGlobal(adc, "BIPOLAR "), QX_ERROR_UNKNOWN_TEXT},
      {"dac data offset", library.QX_SetDataOffset(dac, "unipolar"), QX_ERROR_UNKNOWN_TEXT},
      {"null data offset", library.QX_SetDataOffset(dac, nullptr), QX_ERROR_BAD_ARGUMENT},
      {"packed data", library.QX_SetPackedData(adc, 1), QX_ERROR_NOT_SUPPORTED},
      {"packed data 5", library.QX_SetPackedData(adc, 5), QX_ERROR_BAD_ARGUMENT},
      {"start before init", library.QX_StartDevice(adc), QX_ERROR_NOT_INITIALISED},
      {"output before init", library.QX_SetDaOutput(dac, 0, 2), QX_ERROR_NOT_INITIALISED},
      {"output on the ADC", library.QX_SetDaOutput(adc, 0, 2), QX_ERROR_WRONG_DEVICE},
      {"start a DAC", library.QX_StartDevice(dac), QX_ERROR_WRONG_DEVICE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  // Without a data offset the output is bipolar: whole codes from -32768 to 32767. Hence 32768 is
  // one too many, -32768 is the lowest accepted, and 1.5 is refused instead of being rounded.
  ASSERT_EQ(library.QX_InitDevice(dac), 0);
  EXPECT_EQ(library.QX_SetDaOutput(dac, 1.5, 2), QX_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(library.QX_SetDaOutput(dac, 32768, 2), QX_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(library.QX_SetDaOutput(dac, -32768, 2), 1);
  EXPECT_EQ(library.QX_SetDaOutput(dac, 0, 1), QX_ERROR_BAD_ARGUMENT);
  // A new range takes effect at the next initialisation.
  ASSERT_EQ(library.QX_SetDataOffset(dac, "UNIPOLAR"), 0);
  // Still judged by the bipolar limits, although "UNIPOLAR" has already been accepted.
  EXPECT_EQ(library.QX_SetDaOutput(dac, 65535, 2), QX_ERROR_OUT_OF_RANGE);
  ASSERT_EQ(library.QX_InitDevice(dac), 0);
  EXPECT_EQ(library.QX_SetDaOutput(dac, 65535, 2), 1);
  // The lower limit has moved too: -1 was a valid code before the second initialisation and is now
  // below 0.
  EXPECT_EQ(library.QX_SetDaOutput(dac, -1, 2), QX_ERROR_OUT_OF_RANGE);
}

// The buffer record as the caller reads it, byte by byte.
TEST_F(EmulatedLibraryTest, BufferRecordCarriesItsFieldsAtTheirOffsets) {
  // The count and the status get different, unusual values, so a field read from the wrong offset
  // cannot pass by chance.
  emulator->SetShortBuffer(0, 10, -9);
  const std::int32_t adc = Allocate("ADC0", 0);
  Configure(adc, 7301, {});
  ASSERT_EQ(library.QX_InitDevice(adc), 0);
  ASSERT_EQ(library.QX_StartDevice(adc), 0);
  const QX_Buffer* buffer = library.QX_GetDoneBuffPtr(adc);
  ASSERT_NE(buffer, nullptr);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
  std::int16_t* samples = nullptr;
  std::uint32_t count = 0;
  std::int32_t status = 0;
  // memcpy reads each field without needing aligned or correctly typed access. The pointer takes
  // the eight bytes from 8 to 15, so the count can start at 16; this layout holds for a 64-bit
  // build.
  std::memcpy(&samples, bytes + 8, sizeof samples);
  std::memcpy(&count, bytes + 16, sizeof count);
  std::memcpy(&status, bytes + 40, sizeof status);
  EXPECT_EQ(samples, buffer->samples);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(status, -9);

  QX_List list{};
  const auto* listBytes = reinterpret_cast<const std::uint8_t*>(&list);
  // The offsets fix the list layout: a four-byte kind, 640 bytes up to the count at 644, then four
  // bytes of count before the entries at 648. Reordering or resizing a member breaks callers built
  // against this record.
  EXPECT_EQ(static_cast<const void*>(list.text), listBytes + 4);
  EXPECT_EQ(static_cast<const void*>(&list.count), listBytes + 644);
  EXPECT_EQ(static_cast<const void*>(list.entries), listBytes + 648);
}

// One steady input with known board errors and the mean it must give. Range 0 is bipolar with a
// signed mean, range 1 is unipolar with an unsigned one. The volts are at the input, before the
// gain; the offset is in codes and the gain error is a fraction, so 0.01 means one percent.
struct MeanCase {
  int model;
  int range;
  int gainCode;
  double volts;
  double offsetCodes;
  double gainError;
  int expectedMean;
};

// LibraryFixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BlockMean : public LibraryFixture, public testing::WithParamInterface<MeanCase> {};

// With no noise every sample of a steady input is the same code: the ideal
// code times (1 + gain error) plus the offset, rounded, within the range.
TEST_P(BlockMean, FollowsTheBoardsErrors) {
  const MeanCase& c = GetParam();
  BoardDescription d = Ideal(c.model);
  // Turns a gain code into its position in the board's own gain list: 1, 2, 4, 8 or 1, 10, 100,
  // 1000 become 0 to 3. Both lists share one mapping, and any other code also ends up as 3.
  const int gainIndex = c.gainCode == 1 ? 0 : c.gainCode == 2 || c.gainCode == 10 ? 1
                                          : c.gainCode == 4 || c.gainCode == 100 ? 2 : 3;
  d.adcOffsetCodes[c.range][gainIndex] = c.offsetCodes;
  d.adcGainError[c.range] = c.gainError;
  AddBoard(0, d);
  emulator->SetRam(0, CalibrationWords{});
  emulator->SetSourceVolts(0, c.volts);
  const std::int32_t adc = Allocate("ADC0", 0);
  const auto block = Block(adc, c.model, {c.range, c.gainCode});
  // Has to stop the test on a short block, since front() on an empty vector is undefined.
  ASSERT_EQ(block.size(), 1000u);
  EXPECT_THAT(block, testing::Each(block.front()));
  EXPECT_EQ(Mean(block, c.model, c.range), c.expectedMean);
}

// The 12-bit bipolar rows work out at 200 codes per volt: 5.0 V is 1000, times 1.01 plus 10.4 is
// 1020.4, so 1020. The unipolar row at gain 10 has 400 codes per volt: 0.5 V becomes 2000, times
// 0.99 plus 6 is 1986. A 16-bit unipolar code above 32767 is stored as a negative sample, such as
// 65535 as -1, and Mean converts it back.
INSTANTIATE_TEST_SUITE_P(
    KnownErrors, BlockMean,
    testing::Values(MeanCase{7301, 0, 1, 5.0, 10.4, 0.01, 1020},
                    MeanCase{7301, 0, 1, -10.0, -3, 0.002, -2007},
                    MeanCase{7302, 1, 10, 0.5, 6, -0.01, 1986},
                    MeanCase{7300, 0, 1, 12.0, 0, 0, 2047},   // clamped at the top
                    MeanCase{7301, 1, 1, -1.0, 0, 0, 0},      // unipolar bottom
                    MeanCase{7303, 0, 2, -2.5, 100, 0.001, -16037},
                    MeanCase{7304, 1, 1, 9.99985, -200, 0.003, 64476},
                    MeanCase{7303, 1, 1, 11.0, 0, 0, 65535}));

TEST_F(LibraryFixture, NoiseScattersSamplesAroundTheMean) {
  BoardDescription d = Ideal(7303);
  d.adcNoiseCodes = 4;
  AddBoard(0, d);
  emulator->SetRam(0, CalibrationWords{});
  emulator->SetSourceVolts(0, 1.0);
  const auto block = Block(Allocate("ADC0", 0), 7303, {});
  ASSERT_EQ(block.size(), 1000u);
  // Averaging 1000 independent samples shrinks the scatter about 32 times, so the mean stays
  // within one code although single samples lie more than ten codes apart.
  EXPECT_NEAR(Mean(block, 7303, 0), 3224, 1);
  const auto [low, high] = std::minmax_element(block.begin(), block.end());
  EXPECT_GT(*high - *low, 10);
}

TEST_F(LibraryFixture, GainOffsetsApplyOnlyOnBoardsThatCarryThem) {
  struct Case {
    int model;
    std::uint8_t boardLevel;
    int gainCode;
    int expected;
  };
  // The rows bracket the condition: a 7301 applies the gain offset at board level 17 but not at
  // 16, a 7300 does not apply it even at 17, and a 7304 at level 20 does.
  for (const Case& c : {Case{7301, 17, 2, 5}, Case{7301, 16, 2, 0}, Case{7300, 17, 1, 0},
                        Case{7304, 20, 1000, 5}}) {
    BoardDescription d = Ideal(c.model);
    d.boardLevel = c.boardLevel;
    AddBoard(0, d);
    CalibrationWords ram{};
    // Only the slot for unipolar at this row's gain is set, to 5. With the source left alone the
    // ideal code is 0, so a mean of 5 can come only from this word.
    ram[768 + GainOffsetSlot(1, c.gainCode)] = 5;
    emulator->SetRam(0, ram);
    const auto block = Block(Allocate("ADC0", 0), c.model, {1, c.gainCode});
    ASSERT_EQ(block.size(), 1000u);
    EXPECT_EQ(Mean(block, c.model, 1), c.expected) << c.model << " " << int(c.boardLevel);
  }
}

TEST_F(LibraryFixture, BlocksCompleteAtTheProgrammedClock) {
  BoardDescription d = Ideal(7301);
  // Ideal sets the scale to 0, which makes blocks due at once; 1 makes them take the time their
  // clock rate implies.
  d.timeScale = 1;
  AddBoard(0, d);
  const std::int32_t adc = Allocate("ADC0", 0);
  Configure(adc, 7301, {});
  // Overrides the 1000 Hz that Configure has just set, and has to come before QX_InitDevice. 1000
  // samples at 500 Hz take 2 seconds, so the blocks are due at 2 and 4 seconds without a restart
  // in between.
  ASSERT_EQ(library.QX_SetClockRate(adc, 500.0, 1), 0);
  ASSERT_EQ(library.QX_InitDevice(adc), 0);
  const auto start = clock.Now();
  ASSERT_EQ(library.QX_StartDevice(adc), 0);
  for (int block = 1; block <= 2; ++block) {
    int polls = 0;
    const QX_Buffer* buffer = nullptr;
    // Nothing in this loop advances the manual clock, so time moves only through the library's own
    // wait. If an empty poll did not wait, the loop would never end, as the ten-second limit reads
    // the same clock.
    while (!(buffer = library.QX_GetDoneBuffPtr(adc))) {
      ++polls;
      ASSERT_LT(clock.Now() - start, seconds(10));
    }
    // Each empty poll waited inside the library, and the wait ends on time.
    EXPECT_EQ(clock.Now() - start, seconds(2 * block));
    // At least 300 empty polls in 2 seconds keeps the average wait below about 6.7 ms, so a caller
    // gets control back often.
    EXPECT_GE(polls, 300);
    EXPECT_EQ(buffer->sampleCount, 1000u);
  }
  // A stopped device completes nothing more.
  ASSERT_EQ(library.QX_StopDevice(adc), 0);
  // Five seconds would be enough for two more blocks if the device were still running.
  clock.Advance(seconds(5));
  EXPECT_EQ(library.QX_GetDoneBuffPtr(adc), nullptr);
}

// An empty poll waits briefly, unless the library or the board is told to
// answer at once; either way the block arrives when it is due.
TEST_F(LibraryFixture, AnEmptyPollWaitsBrieflyUnlessItReturnsAtOnce) {
  struct Case {
    bool libraryAtOnce;
    bool boardAtOnce;
    IClock::Duration expectedWait;
  };
  for (const Case& c : {Case{false, false, EmulatedLibrary::kPollWait},
                        Case{true, false, IClock::Duration{}},
                        Case{false, true, IClock::Duration{}}}) {
    BoardDescription d = Ideal(7301);
    d.timeScale = 1;
    d.returnsAtOnce = c.boardAtOnce;
    AddBoard(0, d);
    // The library object is shared by all rows, so the flag is set each time; otherwise the second
    // row's true would carry over into the third.
    library.SetReturnsAtOnce(c.libraryAtOnce);
    const std::int32_t adc = Allocate("ADC0", 0);
    Configure(adc, 7301, {});
    ASSERT_EQ(library.QX_InitDevice(adc), 0);
    ASSERT_EQ(library.QX_StartDevice(adc), 0);
    const auto before = clock.Now();
    EXPECT_EQ(library.QX_GetDoneBuffPtr(adc), nullptr);
    EXPECT_EQ(clock.Now() - before, c.expectedWait) << c.libraryAtOnce << c.boardAtOnce;
    // Moves the clock to exactly one second after the start, whether or not the first poll waited.
    // That is when 1000 samples at 1000 Hz are complete, so the next poll must deliver.
    clock.Advance(seconds(1) - (clock.Now() - before));
    const QX_Buffer* buffer = library.QX_GetDoneBuffPtr(adc);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->sampleCount, 1000u);
  }
}

// The acquisition worker takes blocks while the user-interface thread drives
// an output and the bench and the board's memory change.
TEST_F(EmulatedLibraryTest, AcquisitionRunsBesideOtherCallsAndBoardChanges) {
  const std::int32_t adc = Allocate("ADC0", 0);
  // Taken from the library directly, because Allocate would load the environment again while adc
  // is already in use.
  const std::int32_t dac = library.QX_AllocateDevice("DAC0", 0);
  ASSERT_EQ(library.QX_InitDevice(dac), 0);
  std::vector<std::size_t> sizes;
  // Only the worker touches sizes until join, after which the main thread may read it without a
  // lock.
  std::thread worker([&] {
    for (int block = 0; block < 30; ++block) sizes.push_back(Block(adc, 7301, {}).size());
  });
  for (int i = 0; i < 30; ++i) {
    emulator->SetSourceVolts(0, 0.1 * i);
    CalibrationWords ram{};
    // Puts i into both 16-bit halves of the word, so 3 gives 0x00030003 and every pass changes a
    // different word.
    ram[i] = 0x00010001u * static_cast<std::uint32_t>(i);
    emulator->SetRam(0, ram);
    // The failure is armed and withdrawn at once, while a block may be in progress. Whichever way
    // the threads interleave, each block must still hold 1000 samples.
    emulator->FailRequest(0, IOCTL_READ_ADC_TABLE, FaultMode::Once);
    emulator->ClearFaults(0);
    EXPECT_EQ(library.QX_SetDaOutput(dac, 100 * i, 2), 1);
    EXPECT_TRUE(emulator->MeterVolts(0, 0).has_value());
  }
  worker.join();
  EXPECT_THAT(sizes, testing::Each(1000u));
}

class LibraryFaults : public LibraryFixture {
 protected:
  void SetUp() override { AddBoard(0, Ideal(7302, true)); }
};

TEST_F(LibraryFaults, InjectedErrorsReachTheCaller) {
  struct Case {
    const char* function;
    // The lambdas capture nothing, so they convert to a plain function pointer; the library and
    // both handles are passed in for that reason.
    std::int32_t (*call)(EmulatedLibrary&, std::int32_t adc, std::int32_t dac);
  };
  const Case cases[] = {
      {"QX_SetChannelList", [](EmulatedLibrary& l, std::int32_t adc, std::int32_t) {
         const QX_List list = NumericList({0, 1});
         return l.QX_SetChannelList(adc, &list);
       }},
      {"QX_SetClockSource", [](EmulatedLibrary& l, std::int32_t adc, std::int32_t) {
         return l.QX_SetClockSource(adc, "INTERNAL");
       }},
      {"QX_SetDataTransferMethod", [](EmulatedLibrary& l, std::int32_t adc, std::int32_t) {
         return l.QX_SetDataTransferMethod(adc, "dma");
       }},
      {"QX_InitDevice", [](EmulatedLibrary& l, std::int32_t adc, std::int32_t) {
         return l.QX_InitDevice(adc);
       }},
      {"QX_StartDevice", [](EmulatedLibrary& l, std::int32_t adc, std::int32_t) {
         // Starting an uninitialised device has an error of its own, so the device is initialised
         // first. Faults are held per function name, so this call does not use up the one armed
         // for QX_StartDevice.
         l.QX_InitDevice(adc);
         return l.QX_StartDevice(adc);
       }},
      {"QX_SetDaOutput", [](EmulatedLibrary& l, std::int32_t, std::int32_t dac) {
         l.QX_InitDevice(dac);
         return l.QX_SetDaOutput(dac, 0, 2);
       }},
      {"QX_SetDataOffset", [](EmulatedLibrary& l, std::int32_t, std::int32_t dac) {
         return l.QX_SetDataOffset(dac, "BIPOLAR");
       }},
  };
  for (const Case& c : cases) {
    const std::int32_t adc = Allocate("ADC0", 0);
    const std::int32_t dac = library.QX_AllocateDevice("DAC1", 0);
    ASSERT_TRUE(emulator->FailLibraryCall(0, c.function, -4711, FaultMode::Once));
    EXPECT_EQ(c.call(library, adc, dac), -4711) << c.function;
    // The Once fault is spent by the first call, so the second one really runs. The check is for
    // at least 0, as QX_SetDaOutput reports success as 1.
    EXPECT_GE(c.call(library, adc, dac), 0) << c.function;
    ASSERT_TRUE(emulator->FailLibraryCall(0, c.function, -12, FaultMode::Always));
    EXPECT_EQ(c.call(library, adc, dac), -12) << c.function;
    EXPECT_EQ(c.call(library, adc, dac), -12) << c.function;
    // An Always fault stays until it is cleared. Left on QX_InitDevice, it would also make the
    // initialisation inside the later rows fail.
    emulator->ClearFaults(0);
  }
}

TEST_F(LibraryFaults, EnvironmentAndAllocationFaults) {
  // Loading the environment concerns no single board, yet its fault is armed through board 0.
  ASSERT_TRUE(emulator->FailLibraryCall(0, "QX_LoadEnvironment", -33, FaultMode::Once));
  EXPECT_EQ(library.QX_LoadEnvironment(test::kConFile), -33);
  ASSERT_EQ(library.QX_LoadEnvironment(test::kConFile), 0);
  ASSERT_TRUE(emulator->FailLibraryCall(0, "QX_AllocateDevice", -34, FaultMode::Once));
  EXPECT_EQ(library.QX_AllocateDevice("ADC0", 0), -34);
  EXPECT_GE(library.QX_AllocateDevice("ADC0", 0), 0);
}

TEST_F(LibraryFaults, ADeviceThatNeverDeliversAndAShortBuffer) {
  ASSERT_TRUE(emulator->SetNeverDeliver(0, true));
  const std::int32_t adc = Allocate("ADC0", 0);
  // With a time scale of 0 a block would normally be there on the first poll. Here each empty poll
  // advances the clock until Block gives up after ten seconds and returns nothing.
  EXPECT_TRUE(Block(adc, 7302, {}).empty());
  EXPECT_GE(clock.Now(), seconds(10));

  // Clearing the faults also ends the non-delivery, otherwise the single poll below would return
  // null.
  ASSERT_TRUE(emulator->ClearFaults(0));
  ASSERT_TRUE(emulator->SetShortBuffer(0, 999, -250));
  // The steps are written out because Block returns only the samples and would lose the status.
  Configure(adc, 7302, {});
  ASSERT_EQ(library.QX_InitDevice(adc), 0);
  ASSERT_EQ(library.QX_StartDevice(adc), 0);
  const QX_Buffer* buffer = library.QX_GetDoneBuffPtr(adc);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->sampleCount, 999u);
  EXPECT_EQ(buffer->status, -250);
}

// A rate or scale that puts the block ages away never overflows the
// pacing: the block is simply not due, and every poll waits as usual.
TEST_F(LibraryFixture, ABlockTooFarOffIsNeverDue) {
  BoardDescription d = Ideal(7301);
  d.timeScale = kMaxTimeScale;
  AddBoard(0, d);
  const std::int32_t adc = Allocate("ADC0", 0);
  Configure(adc, 7301, {});
  // Any rate above 0 is accepted. 1000 samples at this rate would take 1e303 seconds before
  // scaling, far beyond an integer duration, and converting such a double to an integer is
  // undefined.
  ASSERT_EQ(library.QX_SetClockRate(adc, 1e-300, 1), 0);
  ASSERT_EQ(library.QX_InitDevice(adc), 0);
  ASSERT_EQ(library.QX_StartDevice(adc), 0);
  for (int poll = 1; poll <= 3; ++poll) {
    EXPECT_EQ(library.QX_GetDoneBuffPtr(adc), nullptr);
    // The clock starts at 0 and moves by exactly one poll wait each time, so a wait cut short or
    // stretched by the huge due time would show here.
    EXPECT_EQ(clock.Now(), poll * EmulatedLibrary::kPollWait);
  }
}

}  // namespace
}  // namespace kelm::emu
