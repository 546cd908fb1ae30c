// The Trimin window itself on Qt's offscreen platform: the wizard over the
// Qt toolkit with the suite's pictures, an emulated 7303-V board in the same
// process, and the operator's real clicks on its buttons and menus. With
// KELM_SCREENSHOT_DIR set the walk also saves pictures of the window there.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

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
#include "trimin/CInputVoltageDlg.h"
#include "trimin/CResultsDlg.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm::test {
namespace {

using testing::Each;
using testing::ElementsAre;
using testing::Eq;

const QColor kBlackText(0, 0, 0);
const QColor kGreenText(0, 150, 0);
const QColor kDarkRedText(150, 0, 0);
const QColor kRedText(200, 0, 0);
constexpr std::uint32_t kUnprogrammed = 0xFFFFFFFFu;

QStringList Texts(const QWidget* menu) {
  QStringList texts;
  for (const QAction* action : menu->actions()) texts.append(action->isSeparator() ? "-" : action->text());
  return texts;
}

class TriminWindowTest : public GuiTest {
 protected:
  TriminWindowTest() { toolkit->SetImageProvider(SuiteImage, SuiteImageName); }

  void TearDown() override {
    // The window goes first (its handler saves the position), then the
    // wizard, joining a live worker that no box may hold up, then the
    // toolkit with the leak check.
    if (dlg) toolkit->DestroyWindow(dlg->Window());
    toolkit->Shutdown();
    dlg.reset();
    GuiTest::TearDown();
  }

  // Board 0, a 7303-V reading a few tens of millivolts and a few tenths of a
  // percent off, whose blocks come at once.
  void AddBoard() {
    emu::BoardDescription board = emu::BoardDescription::Typical(7303, true);
    board.timeScale = 0;
    board.seed = 5;
    ASSERT_TRUE(emulator->CreateBoard(0, board));
  }

  // A configuration file listing board 0 and a 7301 as board 1.
  void WriteConFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Environment]\nBoardIniFile=None\n[Board0]\nBoardName=Pci7303HR-V\n"
               "[Board1]\nBoardName=Pci7301MF\n");
  }

  // Board 0 in the default file of driver device 0's model, so the wizard
  // opens on it.
  void AddBoardWithDefaultFile() {
    AddBoard();
    ASSERT_TRUE(QDir(files.path()).mkpath("diagnostics"));
    WriteConFile(
        files.filePath("diagnostics/" + QString::fromStdString(DefaultConFileName(7303, true))));
  }

  // Opens the wizard's window and shows it, as the program's modal run does.
  void Start() {
    dlg = std::make_unique<CTriminDlg>(services);
    ASSERT_NE(dlg->Create(), kNoWindow);
    Win()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Win()));
  }

  TemplateWindow* Win() const { return toolkit->Window(dlg->Window()); }
  template <class Widget>
  Widget* Control(int id) const {
    auto* widget = qobject_cast<Widget*>(Win()->Control(id));
    EXPECT_NE(widget, nullptr) << "control " << id;
    return widget;
  }
  QString Text(int id) const { return Control<QLabel>(id)->text(); }
  QColor TextColour(int id) const { return Control<QLabel>(id)->palette().color(QPalette::WindowText); }
  bool Shown(int id) const { return Win()->Control(id)->isVisible(); }
  bool Enabled(int id) const { return Win()->Control(id)->isEnabled(); }

  // Every text the page shows, prompts, titles and values, shows whole: no
  // line, word or character falls outside its label.
  void ExpectWholeTexts() const {
    for (const StaticText* label : Win()->findChildren<StaticText*>()) {
      if (label->isVisible()) {
        EXPECT_TRUE(ShowsWhole(*label)) << label->text().toStdString();
      }
    }
  }

  // The operator clicks a button the window shows and lets it be enabled.
  void Click(int id) {
    auto* button = Control<QAbstractButton>(id);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << "button " << id;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // A popup of the window's menu bar by its title.
  QAction* BarEntry(const QString& title) const {
    for (QAction* entry : Win()->Bar()->actions())
      if (entry->text() == title) return entry;
    ADD_FAILURE() << "no menu " << title.toStdString();
    return nullptr;
  }
  QAction* MenuItem(const QString& popup, const QString& item) const {
    for (QAction* action : BarEntry(popup)->menu()->actions())
      if (action->text() == item) return action;
    ADD_FAILURE() << "no item " << item.toStdString();
    return nullptr;
  }
  // The operator chooses an item from a popup of the menu bar.
  void Choose(const QString& popup, const QString& item) {
    ASSERT_TRUE(BarEntry(popup)->isEnabled()) << popup.toStdString();
    QAction* action = MenuItem(popup, item);
    ASSERT_TRUE(action->isEnabled()) << item.toStdString();
    action->trigger();
  }
  bool BarEnabled() const {
    for (const QAction* entry : QtMenuTree::ProgramEntries(Win()->Bar()))
      if (!entry->isEnabled()) return false;
    return true;
  }

  void WaitForPage(int page) {
    RunUntil([&] { return dlg->page == page; });
    ASSERT_EQ(dlg->page, page);
  }
  void Next(int page) {
    Click(IDC_NEXT);
    WaitForPage(page);
  }

  // The operator reads the prompt and sets the bench's source to it.
  void ApplyPrompt() {
    const std::string prompt = Text(IDC_TOP_LABEL).toStdString();
    double volts = 0;
    ASSERT_EQ(std::sscanf(prompt.c_str(), "Apply %lf", &volts), 1) << prompt;
    if (prompt.find("Milivolts") != std::string::npos) volts /= 1000;
    ASSERT_TRUE(emulator->SetSourceVolts(0, volts));
  }

  // Calibrate: while the block is taken the menu bar and the page's buttons
  // are grayed; the step has ended when Calibrate is enabled again.
  void Calibrate() {
    Click(IDC_CALIBRATE);
    EXPECT_FALSE(Enabled(IDC_CALIBRATE));
    EXPECT_FALSE(Enabled(IDC_PREVIOUS));
    EXPECT_FALSE(Enabled(IDC_NEXT));
    EXPECT_FALSE(BarEnabled());
    RunUntil([&] { return Enabled(IDC_CALIBRATE); });
    EXPECT_TRUE(Enabled(IDC_PREVIOUS));
    EXPECT_TRUE(Enabled(IDC_NEXT));
    EXPECT_TRUE(BarEnabled());
  }

  // A measured point: its values shown in black, the histogram drawn.
  void ExpectPassedPoint(const QString& bottomText) {
    EXPECT_TRUE(Shown(IDC_MESSAGE1));
    EXPECT_TRUE(Shown(IDC_MESSAGE2));
    EXPECT_EQ(TextColour(IDC_MESSAGE1), kBlackText);
    EXPECT_EQ(TextColour(IDC_MESSAGE2), kBlackText);
    EXPECT_EQ(Text(IDC_BOTTOM_LABEL), bottomText);
    ExpectWholeTexts();
    EXPECT_TRUE(Shown(IDC_HISTOGRAM));
    EXPECT_EQ(Text(IDC_HISTOGRAM).count('\n'), 8);
    EXPECT_TRUE(Text(IDC_HISTOGRAM).contains(QRegularExpression(" Out of Range  \t *\\d+$")));
    // The counts stand in one column, whatever the voltages' widths.
    const std::vector<qreal> columns = TabColumns(*Control<StaticText>(IDC_HISTOGRAM));
    ASSERT_EQ(columns.size(), 9u);
    EXPECT_THAT(std::vector(columns.begin(), columns.end() - 1), Each(Eq(columns.front())));
  }

  // The prompt of a calibration page, in the enlarged bold face.
  void ExpectPrompt(const QString& prompt) {
    EXPECT_EQ(Text(IDC_TOP_LABEL), prompt);
    EXPECT_EQ(TextColour(IDC_TOP_LABEL), kBlackText);
    EXPECT_TRUE(Control<QLabel>(IDC_TOP_LABEL)->font().bold());
    ExpectWholeTexts();
    EXPECT_EQ(Text(IDC_GAIN_LABEL), "Gain = 1");
    EXPECT_EQ(Text(IDC_TITLE1), "Corrected Voltage :");
    EXPECT_EQ(Text(IDC_TITLE2), "Correction Offset :");
    EXPECT_EQ(Text(IDC_TITLE3), "Histogram :");
    EXPECT_TRUE(Shown(IDC_CALIBRATE) && Enabled(IDC_CALIBRATE));
    EXPECT_EQ(Control<QPushButton>(IDC_CALIBRATE)->text(), "Calibrate");
    EXPECT_FALSE(Shown(IDC_CONFIG_GROUP));
    EXPECT_FALSE(Shown(IDC_BIPOLAR));
    EXPECT_EQ(Text(IDC_MESSAGE1), "");
    EXPECT_EQ(Text(IDC_MESSAGE2), "");
    EXPECT_EQ(Text(IDC_HISTOGRAM), "");
  }

  QTemporaryDir files;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  IniFileReader conReader;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  ManualClock clock;
  emu::EmulatedLibrary library{*emulator, conReader, clock};
  MemoryInstanceLock instanceLock{std::make_shared<MemoryLockTable>(), "KELM_CALIBRATION"};
  TriminServices services{
      *toolkit, profile, instanceLock, library, clock,
      BoardMenuServices{*toolkit, profile, sharedMemory, conReader, transport,
                        files.filePath("diagnostics").toStdString()},
      {}};
  std::unique_ptr<CTriminDlg> dlg;
};

TEST_F(TriminWindowTest, ABipolarGainOneCalibrationFromOpeningTheFileToTheSavedTable) {
  Start();
  // No board answers and no file is remembered.
  EXPECT_EQ(Win()->windowTitle(), "Zov73ER Calibration:  No Con File Selected");
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Select a .con file using the File menu above");
  QStringList bar;
  for (const QAction* entry : Win()->Bar()->actions()) bar.append(entry->text());
  EXPECT_THAT(bar, ElementsAre("&File", "&Board", "&Calibration", "&Help"));
  EXPECT_THAT(Texts(BarEntry("&File")->menu()),
              ElementsAre("&Open...", "&Reload", "-", "&Summary", "-", "E&xit"));
  EXPECT_THAT(Texts(BarEntry("&Help")->menu()), ElementsAre("-", "&About Trimin..."));
  EXPECT_TRUE(BarEntry("&File")->isEnabled());
  EXPECT_FALSE(BarEntry("&Board")->isEnabled());
  EXPECT_FALSE(BarEntry("&Calibration")->isEnabled());
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_FALSE(Enabled(IDC_NEXT));
  EXPECT_FALSE(Shown(IDC_CALIBRATE));
  EXPECT_FALSE(Shown(IDC_CONFIG_GROUP));
  EXPECT_TRUE(Shown(IDOK));
  EXPECT_FALSE(Shown(IDC_DEBUG));
  EXPECT_FALSE(Shown(IDC_CANCEL_HIDDEN));

  // The board is installed and its file chosen through File > Open.
  AddBoard();
  const QString conFile = files.filePath("boards.con");
  WriteConFile(conFile);
  ChooseInFileDialogs(conFile);
  Choose("&File", "&Open...");
  RunUntil([&] { return Win()->windowTitle() == "Zov73ER Calibration:  0 - Pci7303HR-V"; });
  EXPECT_EQ(Win()->windowTitle(), "Zov73ER Calibration:  0 - Pci7303HR-V");
  EXPECT_TRUE(BarEntry("&Board")->isEnabled());
  EXPECT_TRUE(BarEntry("&Calibration")->isEnabled());
  QAction* board0 = MenuItem("&Board", "0 - Pci7303HR-V");
  QAction* board1 = MenuItem("&Board", "1 - Pci7301MF");
  EXPECT_THAT(Texts(BarEntry("&Board")->menu()), ElementsAre("0 - Pci7303HR-V", "1 - Pci7301MF"));
  EXPECT_TRUE(board0->isCheckable() && board0->isChecked());
  EXPECT_TRUE(board1->isCheckable() && !board1->isChecked());
  ASSERT_NE(board0->actionGroup(), nullptr) << "shown as radio items";
  EXPECT_EQ(board0->actionGroup(), board1->actionGroup());

  // The settings page with the model's defaults; an unprogrammed board
  // offers gain 1 only.
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Select Input Settings");
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\n\nClick Next to start calibration process");
  EXPECT_EQ(TextColour(IDC_TOP_LABEL), kBlackText);
  EXPECT_EQ(TextColour(IDC_BOTTOM_LABEL), kBlackText);
  const QFont plain = Control<QLabel>(IDC_MESSAGE1)->font();
  for (int id : {IDC_TOP_LABEL, IDC_BOTTOM_LABEL}) {
    EXPECT_TRUE(Control<QLabel>(id)->font().bold()) << id;
    EXPECT_EQ(Control<QLabel>(id)->font().pixelSize(), plain.pixelSize() + 3) << id;
  }
  EXPECT_FALSE(plain.bold());
  for (int id : {IDC_CONFIG_GROUP, IDC_DIFFERENTIAL, IDC_SINGLE_ENDED, IDC_PSEUDO_DIFFERENTIAL,
                 IDC_RANGE_GROUP, IDC_BIPOLAR, IDC_UNIPOLAR, IDC_GAIN_GROUP, IDC_GAIN1, IDC_GAIN2,
                 IDC_GAIN3, IDC_GAIN4})
    EXPECT_TRUE(Shown(id)) << id;
  for (int id : {IDC_DIFFERENTIAL, IDC_BIPOLAR, IDC_GAIN1})
    EXPECT_TRUE(Control<QRadioButton>(id)->isChecked()) << id;
  EXPECT_FALSE(Control<QRadioButton>(IDC_SINGLE_ENDED)->isChecked());
  EXPECT_TRUE(Enabled(IDC_GAIN1));
  for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(Shown(IDC_CALIBRATE));
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_TRUE(Enabled(IDC_NEXT));
  ExpectWholeTexts();
  Screenshot(*Win(), "trimin-settings.png");

  Next(1);
  ExpectPrompt("Apply -10.0000 volts to Channel 0,\nthen click Calibrate");
  ApplyPrompt();
  Calibrate();
  ExpectPassedPoint("\nClick Next to calibrate at 0.0000 volts");
  EXPECT_NEAR(Text(IDC_MESSAGE1).toDouble(), -10.0, 0.002);

  Next(2);
  ExpectPrompt("Apply 000.000 Milivolts to Channel 0,\nthen click Calibrate");
  ApplyPrompt();
  Calibrate();
  ExpectPassedPoint("\nClick Next to calibrate at positive voltage");
  EXPECT_NEAR(Text(IDC_MESSAGE1).toDouble(), 0.0, 0.002);
  Screenshot(*Win(), "trimin-calibration.png");

  Next(3);
  ExpectPrompt("Apply  +9.9997 volts to Channel 0,\nthen click Calibrate");
  ApplyPrompt();
  Calibrate();
  ExpectPassedPoint("\nClick Next to view/save calibration results");

  Next(4);
  EXPECT_EQ(Text(IDC_TITLE1), "Negative:");
  EXPECT_EQ(Text(IDC_TITLE2), "Zero:");
  EXPECT_EQ(Text(IDC_TITLE3), "Positive:");
  for (int id : {IDC_MESSAGE1, IDC_MESSAGE2, IDC_MESSAGE3}) {
    EXPECT_EQ(Text(id), "PASSED") << id;
    EXPECT_EQ(TextColour(id), kGreenText) << id;
  }
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Click Save to save calibration results");
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL),
            "Warning: Saving will overwrite the previous calibration constants stored in on-board RAM!");
  EXPECT_EQ(TextColour(IDC_BOTTOM_LABEL), kRedText);
  EXPECT_EQ(Control<QPushButton>(IDC_CALIBRATE)->text(), "Save");
  EXPECT_TRUE(Enabled(IDC_CALIBRATE));
  EXPECT_TRUE(Enabled(IDC_PREVIOUS));
  EXPECT_FALSE(Enabled(IDC_NEXT));
  EXPECT_FALSE(Shown(IDC_HISTOGRAM));
  ExpectWholeTexts();
  Screenshot(*Win(), "trimin-results.png");

  // Save, without the backup it offers first.
  AnswerBoxesWith(QMessageBox::No);
  Click(IDC_CALIBRATE);
  WaitForPage(0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Warning: Do you want to backup existing\ncalibration constants before continuing?");
  EXPECT_EQ(boxes[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Select Input Settings");
  for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4}) EXPECT_TRUE(Enabled(id)) << "calibrated: gain " << id;

  // The bipolar table holds the measured offsets where the negative and the
  // zero point begin, and a low byte of an entry in every word of its two
  // low-byte regions; the unipolar table and the output halves are as before.
  const emu::CalibrationWords stored = emulator->Eeprom(0);
  EXPECT_EQ(stored[0] & 0xFF, static_cast<std::uint32_t>(dlg->errorNegative) & 0xFF);
  EXPECT_EQ(stored[256] & 0xFF, static_cast<std::uint32_t>(dlg->errorZero) & 0xFF);
  int programmed = 0;
  for (int region : {0, 256, 512})
    for (int k = 0; k < 128; ++k) {
      EXPECT_EQ(stored[region + k] >> 16, 0xFFFFu) << "word " << region + k;
      EXPECT_EQ(stored[region + 128 + k], kUnprogrammed) << "word " << region + 128 + k;
      if (region != 512) programmed += (stored[region + k] & 0xFFFF) != 0xFFFF;
    }
  EXPECT_EQ(programmed, 256);

  Click(IDOK);
  EXPECT_EQ(Win()->EndResult(), IDOK);
}

TEST_F(TriminWindowTest, AFailedAndTwoSkippedPointsShowInDarkRedAndFileExitPutsTheBoardBack) {
  AddBoardWithDefaultFile();
  const emu::CalibrationWords ram = emulator->Ram(0);
  Start();
  ASSERT_EQ(Win()->windowTitle(), "Zov73ER Calibration:  0 - Pci7303HR-V");

  // Nothing applied: the negative point reads 10 V off.
  AnswerBoxesWith(QMessageBox::Ok);
  Next(1);
  Calibrate();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Voltage out of range");
  EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
  EXPECT_EQ(TextColour(IDC_MESSAGE1), kDarkRedText);
  EXPECT_EQ(TextColour(IDC_MESSAGE2), kDarkRedText);
  EXPECT_TRUE(Shown(IDC_MESSAGE1) && Shown(IDC_MESSAGE2));
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\nOffset too large, calibration failed");
  EXPECT_EQ(Text(IDC_HISTOGRAM), "");

  Next(2);
  Next(3);
  Next(4);
  EXPECT_EQ(Text(IDC_MESSAGE1), "FAILED");
  EXPECT_EQ(Text(IDC_MESSAGE2), "NOT RUN");
  EXPECT_EQ(Text(IDC_MESSAGE3), "NOT RUN");
  for (int id : {IDC_MESSAGE1, IDC_MESSAGE2, IDC_MESSAGE3}) EXPECT_EQ(TextColour(id), kDarkRedText) << id;
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Calibration not complete");
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\nClick Previous to run calibrations");
  EXPECT_EQ(TextColour(IDC_BOTTOM_LABEL), kBlackText);
  ExpectWholeTexts();
  EXPECT_TRUE(Shown(IDC_CALIBRATE));
  EXPECT_FALSE(Enabled(IDC_CALIBRATE));

  // The measurement cleared the board's working table; leaving restores it.
  EXPECT_NE(emulator->Ram(0), ram);
  Choose("&File", "E&xit");
  RunUntil([&] { return Win()->EndResult().has_value(); });
  EXPECT_EQ(Win()->EndResult(), IDOK);
  EXPECT_EQ(emulator->Ram(0), ram);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(TriminWindowTest, EveryWayOfCheckingARadioButtonReachesTheWizardOnce) {
  AddBoardWithDefaultFile();
  Start();
  ASSERT_EQ(dlg->page, 0);
  const auto toggle = [](QAbstractButton* button) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  };
  const struct {
    const char* way;
    std::function<void(QAbstractButton*)> check;
  } ways[] = {
      {"mouse", [](QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }},
      {"keyboard", [](QAbstractButton* button) { QTest::keyClick(button, Qt::Key_Space); }},
      {"accessibility", toggle},
  };
  QSignalSpy commands(Win(), &TemplateWindow::Command);
  for (const auto& w : ways) {
    for (const auto& [id, other, unipolar] :
         {std::tuple{IDC_UNIPOLAR, IDC_BIPOLAR, 1}, std::tuple{IDC_BIPOLAR, IDC_UNIPOLAR, 0}}) {
      SCOPED_TRACE(testing::Message() << w.way << " on " << id);
      commands.clear();
      w.check(Control<QAbstractButton>(id));
      // The wizard's own checks of the group report nothing.
      ASSERT_EQ(commands.count(), 1);
      EXPECT_EQ(commands[0][0].toInt(), id);
      EXPECT_EQ(dlg->acq.unipolar, unipolar);
      EXPECT_TRUE(Control<QRadioButton>(id)->isChecked());
      EXPECT_FALSE(Control<QRadioButton>(other)->isChecked());
    }
  }

  // A Toggle on the checked button leaves it checked, as the wizard's choice.
  commands.clear();
  toggle(Control<QAbstractButton>(IDC_BIPOLAR));
  EXPECT_EQ(commands.count(), 0);
  EXPECT_TRUE(Control<QRadioButton>(IDC_BIPOLAR)->isChecked());

  // The calibration that follows is the range on screen.
  toggle(Control<QAbstractButton>(IDC_UNIPOLAR));
  Next(2);
}

TEST_F(TriminWindowTest, AWholeCalibrationByTheKeyboardAlone) {
  AddBoardWithDefaultFile();
  Start();
  QApplication::setActiveWindow(Win());
  ASSERT_EQ(dlg->page, 0);
  const auto widget = [&](int id) { return Win()->Control(id); };

  // Tab visits each settings group once, at its choice, then the buttons
  // that move on (Previous is grayed on the settings page).
  TabTo(widget(IDC_DIFFERENTIAL));
  EXPECT_THAT(TabCycle(), ElementsAre(widget(IDC_DIFFERENTIAL), widget(IDC_BIPOLAR), widget(IDC_GAIN1),
                                      widget(IDC_NEXT), widget(IDOK)));

  // The arrows move within a group and choose the button they reach; Tab
  // then enters the group at that choice.
  const struct {
    Qt::Key key;
    int reached;
    int inputConfig;
  } moves[] = {{Qt::Key_Down, IDC_SINGLE_ENDED, 1},
               {Qt::Key_Down, IDC_PSEUDO_DIFFERENTIAL, 3},
               {Qt::Key_Up, IDC_SINGLE_ENDED, 1}};
  for (const auto& move : moves) {
    PressKey(move.key);
    EXPECT_EQ(QApplication::focusWidget(), widget(move.reached));
    EXPECT_TRUE(Control<QRadioButton>(move.reached)->isChecked());
    EXPECT_EQ(dlg->acq.inputConfig, move.inputConfig);
  }
  EXPECT_FALSE(Control<QRadioButton>(IDC_DIFFERENTIAL)->isChecked());
  EXPECT_THAT(TabCycle(), ElementsAre(widget(IDC_SINGLE_ENDED), widget(IDC_BIPOLAR), widget(IDC_GAIN1),
                                      widget(IDC_NEXT), widget(IDOK)));
  PressKey(Qt::Key_Up);
  EXPECT_EQ(dlg->acq.inputConfig, 2);
  TabTo(widget(IDC_BIPOLAR));
  PressKey(Qt::Key_Down);
  EXPECT_EQ(dlg->acq.unipolar, 1);
  PressKey(Qt::Key_Up);
  EXPECT_EQ(dlg->acq.unipolar, 0);
  // An unprogrammed board grays the higher gains: the arrows pass them by.
  TabTo(widget(IDC_GAIN1));
  PressKey(Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), widget(IDC_GAIN1));
  EXPECT_EQ(dlg->acq.gain, 1);

  // Each point: the source set as the prompt asks, Calibrate and Next by
  // Tab and Space.
  const auto press = [&](int id) {
    TabTo(widget(id));
    PressKey(Qt::Key_Space);
  };
  for (int page = 1; page <= 3; ++page) {
    press(IDC_NEXT);
    WaitForPage(page);
    ApplyPrompt();
    press(IDC_CALIBRATE);
    RunUntil([&] { return Enabled(IDC_CALIBRATE); });
    EXPECT_EQ(TextColour(IDC_MESSAGE1), kBlackText) << "page " << page;
  }
  press(IDC_NEXT);
  WaitForPage(4);
  for (int id : {IDC_MESSAGE1, IDC_MESSAGE2, IDC_MESSAGE3}) EXPECT_EQ(Text(id), "PASSED") << id;

  // Save, the backup it offers declined from the keyboard too.
  const emu::CalibrationWords before = emulator->Eeprom(0);
  AnswerBoxesByKeyboard(QMessageBox::No);
  press(IDC_CALIBRATE);
  WaitForPage(0);
  ASSERT_EQ(boxes.size(), 1u);
  // The window system hands the keyboard back to the wizard as the box goes.
  QApplication::setActiveWindow(Win());
  EXPECT_NE(emulator->Eeprom(0), before);
  for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4}) EXPECT_TRUE(Enabled(id)) << "calibrated: gain " << id;

  // Now the arrows reach the higher gains.
  TabTo(widget(IDC_GAIN1));
  PressKey(Qt::Key_Down);
  EXPECT_EQ(dlg->acq.gain, 2);

  press(IDOK);
  EXPECT_EQ(Win()->EndResult(), IDOK);
}

TEST_F(TriminWindowTest, AScreenReaderFindsRadioButtonsInTheirGroupsAndNamedValuesAndPictures) {
  AddBoardWithDefaultFile();
  Start();
  ASSERT_EQ(dlg->page, 0);
  const std::vector<QAccessibleInterface*> tree = AccessibleTree(Win());
  const auto inTree = [&](QWidget* widget) {
    return std::find(tree.begin(), tree.end(), Accessible(widget)) != tree.end();
  };

  const struct {
    int id;
    const char* name;
    const char* group;
  } radios[] = {
      {IDC_DIFFERENTIAL, "Differential", "Configuration"},
      {IDC_SINGLE_ENDED, "Single Ended", "Configuration"},
      {IDC_PSEUDO_DIFFERENTIAL, "Psuedo Differential", "Configuration"},
      {IDC_BIPOLAR, "Bipolar", "Range"},
      {IDC_UNIPOLAR, "Unipolar", "Range"},
      {IDC_GAIN1, "1", "Gain"},
      {IDC_GAIN2, "2", "Gain"},
      {IDC_GAIN3, "4", "Gain"},
      {IDC_GAIN4, "8", "Gain"},
  };
  for (const auto& radio : radios) {
    SCOPED_TRACE(radio.name);
    QAccessibleInterface* button = Accessible(Win()->Control(radio.id));
    EXPECT_TRUE(inTree(Win()->Control(radio.id)));
    EXPECT_EQ(button->role(), QAccessible::RadioButton);
    EXPECT_EQ(button->text(QAccessible::Name), radio.name);
    EXPECT_EQ(button->text(QAccessible::Description), radio.group);
    EXPECT_TRUE(button->state().checkable);
  }
  EXPECT_TRUE(Accessible(Win()->Control(IDC_DIFFERENTIAL))->state().checked);
  for (const QAccessibleInterface* node : tree) {
    EXPECT_NE(node->role(), QAccessible::CheckBox);
    if (node->state().focusable) {
      EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << node->role();
    }
  }

  // The logo says what it shows.
  int pictures = 0;
  for (const QAccessibleInterface* node : tree) {
    if (node->role() != QAccessible::Graphic) continue;
    ++pictures;
    EXPECT_EQ(node->text(QAccessible::Name), "ZOV73ER 73xx calibration");
  }
  EXPECT_EQ(pictures, 1);

  // On a point each value is labelled by its caption.
  Next(1);
  ApplyPrompt();
  Calibrate();
  for (const auto& [value, caption] : {std::pair{IDC_MESSAGE1, IDC_TITLE1}, std::pair{IDC_MESSAGE2, IDC_TITLE2},
                                       std::pair{IDC_MESSAGE3, IDC_TITLE3}}) {
    QAccessibleInterface* accessible = Accessible(Win()->Control(value));
    const auto labels = accessible->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1) << value;
    EXPECT_EQ(labels.front().first, Accessible(Win()->Control(caption)));
  }
  EXPECT_EQ(Accessible(Win()->Control(IDC_MESSAGE1))->text(QAccessible::Name), Text(IDC_MESSAGE1));
  EXPECT_EQ(Accessible(Win()->Control(IDC_MESSAGE1))->relations(QAccessible::Label).front().first->text(
                QAccessible::Name),
            "Corrected Voltage :");

  // The results grid's cells read as the points' statuses.
  Choose("&Calibration", "Calibration &Results");
  ASSERT_NE(dlg->resultsDlg, nullptr);
  TemplateWindow* results = toolkit->Window(dlg->resultsDlg->Window());
  int cells = 0;
  for (QAccessibleInterface* node : AccessibleTree(results)) {
    if (node->role() != QAccessible::Button || node->text(QAccessible::Name) == "Cancel") continue;
    ++cells;
    EXPECT_THAT(node->text(QAccessible::Name).toStdString(),
                testing::MatchesRegex("(NOT RUN|PASSED|FAILED)(, on screen)?"));
    EXPECT_THAT(node->text(QAccessible::Description).toStdString(), testing::AnyOf("Bi Polar", "Uni Polar"));
  }
  EXPECT_EQ(cells, kResultRows * kResultColumns);

  // The debug mode's window: its slider and field are named though the
  // captions beside them have no ids.
  ASSERT_TRUE(dlg->OnCommand(IDC_DEBUG));
  RunUntil([&] { return dlg->debugMode == 1; });
  TemplateWindow* input = toolkit->Window(dlg->inputVoltageDlg->Window());
  ASSERT_TRUE(input->isVisible());
  const struct {
    int id;
    QAccessible::Role role;
    const char* name;
  } fields[] = {{IDC_SLIDER, QAccessible::Slider, "Simulated input code"},
                {IDC_VALUE_EDIT, QAccessible::EditableText, "Simulated input code, hexadecimal"}};
  for (const auto& field : fields) {
    QAccessibleInterface* accessible = Accessible(input->Control(field.id));
    EXPECT_EQ(accessible->role(), field.role) << field.name;
    EXPECT_EQ(accessible->text(QAccessible::Name), field.name);
  }
  for (const QAccessibleInterface* node : AccessibleTree(input)) {
    if (node->state().invisible) continue;
    const bool fieldOrImage = node->role() == QAccessible::Slider || node->role() == QAccessible::EditableText ||
                              node->role() == QAccessible::Graphic;
    if (fieldOrImage || node->state().focusable) {
      EXPECT_FALSE(node->text(QAccessible::Name).isEmpty()) << node->role();
    }
  }
}

TEST_F(TriminWindowTest, ResultsWindowFirstOpensBesideTheWizardClearOfItsMenuBar) {
  AddBoardWithDefaultFile();
  Start();
  Choose("&Calibration", "Calibration &Results");
  ASSERT_NE(dlg->resultsDlg, nullptr);
  TemplateWindow* results = toolkit->Window(dlg->resultsDlg->Window());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(results));

  const QRect wizard = Win()->frameGeometry();
  const QRect bar(Win()->Bar()->mapToGlobal(QPoint(0, 0)), Win()->Bar()->size());
  EXPECT_FALSE(results->frameGeometry().intersects(wizard));
  EXPECT_FALSE(results->frameGeometry().intersects(bar));
  EXPECT_GT(results->frameGeometry().left(), wizard.right());
  EXPECT_EQ(results->frameGeometry().top(), wizard.top());
}

}  // namespace
}  // namespace kelm::test
