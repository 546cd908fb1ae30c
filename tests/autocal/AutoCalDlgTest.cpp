// The automatic run's window over the input wizard, on the recording
// toolkit: Calibration > Automatic... opens it (after a live worker), it
// shows what the board offers, its progress advances, and Stop or Close
// during a run put the board back before the window goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autocal/CAutoCalDlg.h"
#include "tests/autocal/AutoFixture.h"
#include "tests/autocal/FollowBar.h"

namespace kelm {
namespace {

using autocal::AutoOutcome;
using testing::HasSubstr;
using namespace test;
using namespace autocal;

class AutoCalWindow : public AutoFixture {
 protected:
  AutoCalWindow() {
    autoServices.automatic = [this](CTriminDlg& wizard) { OpenTriminAutomatic(wizard, pilot, setup); };
  }

  // Clicks Start in the window and runs it until `until` holds, every value
  // of its bar kept in `positions`; `act` runs when the bar is set to `actAt`.
  void StartAndFollow(WindowId w, const std::function<bool()>& until, int actAt = -1,
                      std::function<void()> act = nullptr) {
    FollowBar(toolkit, w, positions, actAt, std::move(act));
    ASSERT_TRUE(toolkit.Click(w, IDC_AUTO_START));
    EXPECT_FALSE(toolkit.IsEnabled(w, IDC_AUTO_START));
    EXPECT_TRUE(toolkit.IsEnabled(w, IDC_AUTO_STOP));
    toolkit.PumpUntil(until);
    toolkit.OnPositionSet(nullptr);
  }

  bool RunOver(WindowId w) { return toolkit.IsEnabled(w, IDC_AUTO_START); }

  std::vector<int> positions;
  bool opened = false;
};

TEST_F(AutoCalWindow, MenuItemOpensTheWindowOnceTheLiveWorkerHasStopped) {
  Open();
  ASSERT_TRUE(toolkit.MenuItem(Window(), ID_CAL_AUTOMATIC).has_value());
  // The technician measured a point by hand: the live display runs.
  ASSERT_TRUE(Click(IDC_NEXT));
  ASSERT_TRUE(emulator->SetSourceVolts(kBoard, -10.0));
  Calibrate();
  ASSERT_EQ(WorkerState(), 1);

  toolkit.OnModal(IDD_AUTO_CAL, [this](FakeToolkit& tk, WindowId w) {
    opened = true;
    EXPECT_EQ(WorkerState(), 0);
    EXPECT_EQ(tk.Text(w, IDC_AUTO_SOURCE), SourceResource());
    EXPECT_FALSE(tk.IsEnabled(w, IDC_AUTO_METER)) << "the input wizard needs no meter";
    for (int i = 0; i < kAutoChoices; ++i) {
      EXPECT_EQ(tk.Text(w, IDC_AUTO_CHOICE1 + i), std::to_string(1 << i));
      EXPECT_TRUE(tk.IsChecked(w, IDC_AUTO_CHOICE1 + i));
    }
    // Unipolar only, gain 1 and 2.
    tk.Click(w, IDC_AUTO_BIPOLAR);
    tk.Click(w, IDC_AUTO_CHOICE1 + 2);
    tk.Click(w, IDC_AUTO_CHOICE1 + 3);
    StartAndFollow(w, [&] { return RunOver(w); });
    EXPECT_THAT(tk.Text(w, IDC_AUTO_STATUS), HasSubstr("Automatic calibration passed"));
    EXPECT_EQ(tk.Range(w, IDC_AUTO_PROGRESS).second, 12);
    tk.Click(w, IDCANCEL);
  });
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_AUTOMATIC));
  EXPECT_FALSE(opened) << "deferred while the live worker runs";
  ASSERT_TRUE(toolkit.PumpUntil([&] { return opened; }));

  // Two gains of one range: 2 points, the save and 3 as-left points each.
  EXPECT_TRUE(StepByStepTo(positions, 12));
  EXPECT_EQ(Runs().size(), 2u);
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(emulator->Eeprom(kBoard)));
}

enum class Ending { Stop, Close };

class AutoCalWindowEnding : public AutoCalWindow, public testing::WithParamInterface<Ending> {};

TEST_P(AutoCalWindowEnding, MidRunPutsTheBoardBackBeforeTheWindowGoes) {
  Open();
  toolkit.OnModal(IDD_AUTO_CAL, [this](FakeToolkit& tk, WindowId w) {
    // The operator acts as the first point of gain 2 passes, after the
    // gain-1 save.
    const bool stop = GetParam() == Ending::Stop;
    StartAndFollow(w, [&] { return stop ? RunOver(w) : tk.IsEnded(w); }, 10, [&] {
      EXPECT_EQ(dlg->restorePending, 1) << "a point of gain 2 is under way";
      EXPECT_TRUE(tk.Click(w, stop ? IDC_AUTO_STOP : IDCANCEL));
      EXPECT_FALSE(tk.IsEnded(w)) << "the run ends first";
    });
    if (stop) {
      EXPECT_THAT(tk.Text(w, IDC_AUTO_STATUS), HasSubstr("Stopped by the operator"));
      EXPECT_LT(tk.Position(w, IDC_AUTO_PROGRESS), tk.Range(w, IDC_AUTO_PROGRESS).second);
      tk.Click(w, IDCANCEL);
    }
  });
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_AUTOMATIC));
  EXPECT_TRUE(StepByStepTo(positions, 10)) << "the bar advanced to where the operator acted";
  ExpectBackAfterTheFirstSave();
}

INSTANTIATE_TEST_SUITE_P(Endings, AutoCalWindowEnding, testing::Values(Ending::Stop, Ending::Close),
                         [](const testing::TestParamInfo<Ending>& info) {
                           return info.param == Ending::Stop ? "Stop" : "Close";
                         });

TEST_F(AutoCalWindow, WizardWithoutTheHookHasNoMenuItem) {
  autoServices.automatic = nullptr;
  Open();
  EXPECT_FALSE(toolkit.MenuItem(Window(), ID_CAL_AUTOMATIC).has_value());
}

}  // namespace
}  // namespace kelm
