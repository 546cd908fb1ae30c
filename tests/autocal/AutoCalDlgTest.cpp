// The automatic run's window over the input wizard, on the recording
// toolkit: Calibration > Automatic... opens it (after a live worker), it
// shows what the board offers, its progress advances, and Stop or Close
// during a run put the board back before the window goes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "autocal/CAutoCalDlg.h"
#include "tests/autocal/AutoFixture.h"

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

  // Clicks Start in the window and follows the bar until `until` holds.
  void StartAndFollow(WindowId w, const std::function<bool()>& until) {
    ASSERT_TRUE(toolkit.Click(w, IDC_AUTO_START));
    EXPECT_FALSE(toolkit.IsEnabled(w, IDC_AUTO_START));
    EXPECT_TRUE(toolkit.IsEnabled(w, IDC_AUTO_STOP));
    toolkit.PumpUntil([&] {
      const int at = toolkit.Position(w, IDC_AUTO_PROGRESS);
      if (positions.empty() || positions.back() != at) positions.push_back(at);
      return until();
    });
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
  ASSERT_GE(positions.size(), 3u);
  EXPECT_EQ(positions.back(), 12);
  EXPECT_EQ(Runs().size(), 2u);
  EXPECT_EQ(emulator->Ram(kBoard), WorkingFormOf(emulator->Eeprom(kBoard)));
}

enum class Ending { Stop, Close };

class AutoCalWindowEnding : public AutoCalWindow, public testing::WithParamInterface<Ending> {};

TEST_P(AutoCalWindowEnding, MidRunPutsTheBoardBackBeforeTheWindowGoes) {
  Open();
  toolkit.OnModal(IDD_AUTO_CAL, [this](FakeToolkit& tk, WindowId w) {
    // Once the first point of gain 2 passed, after the gain-1 save.
    StartAndFollow(w, [&] { return tk.Position(w, IDC_AUTO_PROGRESS) == 10; });
    ASSERT_EQ(dlg->restorePending, 1) << "a point of gain 2 is under way";
    if (GetParam() == Ending::Stop) {
      tk.Click(w, IDC_AUTO_STOP);
      tk.PumpUntil([&] { return RunOver(w); });
      EXPECT_THAT(tk.Text(w, IDC_AUTO_STATUS), HasSubstr("Stopped by the operator"));
      EXPECT_LT(tk.Position(w, IDC_AUTO_PROGRESS), tk.Range(w, IDC_AUTO_PROGRESS).second);
      tk.Click(w, IDCANCEL);
    } else {
      tk.Click(w, IDCANCEL);
      EXPECT_FALSE(tk.IsEnded(w)) << "the run ends first";
      tk.PumpUntil([&] { return tk.IsEnded(w); });
    }
  });
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_AUTOMATIC));
  EXPECT_TRUE(positions.size() > 3 && positions.back() == 10) << "the bar advanced";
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
