// The output test against the recording toolkit, an emulated board and a
// manual clock: the worker really runs on its own thread, and each step of a
// test waits until it is blocked in the clock again before looking.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <vector>

#include "emulator/AnalogModel.h"
#include "tests/emulator/LibraryFixture.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/trimout/RecordingLibrary.h"
#include "trimout/CDacTestDlg.h"
#include "trimout/DacTestSequence.h"
#include "trimout/DacTestTemplate.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;
using namespace trimout;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr const char* kWriteError = "DacTestBackgroundLoop, QX_SetDaOutput error";

std::vector<int> Codes(int unipolar) {
  const auto codes = TestSequence(unipolar);
  return {codes.begin(), codes.end()};
}

// The wizard as the test sees it: the settings page's choice, its output
// set-up, and how often it was asked to put the constants back.
struct WizardStandIn final : IDacTestHost {
  DacTestChoice SettingsChoice() override { return settings; }
  DacOutputSetup OutputSetup() override {
    return {unipolar, dacNumber, outputDevice, voltsPerBit, 0};
  }
  void RestoreConstants() override { ++restores; }

  DacTestChoice settings;
  int unipolar = 0;
  int dacNumber = 0;
  std::int32_t outputDevice = -1;
  float voltsPerBit = 20.0f / 65444;
  int restores = 0;
};

class DacTestFixture : public emu::test::LibraryFixture {
 protected:
  void SetUp() override {
    // A board without DAC tables or errors: the meter reads the code's volts.
    AddBoard(0, Ideal(7301));
    host.outputDevice = Allocate("DAC0", 0);
    library.QX_SetDataOffset(host.outputDevice, "BIPOLAR");
    library.QX_InitDevice(host.outputDevice);
  }

  // Runs the dialog; `operate` plays the operator inside its modal loop and
  // leaves it by Done, Escape or the close box. Returns the dialog's result.
  int RunTest(const std::function<void(WindowId)>& operate) {
    toolkit.OnModal(IDD_DAC_TEST, [&](FakeToolkit&, WindowId w) {
      window = w;
      operate(w);
    });
    CDacTestDlg dlg({toolkit, recorder, clock, state}, host, kNoWindow);
    return dlg.DoModal();
  }

  // A click, then whatever the worker does about it, then its posts.
  void Press(int id) {
    ASSERT_TRUE(toolkit.Click(window, id));
    Settle();
  }
  void Advance(IClock::Duration d) {
    clock.Advance(d);
    Settle();
  }
  void Settle() {
    ASSERT_TRUE(clock.AwaitBlockedWaiter());
    toolkit.PumpMessages();
  }
  // Done, Escape or the close box; the dialog ends once the worker has.
  void Leave(int how) {
    switch (how) {
      case IDOK: ASSERT_TRUE(toolkit.Click(window, IDOK)); break;
      case IDCANCEL: ASSERT_TRUE(toolkit.PressEscape(window)); break;
      default: ASSERT_TRUE(toolkit.Close(window)); break;
    }
    EXPECT_TRUE(toolkit.PumpUntil([&] { return toolkit.IsEnded(window); }));
  }

  std::string Shown() const { return toolkit.Text(window, IDC_DAC_VOLTAGE); }
  double Meter(int dac = 0) { return emulator->MeterVolts(0, dac).value(); }

  FakeToolkit toolkit;
  RecordingLibrary recorder{library};
  DacTestState state;
  WizardStandIn host;
  WindowId window = kNoWindow;
};

TEST(DacTestSequence, CodesAndTheirVoltageTexts) {
  EXPECT_EQ(Codes(0).size(), 33u);
  EXPECT_EQ(Codes(1).size(), 18u);
  // From 127 up: full scale halved, toward zero; the unipolar end is 5 V, 10 V.
  for (int m = 0; m <= 8; ++m) {
    EXPECT_EQ(Codes(0)[16 - m], 32721 / (1 << m)) << m;
    EXPECT_EQ(Codes(0)[17 + m], -32722 / (1 << m)) << m;
  }
  for (int m = 1; m <= 8; ++m) EXPECT_EQ(Codes(1)[16 - m], 32721 / (1 << m)) << m;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(1.0f / 65444), 0x37802E11u);

  struct Case {
    int code, unipolar;
    const char* text;
  };
  for (const Case& c : {Case{0, 0, "0.000000"}, Case{1, 0, "0.000306"}, Case{2, 0, "0.000611"},
                        Case{32721, 0, "9.999695"}, Case{-32722, 0, "-10.000001"},
                        Case{-1, 0, "-0.000306"}, Case{65444, 1, "10.000001"},
                        Case{32722, 1, "5.000000"}})
    EXPECT_EQ(TestVoltageText(c.code, c.unipolar), c.text) << c.code;
}

TEST_F(DacTestFixture, OpeningPutsTheConstantsBackAndShowsTheLabelEnlargedAndBold) {
  RunTest([&](WindowId w) {
    EXPECT_EQ(host.restores, 1);
    EXPECT_EQ(toolkit.Caption(w), "Dialog");
    const LabelAppearance look = toolkit.Appearance(w, IDC_DAC_VOLTAGE).value();
    EXPECT_EQ(look.fontHeight, toolkit.GetDefaultFontHeight() - 7);
    EXPECT_EQ(look.fontWeight, 700);
    EXPECT_EQ(look.textColour, kBlack);
    EXPECT_EQ(Shown(), "");
    Leave(IDOK);
  });
  EXPECT_EQ(toolkit.WorkerStarts(), 0);
  EXPECT_TRUE(recorder.Codes().empty());
}

TEST_F(DacTestFixture, StepWritesTheNextCodeShowsItsVoltageAndWrapsAfterTheLast) {
  RunTest([&](WindowId w) {
    // A Stop before anything runs does not keep the first Step from starting.
    ASSERT_TRUE(toolkit.Click(w, IDC_TEST_STOP));
    EXPECT_EQ(state.testState.load(), kTestIdle);
    const std::vector<std::string> shown = {"0.000000", "0.000306", "0.000611"};
    for (std::size_t n = 0; n < shown.size(); ++n) {
      Press(IDC_TEST_STEP);
      EXPECT_EQ(Shown(), shown[n]);
      EXPECT_NEAR(Meter(), std::stod(shown[n]), 1e-5);
      EXPECT_EQ(state.testState.load(), kTestPaused);
    }
    // A step after the last entry writes the first one.
    for (std::size_t n = 3; n <= Codes(0).size(); ++n) Press(IDC_TEST_STEP);
    Leave(IDOK);
  });
  std::vector<int> expected = Codes(0);
  expected.push_back(0);
  EXPECT_THAT(recorder.Codes(), ElementsAreArray(expected));
  EXPECT_EQ(toolkit.WorkerStarts(), 1);
}

TEST_F(DacTestFixture, RunModeWritesEveryCodeInOrderThenStartsAgain) {
  for (int unipolar : {0, 1}) {
    SCOPED_TRACE(unipolar ? "unipolar" : "bipolar");
    recorder.Clear();
    host.settings.bipolarChecked = unipolar == 0;
    RunTest([&](WindowId) {
      Press(IDC_TEST_START);
      for (int code : Codes(unipolar)) {
        ASSERT_EQ(recorder.Codes().back(), code);
        EXPECT_EQ(Shown(), TestVoltageText(code, unipolar));
        // The meter reads the code's voltage to its resolution.
        EXPECT_NEAR(Meter(), code * emu::DacVoltsPerCode(unipolar), 1e-5) << code;
        Advance(3s);
      }
      EXPECT_EQ(recorder.Codes().back(), 0);
      Leave(IDOK);
    });
    EXPECT_EQ(recorder.Codes().size(), Codes(unipolar).size() + 1);
  }
}

TEST_F(DacTestFixture, ACodeHoldsUntilTheThirdWholeSecondAfterTheOneItWasWrittenIn) {
  clock.Advance(900ms);
  RunTest([&](WindowId) {
    Press(IDC_TEST_START);
    Advance(2099ms);  // 2.999 s
    EXPECT_THAT(recorder.Codes(), ElementsAre(0));
    Advance(1ms);
    EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1));
    // Another Start during the hold neither writes nor shortens it.
    Advance(1s);
    Press(IDC_TEST_START);
    Advance(1999ms);
    EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1));
    Advance(1ms);
    EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1, 2));
    Leave(IDOK);
  });
}

TEST_F(DacTestFixture, StopLeavesTheLastCodeAndStartContinuesWithTheNext) {
  RunTest([&](WindowId) {
    Press(IDC_TEST_START);
    Advance(3s);
    Press(IDC_TEST_STOP);
    Advance(30s);
    EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1));
    EXPECT_EQ(Shown(), "0.000306");
    EXPECT_NEAR(Meter(), 1 * emu::DacVoltsPerCode(0), 1e-5);
    Press(IDC_TEST_START);
    EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1, 2));
    // A Step during a hold writes the next code at once, then pauses.
    Press(IDC_TEST_STEP);
    Advance(30s);
    EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1, 2, 4));
    EXPECT_EQ(state.testState.load(), kTestPaused);
    Leave(IDOK);
  });
}

// Every way out, while paused and in the middle of a hold: the worker ends
// before the dialog does, without the clock moving, and writes nothing more.
TEST_F(DacTestFixture, DoneEscapeAndTheCloseBoxEndTheWorkerAtOnce) {
  struct Case {
    int how;
    int startWith;
    int result;
  };
  for (const Case& c : {Case{IDOK, IDC_TEST_STEP, IDOK}, Case{IDOK, IDC_TEST_START, IDOK},
                        Case{IDCANCEL, IDC_TEST_STEP, IDCANCEL},
                        Case{IDCANCEL, IDC_TEST_START, IDCANCEL},
                        Case{0, IDC_TEST_STEP, IDCANCEL}, Case{0, IDC_TEST_START, IDCANCEL}}) {
    SCOPED_TRACE(testing::Message() << "leave " << c.how << " after " << c.startWith);
    recorder.Clear();
    const int result = RunTest([&](WindowId) {
      Press(c.startWith);
      Leave(c.how);
      EXPECT_EQ(state.testState.load(), kTestDone);
    });
    EXPECT_EQ(result, c.result);
    clock.Advance(30s);
    EXPECT_THAT(recorder.Codes(), ElementsAre(0));
  }
}

TEST_F(DacTestFixture, AFailedWriteShowsItsBoxOnceAndEndsTheWorker) {
  RunTest([&](WindowId w) {
    Press(IDC_TEST_START);
    ASSERT_TRUE(emulator->FailLibraryCall(0, "QX_SetDaOutput", -17, emu::FaultMode::Always));
    clock.Advance(3s);
    ASSERT_TRUE(toolkit.PumpUntil([&] { return toolkit.PendingMessages().empty() &&
                                               toolkit.BoxCount() == 1; }));
    toolkit.PumpMessages();
    // The output keeps the code before the failed one.
    EXPECT_NEAR(Meter(), 0.0, 1e-9);
    for (int id : {IDC_TEST_START, IDC_TEST_STEP, IDC_TEST_STOP, IDC_TEST_START})
      ASSERT_TRUE(toolkit.Click(w, id));
    clock.Advance(30s);
    toolkit.PumpMessages();
    Leave(IDOK);
  });
  EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1));
  EXPECT_EQ(toolkit.WorkerStarts(), 1);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  const RecordedBox box = toolkit.Boxes()[0];
  EXPECT_EQ(box.text, kWriteError);
  EXPECT_EQ(box.buttons, BoxButtons::Ok);
  EXPECT_EQ(box.owner, window);
  EXPECT_FALSE(box.onUiThread);
}

// The test takes the settings page's DAC and range into the wizard's set-up,
// reallocating the output device only for another DAC.
TEST_F(DacTestFixture, TheSettingsPageChoiceBecomesTheWizardsOutputSetUp) {
  struct Case {
    DacTestChoice settings;
    int dacBefore;
    const char* allocated;  // none when the DAC stays
    int unipolar;
    std::uint32_t voltsPerBitBits;
  };
  for (const Case& c : {Case{{false, false}, 0, "DAC1", 1, 0x39203995u},
                        Case{{true, true}, 1, "DAC0", 0, 0x39A03995u},
                        Case{{false, true}, 0, nullptr, 1, 0x39203995u}}) {
    SCOPED_TRACE(c.allocated ? c.allocated : "same DAC");
    if (c.dacBefore != host.dacNumber) {
      library.QX_ReleaseDevice(host.outputDevice);
      host.outputDevice = library.QX_AllocateDevice(c.dacBefore ? "DAC1" : "DAC0", 0);
      host.dacNumber = c.dacBefore;
    }
    recorder.Clear();
    host.settings = c.settings;
    const std::int32_t before = host.outputDevice;
    RunTest([&](WindowId) {
      Press(IDC_TEST_STEP);
      Press(IDC_TEST_STEP);
      Leave(IDOK);
    });
    const int dac = c.settings.dac0Checked ? 0 : 1;
    EXPECT_EQ(host.dacNumber, dac);
    EXPECT_EQ(host.unipolar, c.unipolar);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(host.voltsPerBit), c.voltsPerBitBits);
    const std::string range = c.unipolar ? "UNIPOLAR" : "BIPOLAR";
    const std::string device = std::to_string(host.outputDevice);
    std::vector<std::string> expected;
    if (c.allocated) {
      EXPECT_NE(host.outputDevice, before);
      expected = {"QX_ReleaseDevice(" + std::to_string(before) + ") = 0",
                  "QX_AllocateDevice(" + std::string(c.allocated) + ", 0) = " + device};
    } else {
      EXPECT_EQ(host.outputDevice, before);
    }
    expected.push_back("QX_SetDataOffset(" + device + ", " + range + ") = 0");
    expected.push_back("QX_InitDevice(" + device + ") = 0");
    expected.push_back("QX_SetDaOutput(" + device + ", 0, 2) = 1");
    expected.push_back("QX_SetDaOutput(" + device + ", 1, 2) = 1");
    EXPECT_THAT(recorder.Calls(), ElementsAreArray(expected));
    // The codes reached the chosen DAC, in the chosen range.
    EXPECT_NEAR(Meter(dac), emu::DacVoltsPerCode(c.unipolar), 1e-5);
  }
}

// Each range's whole sequence as Step walks it: every code written, in
// order, and the text shown for it.
TEST_F(DacTestFixture, StepWalksEachRangesWholeTableShowingEachCodesVoltage) {
  struct Entry {
    int code;
    const char* shown;
  };
  const std::vector<Entry> bipolar = {
      {0, "0.000000"},       {1, "0.000306"},      {2, "0.000611"},      {4, "0.001222"},
      {8, "0.002445"},       {16, "0.004890"},     {32, "0.009779"},     {64, "0.019559"},
      {127, "0.038812"},     {255, "0.077929"},    {511, "0.156164"},    {1022, "0.312328"},
      {2045, "0.624962"},    {4090, "1.249924"},   {8180, "2.499847"},   {16360, "4.999695"},
      {32721, "9.999695"},   {-32722, "-10.000001"}, {-16361, "-5.000000"}, {-8180, "-2.499847"},
      {-4090, "-1.249924"},  {-2045, "-0.624962"}, {-1022, "-0.312328"}, {-511, "-0.156164"},
      {-255, "-0.077929"},   {-127, "-0.038812"},  {-64, "-0.019559"},   {-32, "-0.009779"},
      {-16, "-0.004890"},    {-8, "-0.002445"},    {-4, "-0.001222"},    {-2, "-0.000611"},
      {-1, "-0.000306"}};
  const std::vector<Entry> unipolar = {
      {0, "0.000000"},     {1, "0.000153"},     {2, "0.000306"},     {4, "0.000611"},
      {8, "0.001222"},     {16, "0.002445"},    {32, "0.004890"},    {64, "0.009779"},
      {127, "0.019406"},   {255, "0.038965"},   {511, "0.078082"},   {1022, "0.156164"},
      {2045, "0.312481"},  {4090, "0.624962"},  {8180, "1.249924"},  {16360, "2.499847"},
      {32722, "5.000000"}, {65444, "10.000001"}};
  for (const auto& [range, table] : {std::pair{0, bipolar}, std::pair{1, unipolar}}) {
    SCOPED_TRACE(range ? "unipolar" : "bipolar");
    recorder.Clear();
    host.settings.bipolarChecked = range == 0;
    std::vector<std::string> shown;
    RunTest([&](WindowId) {
      for (std::size_t n = 0; n < table.size(); ++n) {
        Press(IDC_TEST_STEP);
        shown.push_back(Shown());
      }
      Leave(IDOK);
    });
    std::vector<int> codes;
    std::vector<std::string> texts;
    for (const Entry& e : table) {
      codes.push_back(e.code);
      texts.push_back(e.shown);
    }
    EXPECT_THAT(recorder.Codes(), ElementsAreArray(codes));
    EXPECT_THAT(shown, ElementsAreArray(texts));
    EXPECT_THAT(Codes(range), ElementsAreArray(codes));
  }
}

// Only 1 from QX_SetDaOutput is a written code: any other answer, 0 and 2
// as much as an error, shows the box once and ends the worker.
TEST_F(DacTestFixture, AnyAnswerOfTheWriteButOneIsAFailure) {
  for (const std::int32_t answer : {0, 2}) {
    SCOPED_TRACE(answer);
    recorder.Clear();
    const std::size_t boxesBefore = toolkit.BoxCount();
    RunTest([&](WindowId w) {
      Press(IDC_TEST_STEP);
      ASSERT_TRUE(emulator->FailLibraryCall(0, "QX_SetDaOutput", answer, emu::FaultMode::Once));
      ASSERT_TRUE(toolkit.Click(w, IDC_TEST_STEP));
      ASSERT_TRUE(toolkit.PumpUntil([&] { return toolkit.BoxCount() == boxesBefore + 1; }));
      // The worker has gone: further presses write nothing.
      for (int id : {IDC_TEST_STEP, IDC_TEST_START}) ASSERT_TRUE(toolkit.Click(w, id));
      clock.Advance(30s);
      toolkit.PumpMessages();
      Leave(IDOK);
    });
    EXPECT_THAT(recorder.Codes(), ElementsAre(0, 1));
    ASSERT_EQ(toolkit.BoxCount(), boxesBefore + 1);
    EXPECT_EQ(toolkit.Boxes().back().text, kWriteError);
  }
}

}  // namespace
}  // namespace kelm::test
