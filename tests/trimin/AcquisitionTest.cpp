/*
 * Checks how a block of ADC samples is acquired and turned into a voltage, from the arithmetic up
 * to a whole emulated board. The first tests take the volts per code, the block mean and the
 * deviation on hand-made blocks, and the next ones the simulated source and its noise. The device
 * tests then run against a fake library that records its calls as text and shares one manual clock
 * with the device, so call order, error boxes and waiting times can be compared exactly without
 * real delays. The last test joins the real device class to the emulated library and converts the
 * mean back to the applied voltage.
 */
#include "trimin/Acquisition.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "tests/fake/FakeToolkit.h"
#include "trimin/SimulatedSource.h"

namespace kelm {
namespace {

using namespace std::chrono_literals;
using Block = std::array<std::int16_t, kBlockSamples>;

// Only the three values that decide the volts per code are set. Tests that acquire must add the
// sample buffer and its size themselves.
AcquisitionSetup SetupOf(std::int32_t model, std::int32_t unipolar, std::int32_t gain) {
  AcquisitionSetup setup;
  setup.boardModel = model;
  setup.unipolar = unipolar;
  setup.gain = gain;
  return setup;
}

// --- volts per code ----------------------------------------------------------

struct VoltsCase {
  std::int32_t model, unipolar, gain;
  float volts;
};

TEST(VoltsPerBit, FollowsModelRangeAndGain) {
  // The base value depends on model and range and is divided by the gain: a 7301 in unipolar range
  // at gain 8 gives 0.0025 / 8 = 0.0003125. A 7300 keeps its base value at whatever gain is set,
  // and a model that is not known gives 0.
  const VoltsCase cases[] = {
      {7300, 0, 1, 0.005f},          {7300, 1, 1, 0.0025f},
      {7300, 0, 8, 0.005f},          {7300, 1, 1000, 0.0025f},  // the gain is ignored
      {7301, 0, 1, 0.005f},          {7301, 1, 8, 0.0003125f},
      {7302, 0, 100, 0.00005f},      {7302, 1, 1000, 0.0000025f},
      {7303, 0, 1, 0.00031015446f},  {7303, 1, 4, 0.0000387693075f},
      {7304, 0, 1000, 3.1015446e-7f}, {7304, 1, 10, 0.000015507723f},
      {0, 0, 1, 0.0f},               {7305, 1, 1, 0.0f},
  };
  for (const VoltsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << " unipolar " << c.unipolar << " gain " << c.gain);
    EXPECT_FLOAT_EQ(VoltsPerBit(SetupOf(c.model, c.unipolar, c.gain)), c.volts);
  }
  // Single-precision constants, not doubles narrowed after the division.
  EXPECT_EQ(VoltsPerBit(SetupOf(7303, 0, 1)), 0.00031015446f);
  // An exact comparison is meant here, since EXPECT_FLOAT_EQ above accepts values a few rounding
  // steps apart.
  EXPECT_EQ(VoltsPerBit(SetupOf(7304, 1, 1)), 0.00015507723f);
}

// --- block mean --------------------------------------------------------------

// A block whose samples add up to sum, spread as evenly as int16 allows.
Block BlockWithSum(std::int32_t sum) {
  Block block{};
  const std::int32_t n = static_cast<std::int32_t>(kBlockSamples);
  // Division truncates towards zero and the remainder is handed out one code at a time from the
  // front. For a sum of 1499 the base is 1 and the rest 499, so 499 samples are 2 and 501 are 1.
  // The base must fit in 16 bits, so the sum has to stay within about 32 million either way.
  const std::int32_t base = sum / n;
  const std::int32_t rest = sum % n;  // same sign as sum
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t extra = i < (rest < 0 ? -rest : rest) ? (rest < 0 ? -1 : 1) : 0;
    block[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(base + extra);
  }
  return block;
}

TEST(AverageBlock, RoundsHalfAwayFromZeroInSinglePrecision) {
  // The halves lie on both sides of zero to catch rounding that always goes up: -500 / 1000 is
  // -0.5 and must give -1, and -2047.5 must give -2048.
  const struct {
    std::int32_t sum, mean;
  } cases[] = {
      {0, 0},          {499, 0},          {500, 1},          {1499, 1},
      {1500, 2},       {-499, 0},         {-500, -1},        {-1499, -1},
      {-1500, -2},     {-2047500, -2048}, {2047500, 2048},
      // 12345.499 exactly, but 12345.5 in single precision: rounds up.
      {12345499, 12346}, {-12345499, -12346},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sum);
    Block block = BlockWithSum(c.sum);
    EXPECT_EQ(AverageBlock(block, 0, 7303), c.mean);
  }
}

TEST(AverageBlock, TwelveBitUnipolarUsesOnlyTheCodeBits) {
  for (std::int32_t model : {7300, 7301, 7302}) {
    SCOPED_TRACE(model);
    Block block;
    block.fill(static_cast<std::int16_t>(0xF123));  // 0x123 with stray high bits
    // One sample gets other stray bits and a positive sign. It must still count as 0x123, so the
    // upper four bits are cut whatever they hold.
    block[0] = static_cast<std::int16_t>(0x7123);
    EXPECT_EQ(AverageBlock(block, 1, model), 0x123);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::int16_t s) { return s == 0x123; }))
        << "the cut samples are written back";
  }
}

TEST(AverageBlock, KeepsHighBitsWhereTheyAreCodeBits) {
  Block block;
  block.fill(static_cast<std::int16_t>(0xF123));
  // In bipolar range the upper bits carry the sign, so 0xF123 means -3805 and must stay as it is.
  // In 16-bit unipolar range the same bits are part of the code 61731, which is compared unsigned
  // below.
  EXPECT_EQ(AverageBlock(block, 0, 7301), static_cast<std::int16_t>(0xF123)) << "12-bit bipolar";
  EXPECT_EQ(block[0], static_cast<std::int16_t>(0xF123));
  EXPECT_EQ(static_cast<std::uint16_t>(AverageBlock(block, 1, 7303)), 0xF123) << "16-bit unipolar";
}

// Half the block one code above its mean and half one below: the sample
// standard deviation is sqrt(1000 / 999) codes, worked by hand.
TEST(BlockStandardDeviation, IsTheSampleDeviationOfTheCodesAsTheMeanReadsThem) {
  // When half the samples lie a distance d above the mean and half lie d below, the deviation is d
  // times sqrt(1000 / 999). For -2048 and 2046 the mean is -1 and d is 2047; for 0x7FFF and 0x8000
  // read unsigned, d is one half.
  const struct {
    const char* name;
    std::int16_t low, high;
    std::int32_t unipolar, model;
    double deviation;
  } cases[] = {
      {"steady", 100, 100, 0, 7303, 0.0},
      {"bipolar around zero", -1, 1, 0, 7303, std::sqrt(1000.0 / 999.0)},
      // Signed, 0x7FFF and 0x8000 lie 65535 apart; as the unsigned codes
      // they are, one apart.
      {"16-bit unipolar around mid-scale", 0x7FFF, static_cast<std::int16_t>(0x8000), 1, 7304,
       0.5 * std::sqrt(1000.0 / 999.0)},
      {"12-bit bipolar", -2048, 2046, 0, 7301, 2047 * std::sqrt(1000.0 / 999.0)},
  };
  for (const auto& c : cases) {
    Block block;
    std::fill(block.begin(), block.begin() + 500, c.low);
    std::fill(block.begin() + 500, block.end(), c.high);
    // The mean is taken first because it rewrites 12-bit unipolar samples in place. The deviation
    // is then worked out from the same codes that the mean used.
    AverageBlock(block, c.unipolar, c.model);
    EXPECT_NEAR(BlockStandardDeviation(block, c.unipolar, c.model), c.deviation, 1e-9) << c.name;
  }
}

TEST(AverageBlock, SixteenBitUnipolarMeanOfCodesAroundMidScale) {
  // Half the block at 0x7FFF and half at 0x8000: the mean is mid-scale, not
  // the near-zero value that a signed sum of 32767s and -32768s gives.
  Block midScale;
  std::fill(midScale.begin(), midScale.begin() + 500, static_cast<std::int16_t>(0x7FFF));
  std::fill(midScale.begin() + 500, midScale.end(), static_cast<std::int16_t>(0x8000));
  // Read unsigned, the mean is 32767.5, which rounds up to 32768. As a signed 16-bit value that is
  // -32768.
  EXPECT_EQ(AverageBlock(midScale, 1, 7304), -32768) << "0x8000 in the signed form";

  // Codes all above mid-scale give exactly what the signed sum gives.
  Block high = BlockWithSum(-1152400);  // codes around 64383.6
  // The signed mean is -1152.4 and rounds to -1152. Read unsigned it is 64383.6, which rounds to
  // 64384, and 65536 - 1152 is the same code, so the two ways agree.
  EXPECT_EQ(AverageBlock(high, 1, 7303), -1152);
  EXPECT_EQ(static_cast<std::uint16_t>(AverageBlock(high, 1, 7303)), 64384);
}

// --- simulation --------------------------------------------------------------

struct SimulationCase {
  // The name becomes the last part of the test's name, so it may hold only letters, digits and
  // underscores and must differ from the other cases.
  const char* name;
  std::int32_t model, unipolar, code;
  std::int16_t usual, lowest, highest;  // every sample within lowest..highest
};

class SimulateBlockTest : public testing::TestWithParam<SimulationCase> {
 protected:
  // The source is built from references to the code and the clock, so both are declared before it.
  ManualClock clock;
  SimulatedCode code;
  SimulatedSource source{code, clock};
};

TEST_P(SimulateBlockTest, StaysNearTheCodeWithoutWrapping) {
  const SimulationCase& c = GetParam();
  code.Set(c.code);
  int usual = 0, noisy = 0;
  // Ten blocks make 10000 samples. The noise is random, so the test asks for a share, more than 95
  // per cent at the code itself, and for at least one sample that differs.
  for (int run = 0; run < 10; ++run) {
    Block block{};
    AcquisitionSetup setup = SetupOf(c.model, c.unipolar, 1);
    setup.samples = block.data();
    setup.sampleCount = kBlockSamples;
    ASSERT_EQ(source.SimulateBlock(setup), 0);
    for (std::int16_t s : block) {
      ASSERT_GE(s, c.lowest);
      ASSERT_LE(s, c.highest);
      (s == c.usual ? usual : noisy)++;
    }
  }
  EXPECT_GT(usual, 9500) << "mostly the code itself";
  EXPECT_GT(noisy, 0) << "with a little noise";
}

// The noise reaches 9 codes either way, and at the ends of the range it must be held back. In 12
// bits 0x7FF plus 9 is 0x808, which would read as -2040, so the highest value allowed is 2047. In
// 16 bits 0x8000 minus 9 would turn into +32759.
INSTANTIATE_TEST_SUITE_P(
    Codes, SimulateBlockTest,
    testing::Values(
        SimulationCase{"TwelveBitTopNeverWrapsNegative", 7301, 0, 0x7FF, 2047, 2038, 2047},
        SimulationCase{"TwelveBitBottomNeverWrapsPositive", 7300, 0, 0x800, -2048, -2048, -2039},
        SimulationCase{"TwelveBitMidScale", 7302, 0, 0x000, 0, -9, 9},
        SimulationCase{"TwelveBitUnipolarUpperHalf", 7301, 1, 0x850, 0x850, 0x847, 0x859},
        SimulationCase{"SixteenBitTopNeverWrapsNegative", 7303, 0, 0x7FFF, 32767, 32758, 32767},
        SimulationCase{"SixteenBitBottomNeverWrapsPositive", 7304, 0, 0x8000, -32768, -32768,
                       -32759}),
    [](const testing::TestParamInfo<SimulationCase>& info) { return info.param.name; });

TEST(SimulateBlock, PacesTheBlockAndSetsVoltsPerCode) {
  ManualClock clock;
  SimulatedCode code;
  EXPECT_EQ(code.Get(), 0x7FF);
  SimulatedSource source(code, clock);
  Block block{};
  AcquisitionSetup setup = SetupOf(7301, 0, 2);
  setup.samples = block.data();
  setup.sampleCount = kBlockSamples;
  ASSERT_EQ(source.SimulateBlock(setup), 0);
  // 1000 samples with 1 ms after each eighth one make 125 ms, and the manual clock counts them
  // without the test having to wait.
  EXPECT_EQ(clock.Now(), 125ms) << "1 ms after every eighth sample";
  EXPECT_FLOAT_EQ(setup.voltsPerBit, 0.0025f);
}

TEST(SimulateBlock, FollowsTheCodeWrittenFromAnotherThread) {
  ManualClock clock;
  SimulatedCode code;
  SimulatedSource source(code, clock);
  Block block{};
  code.Set(0x100);
  // The worker alone writes the block until join returns, so the samples may be read only after
  // that. The code is the one value both threads touch while they run.
  std::thread worker([&] {
    AcquisitionSetup setup = SetupOf(7301, 1, 1);
    setup.samples = block.data();
    setup.sampleCount = kBlockSamples;
    for (int run = 0; run < 20; ++run) source.SimulateBlock(setup);
  });
  for (std::int32_t c = 0x101; c < 0x200; ++c) code.Set(c);
  worker.join();
  EXPECT_EQ(code.Get(), 0x1FF);
  // The written codes run from 0x100 to 0x1FF, so whichever of them a sample caught, it may lie at
  // most 9 codes outside that span.
  EXPECT_TRUE(std::all_of(block.begin(), block.end(),
                          [](std::int16_t s) { return s >= 0x100 - 9 && s <= 0x1FF + 9; }));
}

// --- the library device ------------------------------------------------------

// Lists every call with its arguments, fails the functions it is told to, and
// delivers a buffer a set time after the device starts. Like the real
// library it waits a little inside QX_GetDoneBuffPtr; polls are counted, and
// only the one that delivers is listed.
class FakeLibrary : public IAcquisitionLibrary {
 public:
  // Expected call texts write this handle as a plain 5, so changing it here means changing them
  // too.
  static constexpr std::int32_t kHandle = 5;
  static constexpr IClock::Duration kPollWait = std::chrono::milliseconds(1);

  explicit FakeLibrary(ManualClock& clock) : clock_(clock) {}

  std::vector<std::string> calls;
  std::map<std::string, std::int32_t> failures;  // function name -> its negative result
  std::optional<IClock::Duration> bufferDelay = std::chrono::seconds(1);  // none: never
  std::vector<std::int16_t> bufferSamples = std::vector<std::int16_t>(kBlockSamples, 0);
  std::int32_t bufferStatus = 0;
  int polls = 0;

  std::int32_t QX_ReleaseEnvironment() override { return Call("QX_ReleaseEnvironment", {}); }
  std::int32_t QX_LoadEnvironment(const char* conFile) override {
    return Call("QX_LoadEnvironment", {Quoted(conFile)});
  }
  // A failure that a test has set wins over the handle. Without one, Call returns 0 and the fixed
  // handle is given out instead.
  std::int32_t QX_AllocateDevice(const char* deviceName, std::int32_t board) override {
    const std::int32_t result = Call("QX_AllocateDevice", {Quoted(deviceName), Str(board)});
    return result < 0 ? result : kHandle;
  }
  std::int32_t QX_SetChannelList(std::int32_t device, const QX_List* list) override {
    return Call("QX_SetChannelList", {Str(device), List(*list)});
  }
  std::int32_t QX_SetClockSource(std::int32_t device, const char* source) override {
    return Call("QX_SetClockSource", {Str(device), Quoted(source)});
  }
  std::int32_t QX_SetClockRate(std::int32_t device, double rate, std::int32_t unit) override {
    return Call("QX_SetClockRate", {Str(device), Str(rate), Str(unit)});
  }
  std::int32_t QX_SetCjList(std::int32_t device, const QX_List* list) override {
    return Call("QX_SetCjList", {Str(device), List(*list)});
  }
  std::int32_t QX_SetExpPanels(std::int32_t device, const QX_List* list) override {
    return Call("QX_SetExpPanels", {Str(device), List(*list)});
  }
  std::int32_t QX_SetDataTransferMethod(std::int32_t device, const char* method) override {
    return Call("QX_SetDataTransferMethod", {Str(device), Quoted(method)});
  }
  std::int32_t QX_SetInputConfigGlobal(std::int32_t device, const char* config) override {
    return Call("QX_SetInputConfigGlobal", {Str(device), Quoted(config)});
  }
  std::int32_t QX_SetDataOffsetGlobal(std::int32_t device, const char* offset) override {
    return Call("QX_SetDataOffsetGlobal", {Str(device), Quoted(offset)});
  }
  std::int32_t QX_SetDataOffset(std::int32_t device, const char* offset) override {
    return Call("QX_SetDataOffset", {Str(device), Quoted(offset)});
  }
  std::int32_t QX_SetPackedData(std::int32_t device, std::int32_t packed) override {
    return Call("QX_SetPackedData", {Str(device), Str(packed)});
  }
  std::int32_t QX_InitDevice(std::int32_t device) override {
    return Call("QX_InitDevice", {Str(device)});
  }
  std::int32_t QX_StartDevice(std::int32_t device) override {
    // The start time is what bufferDelay is measured from, so each start of the device begins a
    // new wait.
    startedAt_ = clock_.Now();
    return Call("QX_StartDevice", {Str(device)});
  }
  const QX_Buffer* QX_GetDoneBuffPtr(std::int32_t device) override {
    ++polls;
    // The clock moves on before the delay is checked, so even a buffer that is ready at once costs
    // 1 ms, and a loop that polls without sleeping still comes to its time-out.
    clock_.Advance(kPollWait);
    if (!bufferDelay || clock_.Now() - startedAt_ < *bufferDelay) return nullptr;
    Call("QX_GetDoneBuffPtr", {Str(device)});
    // The result points into this object and to bufferSamples. It is overwritten by the next
    // delivery, and changing the size of bufferSamples may leave its sample pointer dangling.
    buffer_ = QX_Buffer{};
    buffer_.samples = bufferSamples.data();
    buffer_.sampleCount = static_cast<std::uint32_t>(bufferSamples.size());
    buffer_.status = bufferStatus;
    return &buffer_;
  }
  std::int32_t QX_SetDaOutput(std::int32_t device, double code, std::int32_t mode) override {
    return Call("QX_SetDaOutput", {Str(device), Str(code), Str(mode)});
  }
  std::int32_t QX_StopDevice(std::int32_t device) override {
    return Call("QX_StopDevice", {Str(device)});
  }
  std::int32_t QX_ReleaseDevice(std::int32_t device) override {
    return Call("QX_ReleaseDevice", {Str(device)});
  }

 private:
  template <typename T>
  static std::string Str(T value) {
    // A stream prints the double 1000 as "1000", where std::to_string would give "1000.000000" and
    // no longer match the expected texts.
    std::ostringstream out;
    out << value;
    return out.str();
  }
  static std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }
  // The kind, text and count, and the entries the count covers.
  static std::string List(const QX_List& list) {
    std::string text = "{kind " + Str(list.kind) + ", text " + Quoted(list.text) + ", count " +
                       Str(list.count) + ", entries";
    for (std::int32_t i = 0; i < list.count && i < 64; ++i) text += " " + Str(list.entries[i]);
    return text + "}";
  }
  // The call is written down before the failure is looked up, so a call that fails is in the list
  // as well. A function without an entry in failures succeeds with 0.
  std::int32_t Call(const std::string& name, const std::vector<std::string>& args) {
    std::string call = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i];
    calls.push_back(call + ")");
    const auto failure = failures.find(name);
    return failure == failures.end() ? 0 : failure->second;
  }

  // This is the same clock object that the device under test uses, so time spent in the fake
  // counts towards the device's time-out.
  ManualClock& clock_;
  IClock::Duration startedAt_{};
  QX_Buffer buffer_{};
};

constexpr WindowId kOwner = 7;  // passed through to the boxes
const std::string kDevice = std::to_string(FakeLibrary::kHandle);

// 7301 at gain 8, differential, unipolar, channel 3 through index 1, both
// panels fitted.
AcquisitionSetup Model7301Setup() {
  AcquisitionSetup setup = SetupOf(7301, 1, 8);
  // Index 1 picks the second of the two channels below, which is 3. Leaving the index at the first
  // entry would configure channel 0 and show up in the expected list.
  setup.channelIndex = 1;
  setup.channels = {0, 3};
  setup.cjLetter = 'B';
  // Panel values select the names in the expected list: 1 gives PCI_TB7300_8 and 3 gives
  // PCI_TB7300_64. Input configuration 2 gives DIFFERENTIAL.
  setup.panel1 = 1;
  setup.panel2 = 3;
  setup.inputConfig = 2;
  return setup;
}

// The order is part of the expectation, since the tests compare whole lists and also their
// beginnings. In the channel list, "entries 3 8" is channel 3 followed by gain 8.
const std::vector<std::string> kModel7301Configuration = {
    "QX_SetChannelList(5, {kind 2, text \"\", count 2, entries 3 8})",
    "QX_SetClockSource(5, \"INTERNAL\")",
    "QX_SetClockRate(5, 1000, 1)",
    "QX_SetCjList(5, {kind 1, text \"3(BNBS)\", count 1, entries 0})",
    "QX_SetExpPanels(5, {kind 1, text \"PCI_TB7300_8,PCI_TB7300_64\", count 2, entries 0 0})",
    "QX_SetDataTransferMethod(5, \"dma\")",
    "QX_SetInputConfigGlobal(5, \"DIFFERENTIAL\")",
    "QX_SetDataOffsetGlobal(5, \"UNIPOLAR\")",
    "QX_SetPackedData(5, 0)",
};

class AcquisitionDeviceTest : public testing::Test {
 protected:
  // A device allocated, with the calls that took it forgotten.
  void Allocate() {
    // A successful allocation returns 1, while configuring and acquiring return 0 for success and
    // -1 for failure.
    ASSERT_EQ(device.AllocateDevice(0, kOwner), 1);
    library.calls.clear();
  }
  // The boxes add up over a whole test, so a test with several failures looks at the last text or
  // at the count. The owner and the button are checked for each box on the way.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const test::RecordedBox& box : toolkit.Boxes()) {
      EXPECT_EQ(box.owner, kOwner);
      EXPECT_EQ(box.buttons, BoxButtons::Ok);
      texts.push_back(box.text);
    }
    return texts;
  }
  using Texts = std::vector<std::string>;

  // The clock, the library and the toolkit come before the device, which holds references to them
  // and still calls the library when it is destroyed.
  ManualClock clock;
  FakeLibrary library{clock};
  test::FakeToolkit toolkit;
  AcquisitionDevice device{library, toolkit, clock};
};

TEST_F(AcquisitionDeviceTest, LoadEnvironmentForgetsTheDeviceUnderTheWaitCursor) {
  Allocate();
  EXPECT_EQ(device.LoadEnvironment("/boards/pci7301.con", kOwner), 1);
  // There is no QX_ReleaseDevice between the two calls: releasing the environment takes the device
  // with it, and the device object only drops its handle.
  EXPECT_EQ(library.calls,
            Texts({"QX_ReleaseEnvironment()", "QX_LoadEnvironment(\"/boards/pci7301.con\")"}));
  EXPECT_EQ(device.Handle(), -1);
  EXPECT_EQ(toolkit.WaitCursorCount(), 1);
  // A depth of zero means the wait cursor was taken away again. The same check after the failed
  // load below covers the early way out.
  EXPECT_EQ(toolkit.WaitCursorDepth(), 0);

  library.failures["QX_LoadEnvironment"] = -20;
  EXPECT_EQ(device.LoadEnvironment("/boards/missing.con", kOwner), 0);
  EXPECT_EQ(BoxTexts(), Texts({"VEMKO Error -20 from QX_LoadEnvironment"}));
  EXPECT_EQ(toolkit.WaitCursorDepth(), 0);
}

TEST_F(AcquisitionDeviceTest, AllocateDeviceReleasesThePreviousOne) {
  EXPECT_EQ(device.AllocateDevice(3, kOwner), 1);
  EXPECT_EQ(device.Handle(), FakeLibrary::kHandle);
  EXPECT_EQ(device.AllocateDevice(4, kOwner), 1);
  // The old device is released before the new one is asked for, so the object holds one device at
  // a time.
  EXPECT_EQ(library.calls, Texts({"QX_AllocateDevice(\"ADC0\", 3)", "QX_ReleaseDevice(5)",
                                  "QX_AllocateDevice(\"ADC0\", 4)"}));

  library.failures["QX_AllocateDevice"] = -31;
  EXPECT_EQ(device.AllocateDevice(9, kOwner), 0);
  // When the allocation fails, the device for board 4 is already gone. The handle must then be
  // negative, or later calls would use a released device.
  EXPECT_LT(device.Handle(), 0);
  EXPECT_EQ(BoxTexts(), Texts({"VEMKO Error -31 from QX_AllocateDevice"}));
}

TEST_F(AcquisitionDeviceTest, ReleasingForgetsTheHandle) {
  Allocate();
  EXPECT_EQ(device.StopAndReleaseDevice(), 1);
  // The second call succeeds without reaching the library, which makes it harmless to release
  // twice.
  EXPECT_EQ(device.StopAndReleaseDevice(), 1);
  EXPECT_EQ(library.calls, Texts({"QX_StopDevice(5)", "QX_ReleaseDevice(5)"}));

  Allocate();
  EXPECT_EQ(device.ReleaseEnvironment(), 1);
  EXPECT_EQ(device.Handle(), -1) << "the device went with its environment";
  AcquisitionSetup setup = Model7301Setup();
  EXPECT_EQ(device.AcquireBlock(setup, kOwner), -1);
  // The last recorded call is still the release of the environment, so AcquireBlock gave up before
  // it touched the library.
  EXPECT_EQ(library.calls.back(), "QX_ReleaseEnvironment()");
  EXPECT_TRUE(toolkit.Boxes().empty());
}

// The inner scope ends the device's life before the calls are compared. Stopping has to come
// before releasing there too.
TEST_F(AcquisitionDeviceTest, DestructionReleasesAnAllocatedDevice) {
  {
    AcquisitionDevice scoped(library, toolkit, clock);
    ASSERT_EQ(scoped.AllocateDevice(2, kOwner), 1);
  }
  EXPECT_EQ(library.calls, Texts({"QX_AllocateDevice(\"ADC0\", 2)", "QX_StopDevice(5)",
                                  "QX_ReleaseDevice(5)"}));
}

TEST_F(AcquisitionDeviceTest, ConfiguresEveryCallOnModelsWithGainsAndPanels) {
  Allocate();
  EXPECT_EQ(device.ConfigureAcquisition(Model7301Setup(), kOwner), 0);
  EXPECT_EQ(library.calls, kModel7301Configuration);
  EXPECT_TRUE(toolkit.Boxes().empty());
}

TEST_F(AcquisitionDeviceTest, Model7300HasNoGainEntryColdJunctionOrSecondPanel) {
  Allocate();
  // Gain 4 and a second panel are set on purpose. Neither may reach the library for a 7300: the
  // channel list has one entry, a single panel is named and there is no QX_SetCjList call.
  AcquisitionSetup setup = SetupOf(7300, 0, 4);
  setup.panel1 = 2;
  setup.panel2 = 3;
  EXPECT_EQ(device.ConfigureAcquisition(setup, kOwner), 0);
  EXPECT_EQ(library.calls, Texts({
                               "QX_SetChannelList(5, {kind 2, text \"\", count 1, entries 0})",
                               "QX_SetClockSource(5, \"INTERNAL\")",
                               "QX_SetClockRate(5, 1000, 1)",
                               "QX_SetExpPanels(5, {kind 1, text \"PCI_TB7300_16\", count 1, "
                               "entries 0})",
                               "QX_SetDataTransferMethod(5, \"dma\")",
                               "QX_SetInputConfigGlobal(5, \"SINGLE_ENDED\")",
                               "QX_SetDataOffsetGlobal(5, \"BIPOLAR\")",
                               "QX_SetPackedData(5, 0)",
                           }));
}

TEST_F(AcquisitionDeviceTest, NamesThePseudoDifferentialConfiguration) {
  Allocate();
  AcquisitionSetup setup = Model7301Setup();
  setup.inputConfig = 3;
  EXPECT_EQ(device.ConfigureAcquisition(setup, kOwner), 0);
  // Index 6 is the seventh call of the configuration sequence, the one that names the input
  // configuration.
  EXPECT_EQ(library.calls[6], "QX_SetInputConfigGlobal(5, \"PSEUDO_DIFFERENTIAL\")");
}

TEST_F(AcquisitionDeviceTest, NothingIsConfiguredWithoutADevice) {
  EXPECT_EQ(device.ConfigureAcquisition(Model7301Setup(), kOwner), -1);
  EXPECT_TRUE(library.calls.empty());
  EXPECT_TRUE(toolkit.Boxes().empty());
}

TEST_F(AcquisitionDeviceTest, AFailingConfigurationCallIsShownAndEndsTheSequence) {
  // The two names differ in one case, where the box says QX_SetDataTransferMode for a failing
  // QX_SetDataTransferMethod. The second column holds the text as the operator sees it.
  const struct {
    const char* function;
    const char* shownName;
  } cases[] = {
      {"QX_SetChannelList", "QX_SetChannelList"},
      {"QX_SetClockSource", "QX_SetClockSource"},
      {"QX_SetClockRate", "QX_SetClockRate"},
      {"QX_SetCjList", "QX_SetCjList"},
      {"QX_SetExpPanels", "QX_SetExpPanels"},
      {"QX_SetDataTransferMethod", "QX_SetDataTransferMode"},
      {"QX_SetInputConfigGlobal", "QX_SetInputConfigGlobal"},
      {"QX_SetDataOffsetGlobal", "QX_SetDataOffsetGlobal"},
      {"QX_SetPackedData", "QX_SetPackedData"},
  };
  // This counts the cases done so far and serves twice: case n fails at the nth call, so n calls
  // must have been made, and one box per case has been shown by then.
  std::size_t position = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    Allocate();
    library.failures = {{c.function, -7}};

    EXPECT_EQ(device.ConfigureAcquisition(Model7301Setup(), kOwner), -1);
    ++position;
    EXPECT_EQ(library.calls, Texts(kModel7301Configuration.begin(),
                                   kModel7301Configuration.begin() + position));
    ASSERT_EQ(BoxTexts().size(), position);
    EXPECT_EQ(BoxTexts().back(), std::string("VEMKO Error -7 from ") + c.shownName);
    // The failure has to be cleared before the next Allocate, so that each round starts from a
    // library that works.
    library.failures.clear();
  }
}

TEST_F(AcquisitionDeviceTest, AcquireBlockCopiesTheBlockAndLeavesTheDeviceRunning) {
  Allocate();
  // The samples run from -500 to 499 and no value repeats, so a copy that is shifted or too short
  // cannot look right.
  for (std::size_t i = 0; i < library.bufferSamples.size(); ++i) {
    library.bufferSamples[i] = static_cast<std::int16_t>(i - 500);
  }
  library.bufferSamples.push_back(999);  // more than asked for: not copied
  std::array<std::int16_t, kBlockSamples + 1> samples{};
  // The extra last element is a marker. It must still be 77 afterwards, which shows that the copy
  // stopped at the 1000 samples asked for although the library delivered 1001.
  samples.back() = 77;
  AcquisitionSetup setup = Model7301Setup();
  setup.samples = samples.data();
  setup.sampleCount = kBlockSamples;

  EXPECT_EQ(device.AcquireBlock(setup, kOwner), 0);
  Texts expected = kModel7301Configuration;
  expected.insert(expected.end(),
                  {"QX_InitDevice(5)", "QX_StartDevice(5)", "QX_GetDoneBuffPtr(5)"});
  EXPECT_EQ(library.calls, expected) << "no QX_StopDevice";
  EXPECT_TRUE(std::equal(samples.begin(), samples.end() - 1, library.bufferSamples.begin()));
  EXPECT_EQ(samples.back(), 77);
  EXPECT_FLOAT_EQ(setup.voltsPerBit, 0.0025f / 8);
  EXPECT_TRUE(toolkit.Boxes().empty());
}

TEST_F(AcquisitionDeviceTest, AcquireBlockWithoutADeviceShowsNothing) {
  AcquisitionSetup setup = SetupOf(7303, 0, 1);
  EXPECT_EQ(device.AcquireBlock(setup, kOwner), -1);
  // The volts per code are worked out from the setup alone, so they are there even when no block
  // can be acquired.
  EXPECT_FLOAT_EQ(setup.voltsPerBit, 0.00031015446f) << "set before anything else";
  EXPECT_TRUE(library.calls.empty());
  EXPECT_TRUE(toolkit.Boxes().empty());
}

TEST_F(AcquisitionDeviceTest, AFailedStartStopsTheDevice) {
  for (const char* function : {"QX_InitDevice", "QX_StartDevice"}) {
    SCOPED_TRACE(function);
    Allocate();
    library.failures = {{function, -12}};
    AcquisitionSetup setup = Model7301Setup();

    EXPECT_EQ(device.AcquireBlock(setup, kOwner), -1);
    // The configuration calls before these are covered elsewhere, so only the last two are
    // compared: the call that failed and the stop that must follow it.
    const Texts tail(library.calls.end() - 2, library.calls.end());
    EXPECT_EQ(tail, Texts({std::string(function) + "(5)", "QX_StopDevice(5)"}));
    EXPECT_EQ(BoxTexts().back(), std::string("VEMKO Error -12 from ") + function);
    library.failures.clear();
  }
  EXPECT_EQ(toolkit.BoxCount(), 2u);
}

TEST_F(AcquisitionDeviceTest, NoBufferWithinTenSecondsTimesOutAndStops) {
  Allocate();
  library.bufferDelay.reset();
  std::array<std::int16_t, kBlockSamples> samples{};
  AcquisitionSetup setup = Model7301Setup();
  setup.samples = samples.data();
  setup.sampleCount = kBlockSamples;

  EXPECT_EQ(device.AcquireBlock(setup, kOwner), -1);
  // The device may give up no earlier than the time-out and at most one library wait of 1 ms after
  // it, so the last look may run slightly over but no further one may begin.
  EXPECT_GE(clock.Now(), AcquisitionDevice::kBufferTimeout);
  EXPECT_LE(clock.Now(), AcquisitionDevice::kBufferTimeout + FakeLibrary::kPollWait);
  EXPECT_EQ(library.calls.back(), "QX_StopDevice(5)");
  EXPECT_EQ(BoxTexts(),
            Texts({"VEMKO Error -1 from A Backgound data buffer 10 second timeout occured"}));
}

TEST_F(AcquisitionDeviceTest, ABufferJustInsideTheTimeOutIsTaken) {
  Allocate();
  // The buffer is ready 1 ms before the time-out, about the latest moment at which a look can
  // still take it. A device that gave up one step early would fail here.
  library.bufferDelay = AcquisitionDevice::kBufferTimeout - FakeLibrary::kPollWait;
  std::array<std::int16_t, kBlockSamples> samples{};
  AcquisitionSetup setup = Model7301Setup();
  setup.samples = samples.data();
  setup.sampleCount = kBlockSamples;

  EXPECT_EQ(device.AcquireBlock(setup, kOwner), 0);
  EXPECT_EQ(library.calls.back(), "QX_GetDoneBuffPtr(5)");
  EXPECT_TRUE(toolkit.Boxes().empty());
}

// The fake answers at once (its 1 ms aside), as a library that does not wait
// inside QX_GetDoneBuffPtr: the block is waited for by the clock, with few
// looks, and taken within a few milliseconds of its completion.
TEST_F(AcquisitionDeviceTest, WaitsByTheClockWhateverTheLibraryDoes) {
  using std::chrono::milliseconds;
  // The times count from the start of each acquisition, and maxPolls limits how often the library
  // is asked. At 1000 samples per second a block takes 1 s, so three looks are enough when it
  // comes on time.
  const struct {
    const char* label;
    double clockRate;
    // A block of 1000 samples at 100 per second needs 10 s, the same as the time-out, and must
    // still be taken when it comes at 9.99 s. A rate of zero gives no usable block time, so that
    // case allows more looks and 50 ms of delay.
    std::optional<IClock::Duration> bufferDelay;
    int result;
    IClock::Duration earliest, latest;
    int maxPolls;
  } cases[] = {
      {"block already done", 1000, milliseconds(0), 0, milliseconds(1), milliseconds(1), 1},
      {"one-second block", 1000, std::chrono::seconds(1), 0, std::chrono::seconds(1),
       milliseconds(1005), 3},
      {"block late by 300 ms", 1000, milliseconds(1300), 0, milliseconds(1300),
       milliseconds(1350), 14},
      {"ten-second block at 100 per second", 100, milliseconds(9990), 0, milliseconds(9990),
       std::chrono::seconds(10) + milliseconds(1), 3},
      {"rate of nothing", 0, std::chrono::seconds(1), 0, std::chrono::seconds(1),
       milliseconds(1050), 30},
      {"never delivered", 1000, std::nullopt, -1, AcquisitionDevice::kBufferTimeout,
       AcquisitionDevice::kBufferTimeout + milliseconds(1), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Allocate();
    library.bufferDelay = c.bufferDelay;
    library.polls = 0;
    std::array<std::int16_t, kBlockSamples> samples{};
    AcquisitionSetup setup = Model7301Setup();
    setup.samples = samples.data();
    setup.sampleCount = kBlockSamples;
    setup.clockRate = c.clockRate;
    // The manual clock is shared by the cases and is not set back, so each one is measured from
    // its own start.
    const IClock::Duration start = clock.Now();

    EXPECT_EQ(device.AcquireBlock(setup, kOwner), c.result);
    EXPECT_GE(clock.Now() - start, c.earliest);
    EXPECT_LE(clock.Now() - start, c.latest);
    EXPECT_LE(library.polls, c.maxPolls);
  }
}

TEST_F(AcquisitionDeviceTest, AShortBufferIsRefusedWithItsStatus) {
  Allocate();
  // One sample too few is enough to refuse the buffer. The status it carries, -42, is the number
  // shown in the box.
  library.bufferSamples.assign(kBlockSamples - 1, 123);
  library.bufferStatus = -42;
  std::array<std::int16_t, kBlockSamples> samples{};
  AcquisitionSetup setup = Model7301Setup();
  setup.samples = samples.data();
  setup.sampleCount = kBlockSamples;

  EXPECT_EQ(device.AcquireBlock(setup, kOwner), -1);
  EXPECT_EQ(library.calls.back(), "QX_StopDevice(5)");
  EXPECT_EQ(BoxTexts(), Texts({"VEMKO Error -42 from the current Buffer"}));
  // The samples were zero before and the library offered 123, so zeros here mean that nothing of
  // the short buffer was copied.
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](std::int16_t s) { return s == 0; }));
}

// --- end to end ----------------------------------------------------------------

TEST(AcquisitionOnEmulatedBoard, AcquiresBlocksOfTheAppliedVoltage) {
  // The same path serves as the key in the memory reader and as the argument of LoadEnvironment.
  // The file exists in memory only, so nothing is read from disk.
  constexpr const char* kConFile = "/diagnostics/pci7303.con";
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::BoardDescription board;
  board.model = 7303;
  board.timeScale = 0;  // blocks at once
  ASSERT_TRUE(emulator->CreateBoard(0, board));
  ASSERT_TRUE(emulator->SetRam(0, emu::CalibrationWords{}));  // no working correction
  MemoryIniReader reader;
  // The section number has to match the index the board was created with, and the board name its
  // model, for the library to find the emulated board.
  reader.SetFile(kConFile, "[Board0]\nBoardName=Pci7303HR\n");
  ManualClock clock;
  emu::EmulatedLibrary library(*emulator, reader, clock);
  test::FakeToolkit toolkit;
  AcquisitionDevice device(library, toolkit, clock);

  ASSERT_EQ(device.LoadEnvironment(kConFile, kOwner), 1);
  ASSERT_EQ(device.AllocateDevice(0, kOwner), 1);
  Block samples{};
  AcquisitionSetup setup = SetupOf(7303, 0, 1);
  setup.boardIndex = 0;
  setup.cjLetter = 'B';
  setup.inputConfig = 2;
  setup.samples = samples.data();
  setup.sampleCount = kBlockSamples;
  // The device is left running after each block; the next one starts it anew.
  for (const double volts : {5.0, -2.5}) {
    SCOPED_TRACE(volts);
    ASSERT_TRUE(emulator->SetSourceVolts(0, volts));
    ASSERT_EQ(device.AcquireBlock(setup, kOwner), 0);
    // The mean code times the volts per code gives the voltage back: 5 V is about code 16121 and
    // -2.5 V about -8060. Two codes of tolerance, some 0.6 mV, leave room for rounding and noise.
    EXPECT_NEAR(AverageBlock(samples, setup.unipolar, setup.boardModel) * setup.voltsPerBit, volts,
                2 * setup.voltsPerBit);
  }
  EXPECT_TRUE(toolkit.Boxes().empty());
}

}  // namespace
}  // namespace kelm
