// Test > Dac... over the wizard: the output test opens modally from the
// settings page, takes the page's DAC and range into the wizard, and puts
// back the constants a calibration point left prepared.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "tests/emulator/TempFolder.h"
#include "tests/trimout/TrimoutFixture.h"
#include "trimout/DacTestHost.h"
#include "trimout/DacTestTemplate.h"

namespace kelm {
namespace {

using namespace trimout;
using test::StoredBefore;
using test::WorkingFormOf;
using testing::ElementsAre;

class TrimoutTestMenuTest : public test::TrimoutFixture {
 protected:
  // Test > Dac...; `operate` plays the operator in the test dialog, which
  // it leaves by Done. False when the item could not be chosen.
  bool OpenTest(const std::function<void(WindowId)>& operate) {
    test = kNoWindow;
    toolkit.OnModal(IDD_DAC_TEST, [&](test::FakeToolkit&, WindowId w) {
      test = w;
      operate(w);
      EXPECT_TRUE(toolkit.Click(w, IDOK));
      EXPECT_TRUE(toolkit.PumpUntil([&] { return toolkit.IsEnded(w); }));
    });
    return toolkit.ChooseMenuItem(window, ID_TEST_DAC);
  }
  // Step, and what the worker does about it.
  void Step() {
    ASSERT_TRUE(toolkit.Click(test, IDC_TEST_STEP));
    ASSERT_TRUE(clock.AwaitBlockedWaiter());
    toolkit.PumpMessages();
  }
  std::vector<std::string> CallsSince(std::size_t first) const {
    const auto calls = library.Calls();
    return {calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end()};
  }

  WindowId test = kNoWindow;
};

// A board without DAC tables: the meter reads the code's own voltage.
emu::BoardDescription PlainBoard() {
  emu::BoardDescription board = test::DacBoard(7301);
  board.variantV = false;
  return board;
}

TEST_F(TrimoutTestMenuTest, TheTestRunsModallyOverTheWizardAndEachOpeningStartsAfresh) {
  AddBoard(0, PlainBoard());
  Start(0);
  for (int opening = 1; opening <= 2; ++opening) {
    ASSERT_TRUE(OpenTest([&](WindowId w) {
      EXPECT_EQ(toolkit.Parent(w), window);
      EXPECT_FALSE(toolkit.IsWindowEnabled(window));
      Step();
      Step();
      EXPECT_EQ(toolkit.Text(w, IDC_DAC_VOLTAGE), "0.000306");
      EXPECT_NEAR(Meter(0, 0), 20.0 / 65444, 1e-5);
    }));
    EXPECT_EQ(toolkit.WorkerStarts(), opening);
  }
  EXPECT_TRUE(toolkit.IsWindowEnabled(window));
  EXPECT_EQ(dlg->wizardStep, 0);
}

TEST_F(TrimoutTestMenuTest, TheSettingsPagesChoiceWithoutNextIsAdoptedAndNextKeepsIt) {
  AddBoard(0, PlainBoard());
  Start(0);
  const std::int32_t before = dlg->outputDevice;
  Choose(1, 1);
  const std::size_t first = library.Calls().size();
  ASSERT_TRUE(OpenTest([&](WindowId) {
    Step();
    Step();
    // The codes are on DAC 1 in the unipolar range.
    EXPECT_NEAR(Meter(0, 1), 10.0 / 65444, 1e-5);
    EXPECT_EQ(Meter(0, 0), 0.0);
  }));
  const std::string device = std::to_string(dlg->outputDevice);
  EXPECT_NE(dlg->outputDevice, before);
  EXPECT_THAT(CallsSince(first),
              ElementsAre("QX_ReleaseDevice(" + std::to_string(before) + ") = 0",
                          "QX_AllocateDevice(DAC1, 0) = " + device,
                          "QX_SetDataOffset(" + device + ", UNIPOLAR) = 0",
                          "QX_InitDevice(" + device + ") = 0",
                          "QX_SetDaOutput(" + device + ", 0, 2) = 1",
                          "QX_SetDaOutput(" + device + ", 1, 2) = 1"));
  EXPECT_EQ(dlg->dacNumber, 1);
  EXPECT_EQ(dlg->unipolar, 1);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(dlg->voltsPerBit), 0x39203995u);

  // Next finds the wizard set up as the page shows: no restart, straight to
  // the 0 V point of DAC 1, driven through the device the test allocated.
  const std::size_t beforeNext = library.Calls().size();
  ASSERT_TRUE(Next());
  EXPECT_EQ(dlg->wizardStep, 2);
  EXPECT_EQ(Text(IDC_HEADING), "Calibrating DAC 1 at 0.000000 volts");
  for (const std::string& call : CallsSince(beforeNext))
    EXPECT_EQ(call.rfind("QX_SetDaOutput(" + device + ",", 0), 0u) << call;
}

TEST_F(TrimoutTestMenuTest, OpeningTheTestAfterGoingBackFromAPointPutsTheConstantsBack) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  ASSERT_TRUE(Next());
  ASSERT_EQ(dlg->restorePending, 1);
  // At a point the Test item is grayed and does nothing.
  EXPECT_FALSE(OpenTest([](WindowId) {}));
  EXPECT_EQ(test, kNoWindow);
  ASSERT_TRUE(Previous());
  ASSERT_NE(emulator->Ram(0), WorkingFormOf(StoredBefore()));
  ASSERT_TRUE(OpenTest([&](WindowId) {
    EXPECT_EQ(emulator->Ram(0), WorkingFormOf(StoredBefore()));
  }));
  EXPECT_EQ(emulator->Eeprom(0), StoredBefore());
  // The restore stays due, and the next point prepares the board again.
  EXPECT_EQ(dlg->restorePending, 1);
  ASSERT_TRUE(Next());
  EXPECT_NE(emulator->Ram(0), WorkingFormOf(StoredBefore()));
}

// A backup holds one DAC's block: DAC 0 saved after a backup, then DAC 1
// taken up by the output test rather than by Next, still asks for a backup
// before DAC 1 is saved.
TEST_F(TrimoutTestMenuTest, TheOtherDacTakenUpByTheTestHasNoBackupYet) {
  emu::test::TempFolder folder;
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  ASSERT_TRUE(Next());
  while (dlg->wizardStep != 4) ASSERT_TRUE(Next());
  toolkit.ExpectBox(testing::HasSubstr("backup existing"), IDYES);
  toolkit.ExpectFileDialog(folder.Path() + "/dac0.cal");
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  ASSERT_EQ(dlg->wizardStep, 0);
  ASSERT_EQ(dlg->backupDone, 1);

  ASSERT_TRUE(toolkit.Click(SettingsPage(), IDC_DAC1));
  ASSERT_TRUE(OpenTest([&](WindowId) { Step(); }));
  ASSERT_EQ(dlg->dacNumber, 1);
  EXPECT_EQ(dlg->backupDone, 0);
  while (dlg->wizardStep != 4) ASSERT_TRUE(Next());
  toolkit.ExpectBox(testing::HasSubstr("backup existing"), IDNO);
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_EQ(toolkit.FileDialogs().size(), 1u);
}

}  // namespace
}  // namespace kelm
