// The Trimout window itself on Qt's offscreen platform: the wizard over the
// Qt toolkit with Trimout's pictures, an emulated 7303-V board in the same
// process, and a technician's real key presses and clicks on the slider and
// the buttons, reading the board's output on the bench meter. With
// KELM_SCREENSHOT_DIR set the walk also saves pictures of the window there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "common/board/BoardModels.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "gui/StaticText.h"
#include "gui/programs/SuiteImages.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/gui/GuiTestSupport.h"
#include "trimout/CTrimoutDlg.h"
#include "trimout/TrimoutTemplates.h"

namespace kelm::test {
namespace {

using namespace kelm::trimout;

const QColor kBlackText(0, 0, 0);
const QColor kRedText(200, 0, 0);
constexpr double kBipolarVoltsPerCode = 20.0 / 65444;

// The bipolar half of a DAC table as the stored constants must hold it:
// entries from the three offsets chosen at -10 V, 0 V and +10 V, where B is
// the +10 V point's code, computed in double precision and truncated.
std::array<std::uint8_t, 256> BipolarDacEntries(int minus10, int zero, int fullScale) {
  constexpr double b = 32721;
  const double s1 = (fullScale - zero + 1) / (128 - (32768 - (b + fullScale)) / 256);
  const double s2 = (minus10 - zero - 1) / (128 - (32767 - (b + minus10)) / 256);
  std::array<std::uint8_t, 256> entries{};
  for (int i = 0; i < 128; ++i) {
    entries[i] = static_cast<std::uint8_t>(static_cast<int>(std::trunc(zero + i * s1)) & 0xFF);
    entries[128 + i] = static_cast<std::uint8_t>(static_cast<int>(std::trunc(minus10 - i * s2)) & 0xFF);
  }
  return entries;
}

class TrimoutWindowTest : public GuiTest {
 protected:
  TrimoutWindowTest() { toolkit->SetImageProvider(TrimoutImage); }

  void TearDown() override {
    if (dlg) toolkit->DestroyWindow(dlg->Window());
    toolkit->Shutdown();
    dlg.reset();
    GuiTest::TearDown();
  }

  // Board 0, a 7303-V whose outputs read a few codes off and a few hundredths
  // of a percent short, with its default configuration file.
  void AddBoardWithDefaultFile() {
    emu::BoardDescription board = emu::BoardDescription::Typical(7303, true);
    board.timeScale = 0;
    board.seed = 5;
    ASSERT_TRUE(emulator->CreateBoard(0, board));
    ASSERT_TRUE(QDir(files.path()).mkpath("diagnostics"));
    QFile file(files.filePath("diagnostics/" + QString::fromStdString(DefaultConFileName(7303, true))));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Environment]\nBoardIniFile=None\n[Board0]\nBoardName=Pci7303HR-V\n");
  }

  // Opens the wizard's window and shows it, as the program's modal run does.
  void Start() {
    dlg = std::make_unique<CTrimoutDlg>(services);
    ASSERT_NE(dlg->Create(), kNoWindow);
    Win()->show();
    QApplication::setActiveWindow(Win());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win()));
    RunUntil([&] { return Win()->windowTitle() == "Zov73ER DAC Calibration:  0 - Pci7303HR-V"; });
  }

  TemplateWindow* Win() const { return toolkit->Window(dlg->Window()); }
  TemplateWindow* Page(const CDacPage& page) const { return toolkit->Window(page.Window()); }
  template <class Widget>
  static Widget* Control(const TemplateWindow* window, int id) {
    EXPECT_NE(window, nullptr);
    auto* widget = window != nullptr ? qobject_cast<Widget*>(window->Control(id)) : nullptr;
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }
  QString Text(int id) const { return Control<QLabel>(Win(), id)->text(); }
  QColor TextColour(int id) const {
    return Control<QLabel>(Win(), id)->palette().color(QPalette::WindowText);
  }
  bool Enabled(int id) const { return Win()->Control(id)->isEnabled(); }
  QScrollBar* Slider() const { return Control<QScrollBar>(Page(dlg->adjustPage), IDC_SLIDER); }

  void Click(QAbstractButton* button) {
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void Next() { Click(Control<QPushButton>(Win(), IDC_NEXT)); }

  double Meter(int dac) {
    const std::optional<double> volts = emulator->MeterVolts(0, dac);
    EXPECT_TRUE(volts.has_value());
    return volts.value_or(0);
  }

  // The point's target as the heading gives it, "Calibrating DAC 0 at %f volts".
  double Target() const {
    double volts = 0;
    const std::string heading = Text(IDC_HEADING).toStdString();
    EXPECT_EQ(std::sscanf(heading.c_str(), "Calibrating DAC 0 at %lf volts", &volts), 1) << heading;
    return volts;
  }

  // A line up (raising the output) or down, by an arrow key or a click on the
  // scroll bar's arrow, taking turns.
  void LineStep(bool up) {
    if (lineByKey_) {
      QTest::keyClick(Slider(), up ? Qt::Key_Up : Qt::Key_Down);
    } else {
      ClickScrollBar(*Slider(), up ? QStyle::SC_ScrollBarSubLine : QStyle::SC_ScrollBarAddLine);
    }
    lineByKey_ = !lineByKey_;
  }

  // The technician at one point: reads the meter and moves the slider a page
  // (Page Up/Down) at a time while ten codes or more away, then a line at a
  // time until the reading passes the target, and keeps the nearer side.
  void AdjustToTarget(double target) {
    auto error = [&] { return (Meter(0) - target) / kBipolarVoltsPerCode; };  // > 0: too high
    double e = error();
    for (int i = 0; std::abs(e) >= 10 && i < 30; ++i) {
      QTest::keyClick(Slider(), e < 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
      e = error();
    }
    const bool up = e < 0;
    double before = e;
    for (int i = 0; std::abs(e) > 0.5 && (e < 0) == up && i < 30; ++i) {
      before = e;
      LineStep(up);
      e = error();
    }
    if (std::abs(before) < std::abs(e)) LineStep(!up);
    EXPECT_LE(std::abs(error()), 0.5) << "the meter is not nearest the target " << target;
  }

  QTemporaryDir files;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader conReader;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  ManualClock clock;
  emu::EmulatedLibrary library{*emulator, conReader, clock};
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_DAC_CALIBRATION"};
  TrimoutServices services{*toolkit, profile, instanceLock, library,
                           BoardMenuServices{*toolkit, profile, sharedMemory, conReader, transport,
                                             files.filePath("diagnostics").toStdString()},
                           clock};
  std::unique_ptr<CTrimoutDlg> dlg;

 private:
  bool lineByKey_ = true;
};

TEST_F(TrimoutWindowTest, ABipolarDac0CalibrationBySliderAndMeterToTheSavedTable) {
  AddBoardWithDefaultFile();
  const emu::CalibrationWords before = emulator->Eeprom(0);
  Start();

  // The settings page, DAC 0 and Bipolar, in the right-hand area.
  QStringList bar;
  for (const QAction* entry : Win()->Bar()->actions()) bar.append(entry->text());
  EXPECT_THAT(bar, testing::ElementsAre("&File", "&Board", "&Calibration", "&Test", "&Help"));
  const QMenu* help = Win()->Bar()->actions().back()->menu();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->actions().back()->text(), "&About Trimout...");
  const TemplateWindow* settings = Page(dlg->settingsPage);
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_TRUE(Win()->Control(IDC_PAGE_AREA)->geometry().contains(settings->geometry()));
  EXPECT_TRUE(Control<QRadioButton>(settings, IDC_DAC0)->isChecked());
  EXPECT_TRUE(Control<QRadioButton>(settings, IDC_BIPOLAR)->isChecked());
  EXPECT_EQ(Text(IDC_HEADING), "Select Settings");
  EXPECT_EQ(Text(IDC_PROMPT), "\n\nClick Next to start calibration process");
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_TRUE(Enabled(IDC_NEXT));
  EXPECT_FALSE(Win()->Control(IDC_DEBUG_LABEL)->isVisible());
  Screenshot(*Win(), "trimout-settings.png");

  // The three points: the slider has the keyboard as each page shows, and
  // the technician brings the meter to each target.
  const struct {
    int step;
    const char* heading;
    const char* instruction;
  } points[] = {
      {1, "Calibrating DAC 0 at -10.000000 volts", "-10.000000"},
      {2, "Calibrating DAC 0 at 0.000000 volts", "0.000000"},
      {3, "Calibrating DAC 0 at 9.999695 volts", "9.999695"},
  };
  for (const auto& point : points) {
    Next();
    ASSERT_EQ(dlg->wizardStep, point.step);
    EXPECT_EQ(Text(IDC_HEADING), point.heading);
    EXPECT_EQ(Text(IDC_PROMPT), "\n\nClick Next to continue");
    EXPECT_EQ(Control<QLabel>(Page(dlg->adjustPage), IDC_INSTRUCTION)->text(),
              QString("Measure the output voltage of DAC 0.\n\nAdjust the slider until the measured "
                      "voltage is %1.").arg(point.instruction));
    EXPECT_EQ(QApplication::focusWidget(), Slider());
    EXPECT_TRUE(Enabled(IDC_PREVIOUS) && Enabled(IDC_NEXT));
    AdjustToTarget(Target());
    const int offset = dlg->adjustPage.sliderLimit - Slider()->value();
    EXPECT_EQ(Text(IDC_OFFSET_BITS), QString("Offset (Bits)  =  %1").arg(offset));
    EXPECT_EQ(Text(IDC_OFFSET_MV), QString::asprintf("Offset (mV)  =  %0.3f",
                                                     offset * double(kBipolarVoltsPerBit) * 1000));
    if (point.step == 3) Screenshot(*Win(), "trimout-adjustment.png");
  }
  EXPECT_NE(dlg->offsetMinus10, 0) << "the board's errors needed a correction";
  EXPECT_NE(dlg->offsetFullScale, 0);

  Next();
  ASSERT_EQ(dlg->wizardStep, 4);
  EXPECT_EQ(Text(IDC_HEADING), "Click Save to save calibration results");
  EXPECT_EQ(Text(IDC_PROMPT),
            "Warning: Saving will overwrite the previous calibration constants stored in on-board RAM!");
  EXPECT_EQ(TextColour(IDC_PROMPT), kRedText);
  EXPECT_TRUE(Enabled(IDC_PREVIOUS));
  EXPECT_FALSE(Enabled(IDC_NEXT));
  EXPECT_EQ(Text(IDC_OFFSET_BITS), "");
  Screenshot(*Win(), "trimout-save.png");

  // Save, without the backup it offers first; the wizard goes back to its
  // settings.
  const int minus10 = dlg->offsetMinus10, zero = dlg->offsetZero, fullScale = dlg->offsetFullScale;
  AnswerBoxesWith(QMessageBox::No);
  Click(Control<QPushButton>(Page(dlg->savePage), IDC_SAVE));
  RunUntil([&] { return dlg->wizardStep == 0; });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Warning: Do you want to backup existing\ncalibration constants before continuing?");
  EXPECT_EQ(Text(IDC_HEADING), "Select Settings");
  EXPECT_EQ(TextColour(IDC_PROMPT), kBlackText);

  // DAC 0's bipolar half holds the table of the chosen offsets, two entries
  // a word in the high half; every other half of the area is as it was.
  const emu::CalibrationWords stored = emulator->Eeprom(0);
  const std::array<std::uint8_t, 256> entries = BipolarDacEntries(minus10, zero, fullScale);
  for (int k = 0; k < 776; ++k) {
    const std::uint32_t high = k < 128 ? (std::uint32_t{entries[2 * k]} << 24) | (std::uint32_t{entries[2 * k + 1]} << 16)
                                       : before[k] & 0xFFFF0000u;
    EXPECT_EQ(stored[k] & 0xFFFF0000u, high) << "word " << k;
    EXPECT_EQ(stored[k] & 0xFFFFu, before[k] & 0xFFFFu) << "word " << k;
  }

  // Calibrated: the output driven at each point's code reads its target
  // within a code on the meter, and halfway between within two.
  const struct {
    int code;
    double codesOff;
  } outputs[] = {{-32722, 1}, {-16361, 2}, {0, 1}, {16361, 2}, {32721, 1}};
  for (const auto& output : outputs) {
    ASSERT_TRUE(emulator->DriveDac(0, 0, 0, output.code));
    EXPECT_NEAR(Meter(0), output.code * double(kBipolarVoltsPerBit), output.codesOff * kBipolarVoltsPerCode)
        << "code " << output.code;
  }

  // A calibration begun again and left by Exit puts the board back: RAM
  // holds the stored constants again.
  Next();
  ASSERT_EQ(dlg->wizardStep, 1);
  EXPECT_NE(emulator->Ram(0)[0], WorkingForm(stored[0])) << "the point's correction is neutral";
  Click(Control<QPushButton>(Win(), IDOK));
  EXPECT_EQ(Win()->EndResult(), IDOK);
  dlg->ReleaseBoard();
  const emu::CalibrationWords ram = emulator->Ram(0);
  for (int k = 0; k < 768; ++k) EXPECT_EQ(ram[k], WorkingForm(stored[k])) << "word " << k;
}

}  // namespace
}  // namespace kelm::test
