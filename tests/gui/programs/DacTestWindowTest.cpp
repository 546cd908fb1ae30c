// The output test's window on Qt's offscreen platform: the dialog over the Qt
// toolkit, an emulated board in the same process on a manual clock, and the
// operator's clicks on its buttons. With KELM_SCREENSHOT_DIR set it also
// saves a picture of the window there.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "gui/ColorLabel.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"
#include "tests/gui/GuiTestSupport.h"
#include "trimout/CDacTestDlg.h"
#include "trimout/DacTestTemplate.h"

namespace kelm::test {
namespace {

using namespace trimout;

constexpr const char* kConFile = "/diagnostics/boards.con";

struct WizardStandIn final : IDacTestHost {
  DacTestChoice SettingsChoice() override { return {}; }
  DacOutputSetup OutputSetup() override {
    return {unipolar, dacNumber, outputDevice, voltsPerBit, 0};
  }
  void RestoreConstants() override {}
  int unipolar = 0, dacNumber = 0;
  std::int32_t outputDevice = -1;
  float voltsPerBit = 20.0f / 65444;
};

class DacTestWindowTest : public GuiTest {
 protected:
  DacTestWindowTest() {
    emu::BoardDescription board;
    board.model = 7301;
    board.timeScale = 0;
    EXPECT_TRUE(emulator->CreateBoard(0, board));
    files.SetFile(kConFile, "[Board0]\nBoardName=Pci7301MF\n");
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
  void Click(const CDacTestDlg& dlg, int id) {
    auto* button = qobject_cast<QAbstractButton*>(Win(dlg)->Control(id));
    ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  void Screenshot(QWidget* window, const char* name) {
    const QString dir = qEnvironmentVariable("KELM_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    ASSERT_TRUE(QDir().mkpath(dir));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->grab().save(QDir(dir).filePath(name))) << name;
  }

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
    EXPECT_GT(QFontInfo(voltage->font()).pixelSize(), QFontInfo(caption->font()).pixelSize() + 5);

    for (const char* shown : {"0.000000", "0.000306", "0.000611"}) {
      Click(dlg, IDC_TEST_STEP);
      RunUntil([&] { return voltage->text() == shown; });
      EXPECT_EQ(voltage->text(), shown);
      // The meter at DAC 0 reads the voltage shown.
      RunUntil([&] {
        return std::abs(emulator->MeterVolts(0, 0).value() - std::stod(shown)) < 1e-5;
      });
      EXPECT_NEAR(emulator->MeterVolts(0, 0).value(), std::stod(shown), 1e-5);
    }
    EXPECT_TRUE(ShowsWhole(*qobject_cast<StaticText*>(voltage)));
    Screenshot(window, "trimout-dactest.png");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(state.testState.load(), kTestDone);
}

}  // namespace
}  // namespace kelm::test
