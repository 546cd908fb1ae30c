// The Trimout window itself on Qt's offscreen platform: the wizard over the
// Qt toolkit with Trimout's pictures, an emulated 7303-V board in the same
// process, and a technician's real key presses and clicks on the slider and
// the buttons, reading the board's output on the bench meter. With
// KELM_SCREENSHOT_DIR set the walk also saves pictures of the window there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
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
#include <algorithm>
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
  TrimoutWindowTest() { toolkit->SetImageProvider(TrimoutImage, SuiteImageName); }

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

  // The point's target as the heading gives it, "Calibrating DAC %d at %f volts".
  double Target() const {
    double volts = 0;
    const std::string heading = Text(IDC_HEADING).toStdString();
    EXPECT_EQ(std::sscanf(heading.c_str(), "Calibrating DAC %*d at %lf volts", &volts), 1) << heading;
    return volts;
  }

  // A key for the slider, where the keyboard is when only keys are used.
  void SliderKey(Qt::Key key) {
    if (keysOnly_) {
      PressKey(key);
    } else {
      QTest::keyClick(Slider(), key);
    }
  }

  // A line up (raising the output) or down, by an arrow key or a click on the
  // scroll bar's arrow, taking turns unless only keys are used.
  void LineStep(bool up) {
    if (lineByKey_ || keysOnly_) {
      SliderKey(up ? Qt::Key_Up : Qt::Key_Down);
    } else {
      ClickScrollBar(*Slider(), up ? QStyle::SC_ScrollBarSubLine : QStyle::SC_ScrollBarAddLine);
    }
    lineByKey_ = !lineByKey_;
  }

  // The technician at one point: reads the meter and moves the slider a page
  // (Page Up/Down) at a time while ten codes or more away, then a line at a
  // time until the reading passes the target, and keeps the nearer side.
  void AdjustToTarget(double target, int dac = 0) {
    auto error = [&] { return (Meter(dac) - target) / kBipolarVoltsPerCode; };  // > 0: too high
    double e = error();
    for (int i = 0; std::abs(e) >= 10 && i < 30; ++i) {
      SliderKey(e < 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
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
  bool keysOnly_ = false;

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

TEST_F(TrimoutWindowTest, ABipolarDac1CalibrationByTheKeyboardAlone) {
  AddBoardWithDefaultFile();
  Start();
  keysOnly_ = true;
  const TemplateWindow* settings = Page(dlg->settingsPage);
  const auto widget = [](const TemplateWindow* window, int id) { return window->Control(id); };

  // The settings page has the keyboard on its first group; Tab visits each
  // group once, at its choice, then the buttons (Previous is grayed).
  EXPECT_EQ(QApplication::focusWidget(), widget(settings, IDC_DAC0));
  EXPECT_THAT(TabCycle(), testing::ElementsAre(widget(settings, IDC_DAC0), widget(settings, IDC_BIPOLAR),
                                               widget(Win(), IDC_NEXT), widget(Win(), IDOK)));
  // Down chooses DAC 1, Up and Down again move round the group.
  for (const auto& [key, reached] : {std::pair{Qt::Key_Down, IDC_DAC1}, std::pair{Qt::Key_Up, IDC_DAC0},
                                     std::pair{Qt::Key_Up, IDC_DAC1}}) {
    PressKey(key);
    EXPECT_EQ(QApplication::focusWidget(), widget(settings, reached));
    EXPECT_TRUE(Control<QRadioButton>(settings, reached)->isChecked());
  }
  EXPECT_FALSE(Control<QRadioButton>(settings, IDC_DAC0)->isChecked());
  TabTo(widget(settings, IDC_BIPOLAR));
  PressKey(Qt::Key_Space);
  EXPECT_TRUE(Control<QRadioButton>(settings, IDC_BIPOLAR)->isChecked());

  const auto press = [&](int id) {
    TabTo(widget(Win(), id));
    PressKey(Qt::Key_Space);
  };
  // At each point the slider has the keyboard as the page shows; its keys
  // bring DAC 1 to the target on the meter.
  for (int step = 1; step <= 3; ++step) {
    press(IDC_NEXT);
    ASSERT_EQ(dlg->wizardStep, step);
    ASSERT_EQ(dlg->dacNumber, 1);
    EXPECT_EQ(QApplication::focusWidget(), Slider());
    AdjustToTarget(Target(), 1);
  }

  // Save takes the keyboard on its page; the backup it offers is declined.
  press(IDC_NEXT);
  ASSERT_EQ(dlg->wizardStep, 4);
  EXPECT_EQ(QApplication::focusWidget(), widget(Page(dlg->savePage), IDC_SAVE));
  AnswerBoxesByKeyboard(QMessageBox::No);
  PressKey(Qt::Key_Space);
  RunUntil([&] { return dlg->wizardStep == 0; });
  ASSERT_EQ(boxes.size(), 1u);

  // DAC 1 now reads its targets within a code at the calibration points.
  for (const int code : {-32722, 0, 32721}) {
    ASSERT_TRUE(emulator->DriveDac(0, 1, 0, code));
    EXPECT_NEAR(Meter(1), code * double(kBipolarVoltsPerBit), kBipolarVoltsPerCode) << "code " << code;
  }

  // The window system hands the keyboard back to the wizard as the box goes:
  // to the settings page's choice of DAC, DAC 1 still.
  QApplication::setActiveWindow(Win());
  EXPECT_EQ(QApplication::focusWidget(), widget(Page(dlg->settingsPage), IDC_DAC1));
  press(IDOK);
  EXPECT_EQ(Win()->EndResult(), IDOK);
}

TEST_F(TrimoutWindowTest, AScreenReaderFindsRadioButtonsInTheirGroupsAndANamedSliderAndLogo) {
  AddBoardWithDefaultFile();
  Start();
  const TemplateWindow* settings = Page(dlg->settingsPage);
  const struct {
    int id;
    const char* name;
    const char* group;
  } radios[] = {{IDC_DAC0, "DAC 0", "DAC"},
                {IDC_DAC1, "DAC 1", "DAC"},
                {IDC_BIPOLAR, "Bipolar", "Range"},
                {IDC_UNIPOLAR, "Unipolar", "Range"}};
  const std::vector<QAccessibleInterface*> tree = AccessibleTree(Win());
  for (const auto& radio : radios) {
    SCOPED_TRACE(radio.name);
    QAccessibleInterface* button = Accessible(settings->Control(radio.id));
    EXPECT_NE(std::find(tree.begin(), tree.end(), button), tree.end());
    EXPECT_EQ(button->role(), QAccessible::RadioButton);
    EXPECT_EQ(button->text(QAccessible::Name), radio.name);
    EXPECT_EQ(button->text(QAccessible::Description), radio.group);
  }
  int pictures = 0;
  for (const QAccessibleInterface* node : tree) {
    EXPECT_NE(node->role(), QAccessible::CheckBox);
    if (node->role() != QAccessible::Graphic) continue;
    ++pictures;
    EXPECT_EQ(node->text(QAccessible::Name), "ZOV73ER 73xx output calibration");
  }
  EXPECT_EQ(pictures, 1);

  // The slider is a scroll bar named by the page's instruction, and takes
  // the keyboard by Tab as well.
  Next();
  ASSERT_EQ(dlg->wizardStep, 1);
  QAccessibleInterface* slider = Accessible(Slider());
  const std::vector<QAccessibleInterface*> page = AccessibleTree(Win());
  EXPECT_NE(std::find(page.begin(), page.end(), slider), page.end());
  // Nothing the operator moves, types into or looks at goes unnamed.
  for (const QAccessibleInterface* node : page) {
    if (node->state().focusable || node->role() == QAccessible::Graphic) {
      EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << node->role();
    }
  }
  EXPECT_EQ(slider->role(), QAccessible::ScrollBar);
  EXPECT_EQ(slider->text(QAccessible::Name),
            "Measure the output voltage of DAC 0.\n\nAdjust the slider until the measured voltage is -10.000000.");
  EXPECT_TRUE(slider->state().focusable);
  EXPECT_TRUE(slider->state().focused);
  ASSERT_NE(slider->valueInterface(), nullptr);
  EXPECT_EQ(slider->valueInterface()->currentValue().toInt(), Slider()->value());
  PressKey(Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), Slider());
  TabTo(Slider());
}

}  // namespace
}  // namespace kelm::test
