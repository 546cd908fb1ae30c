// The output test's window on Qt's offscreen platform, alone and opened from
// the Trimout wizard's Test menu: the dialogs over the Qt toolkit, an emulated
// board in the same process on a manual clock, and the operator's clicks. With
// KELM_SCREENSHOT_DIR set it also saves a picture of the test's window there.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <vector>

#include "common/board/BoardModels.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "gui/ColorLabel.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/gui/GuiTestSupport.h"
#include "trimout/CDacTestDlg.h"
#include "trimout/CTrimoutDlg.h"
#include "trimout/DacTestTemplate.h"
#include "trimout/TrimoutTemplates.h"

namespace kelm::test {
namespace {

using namespace trimout;

constexpr const char* kConFile = "/diagnostics/boards.con";

// Answers the dialog's questions about the wizard with plain fields, so the window can be tested
// without a wizard. The defaults describe DAC 0, bipolar, with no restoring of constants.
struct WizardStandIn final : IDacTestHost {
  DacTestChoice SettingsChoice() override { return {}; }
  DacOutputSetup OutputSetup() override {
    return {unipolar, dacNumber, outputDevice, voltsPerBit, 0};
  }
  void RestoreConstants() override {}
  int unipolar = 0, dacNumber = 0;
  // Stays -1 until the fixture's constructor stores the allocated DAC0 device here.
  std::int32_t outputDevice = -1;
  // A span of 20 V over 65444 codes, about 0.0003056 V per code; the voltages expected in the test
  // follow from it.
  float voltsPerBit = 20.0f / 65444;
};

class DacTestWindowTest : public GuiTest {
 protected:
  DacTestWindowTest() {
    emu::BoardDescription board;
    board.model = 7301;
    board.timeScale = 0;
    // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(emulator->CreateBoard(0, board));
    files.SetFile(kConFile, "[Board0]\nBoardName=Pci7301MF\n");
    // The file must already be in the reader, and board 0 in the emulator, before the environment
    // is loaded and DAC0 allocated from it.
    library.QX_LoadEnvironment(kConFile);
    host.outputDevice = library.QX_AllocateDevice("DAC0", 0);
  }

  void TearDown() override {
    toolkit->Shutdown();
    GuiTest::TearDown();
  }

  TemplateWindow* Win(const CDacTestDlg& dlg) const { return toolkit->Window(dlg.Window()); }
  QLabel* Voltage(const CDacTestDlg& dlg) const {
    return qobject_cast<QLabel*>(Win(dlg)->Control(IDC_DAC_VOLTAGE));
  }
  // Sends a real mouse click. A hidden or disabled button would not react to it, so the check
  // fails at once with the control's id instead of leaving a later wait to fail.
  void Click(const CDacTestDlg& dlg, int id) {
    auto* button = qobject_cast<QAbstractButton*>(Win(dlg)->Control(id));
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // The library is built on the emulator, files and clock, so it is declared after them and
  // destroyed before them.
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  MemoryIniReader files;
  ManualClock clock;
  emu::EmulatedLibrary library{*emulator, files, clock};
  DacTestState state;
  WizardStandIn host;
};

TEST_F(DacTestWindowTest, StepWritesTheCodesShowsTheirVoltagesBigAndBoldAndDoneCloses) {
  CDacTestDlg dlg({*toolkit, library, clock, state}, host, kNoWindow);
  QTimer::singleShot(0, [&] {
    TemplateWindow* window = Win(dlg);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Dialog");
    QLabel* voltage = Voltage(dlg);
    EXPECT_TRUE(voltage->font().bold());
    auto* caption = qobject_cast<QLabel*>(window->Control(IDC_DAC_VOLTAGE_CAPTION));
    EXPECT_EQ(caption->text(), "DAC Voltage =");
    // QFontInfo gives the font really used, not the one requested. The voltage must be more than 5
    // pixels larger: over a 13-pixel caption, at least 19.
    EXPECT_GT(QFontInfo(voltage->font()).pixelSize(), QFontInfo(caption->font()).pixelSize() + 5);

    // Codes 0, 1 and 2 at 20/65444 V each: 0, 0.0003056 and 0.0006112 V, shown with six decimals.
    for (const char* shown : {"0.000000", "0.000306", "0.000611"}) {
      Click(dlg, IDC_TEST_STEP);
      RunUntil([&] { return voltage->text() == shown; });
      EXPECT_EQ(voltage->text(), shown);
      // The meter at DAC 0 reads the voltage shown.
      RunUntil([&] {
        // The shown text is rounded by at most 0.0000005 V and one code is about 0.0003 V, so
        // 0.00001 V allows the rounding but not a neighbouring code.
        return std::abs(emulator->MeterVolts(0, 0).value() - std::stod(shown)) < 1e-5;
      });
      EXPECT_NEAR(emulator->MeterVolts(0, 0).value(), std::stod(shown), 1e-5);
      // The worker pauses after the write; a Step clicked before that would be
      // taken by the same step and lost.
      RunUntil([&] { return state.testState.load() == kTestPaused; });
    }
    EXPECT_TRUE(ShowsWhole(*qobject_cast<StaticText*>(voltage)));
    Screenshot(*window, "trimout-dactest.png");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The state belongs to the fixture, not the dialog, so it can still be read after the window has
  // closed.
  EXPECT_EQ(state.testState.load(), kTestDone);
}

// The wizard over the Qt toolkit on a 7301 without DAC tables or errors, so
// that the bench meter reads each code's own voltage.
class TrimoutTestMenuWindowTest : public GuiTest {
 protected:
  TrimoutTestMenuWindowTest() {
    emu::BoardDescription board;
    board.model = 7301;
    board.timeScale = 0;
    EXPECT_TRUE(emulator->CreateBoard(0, board));
    // Stored under the default name for a 7301 in the folder the board menu is given, so the
    // wizard opens on board 0 with no file chosen by hand.
    files.SetFile(std::string(kDiagnostics) + "/" + DefaultConFileName(7301, false),
                  "[Environment]\nBoardIniFile=None\n[Board0]\nBoardName=Pci7301MF\n");
  }
  void TearDown() override {
    // The window handle comes from the wizard, so the window is destroyed before the wizard is
    // released. A test that stopped before creating the wizard skips this step.
    if (dlg) toolkit->DestroyWindow(dlg->Window());
    toolkit->Shutdown();
    dlg.reset();
    GuiTest::TearDown();
  }

  TemplateWindow* Win() const { return toolkit->Window(dlg->Window()); }
  template <class Widget>
  static Widget* Control(const TemplateWindow* window, int id) {
    // A missing window or a control of another type records a failure and returns null, which
    // callers must check before use.
    auto* widget = window != nullptr ? qobject_cast<Widget*>(window->Control(id)) : nullptr;
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }
  void Click(const TemplateWindow* window, int id) {
    auto* button = Control<QAbstractButton>(window, id);
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  static constexpr const char* kDiagnostics = "/diagnostics";
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  ManualClock clock;
  emu::EmulatedLibrary library{*emulator, files, clock};
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_DAC_CALIBRATION"};
  // Built from the members above, so it stays below them; the wizard comes last and is destroyed
  // first.
  TrimoutServices services{*toolkit, profile, instanceLock, library,
                           BoardMenuServices{*toolkit, profile, sharedMemory, files, transport,
                                             kDiagnostics},
                           clock};
  std::unique_ptr<CTrimoutDlg> dlg;
};

// Test > Dac... is grayed at the points and on the save page and enabled on
// the settings page; the output test opens over the wizard, Step writes the
// first codes to the meter, Done closes it.
TEST_F(TrimoutTestMenuWindowTest, TestDacOpensTheOutputTestOverTheSettingsPage) {
  dlg = std::make_unique<CTrimoutDlg>(services);
  ASSERT_NE(dlg->Create(), kNoWindow);
  Win()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Win()));
  RunUntil([&] { return Win()->windowTitle() == "Zov73ER DAC Calibration:  0 - Pci7301MF"; });

  QAction* testMenu = nullptr;
  for (QAction* entry : Win()->Bar()->actions())
    if (entry->text() == "&Test") testMenu = entry;
  ASSERT_NE(testMenu, nullptr);
  ASSERT_EQ(testMenu->menu()->actions().size(), 1);
  QAction* dacItem = testMenu->menu()->actions().front();
  EXPECT_EQ(dacItem->text(), "&Dac...");
  EXPECT_TRUE(testMenu->isEnabled());
  // Four Next clicks reach the save page at step 4, and four Previous clicks return to step 0, the
  // settings page, where the menu must be enabled again.
  for (int step = 1; step <= 4; ++step) {
    Click(Win(), trimout::IDC_NEXT);
    ASSERT_EQ(dlg->wizardStep, step);
    EXPECT_FALSE(testMenu->isEnabled()) << "step " << step;
  }
  for (int step = 3; step >= 0; --step) {
    Click(Win(), trimout::IDC_PREVIOUS);
    ASSERT_EQ(dlg->wizardStep, step);
  }
  EXPECT_TRUE(testMenu->isEnabled());

  // Set only on the lambda's last line. An ASSERT inside the lambda leaves just the lambda, so
  // this flag shows the test body that the clicks ran to the end.
  bool ran = false;
  QTimer::singleShot(0, [&] {
    // The wizard creates the dialog itself, so the test finds it as the active modal window.
    auto* test = qobject_cast<TemplateWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->Template().templateId, IDD_DAC_TEST);
    EXPECT_EQ(test->parentWidget(), Win());
    QLabel* voltage = Control<QLabel>(test, IDC_DAC_VOLTAGE);
    for (const char* shown : {"0.000000", "0.000306", "0.000611"}) {
      Click(test, IDC_TEST_STEP);
      RunUntil([&] { return voltage->text() == shown; });
      EXPECT_EQ(voltage->text(), shown);
      RunUntil([&] {
        return std::abs(emulator->MeterVolts(0, 0).value() - std::stod(shown)) < 1e-5;
      });
      EXPECT_NEAR(emulator->MeterVolts(0, 0).value(), std::stod(shown), 1e-5);
      // Here the wizard holds the test state, and the next Step again waits for the pause.
      RunUntil([&] { return dlg->OutputTestState().testState.load() == kTestPaused; });
    }
    Click(test, IDOK);
    ran = true;
  });
  // Returns only after Done has closed the dialog, so the checks below see the wizard as the
  // output test left it.
  dacItem->trigger();
  EXPECT_TRUE(ran);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_TRUE(testMenu->isEnabled());
}

}  // namespace
}  // namespace kelm::test
