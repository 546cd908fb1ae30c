// The wizard's frame: the single-instance guard, the connection states, the
// page walk and what each page shows, commands that wait for the live worker,
// and the save step's questions and failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "tests/trimin/TriminFixture.h"
#include "trimin/CInputVoltageDlg.h"

namespace kelm::test {
namespace {

// Compared character for character, line break included: ExpectBox() finds the question by this
// text and Questions() counts it. A change in the wizard's wording has to be made here too.
constexpr const char* kBackupQuestion =
    "Warning: Do you want to backup existing\ncalibration constants before continuing?";

// A lock whose answer the test chooses.
class FixedInstanceLock final : public IInstanceLock {
 public:
  // `problem` is what Problem() hands back. It matters for LockResult::Failed, where the wizard
  // has to show the reason.
  explicit FixedInstanceLock(LockResult result, std::string problem = {})
      : result_(result), problem_(std::move(problem)) {}
  LockResult Acquire() override { return result_; }
  // Empty because Acquire() only reports a fixed answer and takes nothing that would have to be
  // given back.
  void Release() override {}
  std::string Problem() const override { return problem_; }

 private:
  LockResult result_;
  std::string problem_;
};

// ------------------------------------------------------------ single instance

using TriminInstance = TriminFixture;

// Both wizards live in one process and share the toolkit, so the box count covers the two of them.
// One box in all means that the first wizard showed none.
TEST_F(TriminInstance, SecondInstanceEndsWithCodeOneAndTheFirstRunsOn) {
  AddBoard(0, IdealBoard(7301));
  Start(0);
  // Same lock table and same name as the running wizard's guard. A different name here would let
  // the second instance start.
  MemoryInstanceLock secondLock{locks, "KELM_CALIBRATION"};
  TriminServices second{toolkit, profile, secondLock, library, clock, services.boardMenu,
                        services.makeMenu};
  // The program's exit from inside the constructor arrives as a FakeProcessExit exception, so the
  // test process survives and can read the exit code. Reaching FAIL() means that the constructor
  // returned normally.
  try {
    CTriminDlg other(second);
    FAIL() << "the second instance went on";
  } catch (const FakeProcessExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "Calibration Program Already Running");
  EXPECT_EQ(toolkit.Boxes()[0].buttons, BoxButtons::Ok);

  // The first still holds the guard and works.
  EXPECT_EQ(MemoryInstanceLock(locks, "KELM_CALIBRATION").Acquire(), LockResult::AlreadyHeld);
  ASSERT_TRUE(Click(IDC_NEXT));
  EXPECT_EQ(dlg->page, 1);
}

TEST_F(TriminInstance, GuardThatCannotBeUsedSaysWhyInABoxAndOnStderrAndEndsWithCodeOne) {
  const std::string problem = "The lock file /run/x/KELM_CALIBRATION.lock cannot be used: it is a folder.";
  FixedInstanceLock broken(LockResult::Failed, problem);
  TriminServices failing{toolkit, profile, broken, library, clock, services.boardMenu,
                         services.makeMenu};
  // Capturing has to begin before the constructor, because the message is written while the wizard
  // is being built.
  testing::internal::CaptureStderr();
  try {
    CTriminDlg wizard(failing);
    // ADD_FAILURE() rather than FAIL(), which would return from the test here and leave the
    // capture of stderr open. This way GetCapturedStderr() below still ends it.
    ADD_FAILURE() << "the program went on without its guard";
  } catch (const FakeProcessExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  // On stderr the reason carries the program name and a line end; the box below shows the bare
  // text.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "trimin: " + problem + "\n");
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, problem);
  EXPECT_EQ(toolkit.Boxes()[0].buttons, BoxButtons::Ok);
}

// ---------------------------------------------------------- connection states

enum class Trouble { NoConFile, NoFamilyBoard, NoDriver, NoEnvironment, NoDevice };

// One way in which opening can fail, with what the operator then sees. `caption` is the part after
// the fixed "Zov73ER Calibration:  " prefix.
struct ConnectionCase {
  const char* name;
  Trouble trouble;
  const char* box;  // "" when none
  const char* caption;
  const char* topText;
};

class TriminConnection : public TriminFixture,
                         public testing::WithParamInterface<ConnectionCase> {
 protected:
  // Builds one trouble and then starts the wizard. Boards and faults have to be in place before
  // Start(), because the opening under test happens there.
  void Arrange(Trouble trouble) {
    switch (trouble) {
      // Returns before the common Start() at the end, which needs a board index; this case lists
      // no board.
      case Trouble::NoConFile:
        StartWizard();
        return;
      case Trouble::NoFamilyBoard:
        ListBoard(0, "Pci9112");
        break;
      // The board is listed under a family name, but no emulated board stands behind it. The
      // wizard therefore accepts the name and then fails to open the driver.
      case Trouble::NoDriver:
        ListBoard(2, FamilyBoardName(7301));
        break;
      case Trouble::NoEnvironment:
        AddBoard(2, IdealBoard(7301));
        // Once makes the fault answer a single call, so it is used up by the opening itself.
        emulator->FailLibraryCall(2, "QX_LoadEnvironment", -5, emu::FaultMode::Once);
        break;
      case Trouble::NoDevice:
        AddBoard(2, IdealBoard(7301));
        emulator->FailLibraryCall(2, "QX_AllocateDevice", -7, emu::FaultMode::Once);
        break;
    }
    // Starts on the last listed board, which is the one the case has just arranged, so the cases
    // need not pass on their index.
    Start(static_cast<int>(boardNames.size()) - 1);
  }
};

TEST_P(TriminConnection, ShowsWhyAndNoPage) {
  const ConnectionCase& c = GetParam();
  Arrange(c.trouble);

  // The whole list of boxes is compared, not just the last one, so a surplus box fails the case as
  // well. An empty `box` text stands for an empty list.
  std::vector<std::string> boxes;
  for (const RecordedBox& box : toolkit.Boxes()) boxes.push_back(box.text);
  EXPECT_EQ(boxes, *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
  EXPECT_EQ(toolkit.Caption(Window()), std::string("Zov73ER Calibration:  ") + c.caption);
  EXPECT_EQ(Text(IDC_TOP_LABEL), c.topText);
  // Controls of the settings, calibration and results pages together: after a failed opening none
  // of the pages may be left showing.
  for (int id : {IDC_GAIN_LABEL, IDC_TITLE1, IDC_TITLE2, IDC_TITLE3, IDC_MESSAGE1, IDC_MESSAGE2,
                 IDC_MESSAGE3, IDC_HISTOGRAM, IDC_CONFIG_GROUP, IDC_DIFFERENTIAL, IDC_SINGLE_ENDED,
                 IDC_PSEUDO_DIFFERENTIAL, IDC_RANGE_GROUP, IDC_BIPOLAR, IDC_UNIPOLAR,
                 IDC_GAIN_GROUP, IDC_GAIN1, IDC_GAIN2, IDC_GAIN3, IDC_GAIN4, IDC_CALIBRATE})
    EXPECT_FALSE(Shown(id)) << "control " << id;
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_FALSE(Enabled(IDC_NEXT));
  EXPECT_FALSE(CalibrationMenuEnabled());
}

// The texts are compared exactly and differ in small ways, such as "using menu above" and "using
// the menu above". NoDevice is the odd one: it shows an error box, yet its caption says "No Board
// Selected" and not "ERROR".
INSTANTIATE_TEST_SUITE_P(
    States, TriminConnection,
    testing::Values(
        ConnectionCase{"NoConFile", Trouble::NoConFile, "", "No Con File Selected",
                       "Select a .con file using the File menu above"},
        ConnectionCase{"NoFamilyBoard", Trouble::NoFamilyBoard, "", "No Board Selected",
                       "Select a board using menu above"},
        ConnectionCase{"NoDriver", Trouble::NoDriver, "Cannot open device driver", "ERROR",
                       "Select a board using the menu above"},
        ConnectionCase{"NoEnvironment", Trouble::NoEnvironment,
                       "VEMKO Error -5 from QX_LoadEnvironment", "ERROR",
                       "Select a Con file using the File menu above"},
        ConnectionCase{"NoDevice", Trouble::NoDevice, "VEMKO Error -7 from QX_AllocateDevice",
                       "No Board Selected", "Select a board using menu above"}),
    [](const testing::TestParamInfo<ConnectionCase>& info) { return info.param.name; });

using TriminOpening = TriminFixture;

// Boards 0 and 2 leave a gap at 1, so the 2 in the caption has to be the board's own number and
// not its position among the boards present.
TEST_F(TriminOpening, ReadyBoardShowsItsNameAndTheSettingsPage) {
  AddBoard(0, IdealBoard(7301));
  AddBoard(2, IdealBoard(7304));
  Start(2);
  EXPECT_EQ(toolkit.Caption(Window()), "Zov73ER Calibration:  2 - Pci7304HR");
  EXPECT_EQ(dlg->page, 0);
  EXPECT_TRUE(CalibrationMenuEnabled());
  EXPECT_EQ(toolkit.BoxCount(), 0u);
}

TEST_F(TriminOpening, WindowOpensWhereItWasLeftAndRemembersWhereItIsLeft) {
  AddBoard(0, IdealBoard(7301));
  // The section name is spelled "WindowPostion-66" in the profile. Correcting the spelling on one
  // side alone would lose the stored position.
  profile.Set("WindowPostion-66", "X", "140");
  // A negative coordinate has to come back as it was stored, without being clipped to 0.
  profile.Set("WindowPostion-66", "Y", "-30");
  Start(0);
  EXPECT_EQ(toolkit.GetWindowRect(Window()).left, 140);
  EXPECT_EQ(toolkit.GetWindowRect(Window()).top, -30);

  toolkit.MoveWindow(Window(), 310, 205);
  ASSERT_TRUE(Click(IDOK));
  toolkit.DestroyWindow(Window());
  // The default of 20 differs from both expected values, so an entry that was not written shows up
  // as a failure.
  EXPECT_EQ(profile.GetProfileInt("WindowPostion-66", "X", 20), 310);
  EXPECT_EQ(profile.GetProfileInt("WindowPostion-66", "Y", 20), 205);
}

TEST_F(TriminOpening, AboutItemShowsTheAboutBoxModally) {
  AddBoard(0, IdealBoard(7301));
  Start(0);
  std::string caption;
  // The callback runs while the About box is open, the one moment at which the wizard's window can
  // be seen disabled. The caption is copied out because the box is gone by the time it is
  // compared.
  toolkit.OnModal(IDD_ABOUTBOX, [&](FakeToolkit& tk, WindowId about) {
    caption = tk.Caption(about);
    EXPECT_FALSE(tk.IsWindowEnabled(Window())) << "modal over the wizard";
    ASSERT_TRUE(tk.Click(about, IDOK));
  });
  ASSERT_TRUE(toolkit.SystemCommand(Window(), IDM_ABOUTBOX));
  EXPECT_EQ(caption, "About Trimin");
  EXPECT_EQ(toolkit.WindowFor(IDD_ABOUTBOX), kNoWindow) << "gone again";
  EXPECT_TRUE(toolkit.IsWindowEnabled(Window()));
}

TEST_F(TriminOpening, UnreadableBoardInformationIsShownAndTheBoardIsNotCalibrated) {
  AddBoard(2, IdealBoard(7301));
  // The driver opens but the request for the board's data fails. The box is the same as for a
  // driver that cannot be opened; the caption, however, names the board and the settings page
  // appears.
  ASSERT_TRUE(emulator->FailRequest(2, IOCTL_GET_BOARD_INFO, emu::FaultMode::Once));
  Start(2);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "Cannot open device driver");
  EXPECT_EQ(toolkit.Caption(Window()), "Zov73ER Calibration:  2 - Pci7301MF");
  EXPECT_EQ(dlg->page, 0);
  EXPECT_TRUE(Shown(IDC_CONFIG_GROUP));
  // Nothing came back, so the board counts as one without gains, and the
  // layout of its constants is unknown: no backup, restore or measurement.
  EXPECT_FALSE(Shown(IDC_GAIN_GROUP));
  EXPECT_FALSE(CalibrationMenuEnabled());

  ASSERT_TRUE(Click(IDC_NEXT));
  // Cleared after Next, so that whatever the log holds below comes from the click on Calibrate. An
  // empty log then proves that the refusal came before any access to the board.
  emulator->ClearLog();
  toolkit.ExpectBox("Cannot open device driver", IDOK);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  toolkit.PumpMessages();
  EXPECT_TRUE(emulator->Log().empty());
  EXPECT_EQ(dlg->statusNegative, kNotRun);
  // Still 0, because no working constants were changed and there is nothing to put back on exit.
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_TRUE(Enabled(IDC_CALIBRATE));
}

// Goes through the states in one wizard: no con file, a ready board, a board whose driver does not
// answer, and the ready board again. Each opening has to replace the caption, the page and the
// state of the menu left by the one before.
TEST_F(TriminOpening, EveryBoardChangeReopensFromAnyState) {
  AddBoard(2, IdealBoard(7301));
  ListBoard(3, FamilyBoardName(7303));  // listed, but no driver answers
  StartWizard();
  ASSERT_EQ(toolkit.Caption(Window()), "Zov73ER Calibration:  No Con File Selected");

  WriteConFile();
  toolkit.ExpectFileDialog(std::string(kRememberedConFile));
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_FILE_OPEN));
  toolkit.PumpMessages();
  EXPECT_EQ(toolkit.Caption(Window()), "Zov73ER Calibration:  2 - Pci7301MF");
  EXPECT_EQ(dlg->page, 0);
  EXPECT_TRUE(CalibrationMenuEnabled());

  // A measured point leaves the board's working constants changed; leaving
  // for a board that cannot be opened still puts them back.
  ASSERT_TRUE(Click(IDC_NEXT));
  ApplyOffset(0);
  Calibrate();
  // A precondition: if measuring had left RAM equal to EEPROM, the comparison after the board
  // change would prove nothing.
  ASSERT_NE(emulator->Ram(2), emulator->Eeprom(2));
  toolkit.ExpectBox("Cannot open device driver", IDOK);
  // The menu id of a board is ID_BRD_BOARD_FIRST plus its number, so this picks board 3.
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_BRD_BOARD_FIRST + 3));
  // The passed point has left a live worker running, so the change takes effect only after its
  // block. boardIndex becomes 3 even though that board then fails to open.
  toolkit.PumpUntil([&] { return dlg->acq.boardIndex == 3; });
  EXPECT_EQ(toolkit.Caption(Window()), "Zov73ER Calibration:  ERROR");
  EXPECT_FALSE(CalibrationMenuEnabled());
  EXPECT_EQ(emulator->Ram(2), emulator->Eeprom(2));

  ChooseBoard(2);
  EXPECT_EQ(toolkit.Caption(Window()), "Zov73ER Calibration:  2 - Pci7301MF");
  EXPECT_EQ(dlg->page, 0);
  EXPECT_TRUE(Shown(IDC_CONFIG_GROUP));
  EXPECT_TRUE(CalibrationMenuEnabled());
}

// ---------------------------------------------------------------- pages

class TriminPages : public TriminFixture {
 protected:
  void SetUp() override {
    AddBoard(0, IdealBoard(7301));
    Start(0);
  }
};

// Bipolar visits 0, 1, 2, 3, 4. Unipolar has no negative point and skips page 1 in both
// directions: Next goes from 0 to 2, and Previous from 2 to 0. Its last two steps repeat the skip
// after a return to the settings page.
TEST_F(TriminPages, NextAndPreviousWalkThePagesOfTheRange) {
  struct Step {
    int button;
    int page;
  };
  const struct {
    int rangeButton;
    std::vector<Step> steps;
  } walks[] = {
      {IDC_BIPOLAR,
       {{IDC_NEXT, 1}, {IDC_NEXT, 2}, {IDC_NEXT, 3}, {IDC_NEXT, 4}, {IDC_PREVIOUS, 3},
        {IDC_PREVIOUS, 2}, {IDC_PREVIOUS, 1}, {IDC_PREVIOUS, 0}}},
      {IDC_UNIPOLAR,
       {{IDC_NEXT, 2}, {IDC_NEXT, 3}, {IDC_NEXT, 4}, {IDC_PREVIOUS, 3}, {IDC_PREVIOUS, 2},
        {IDC_PREVIOUS, 0}, {IDC_NEXT, 2}, {IDC_PREVIOUS, 0}}},
  };
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.rangeButton == IDC_BIPOLAR ? "bipolar" : "unipolar");
    // The range buttons are shown on page 0, so each walk has to end there for the next one to be
    // able to choose its range.
    ASSERT_TRUE(Click(walk.rangeButton));
    for (const Step& step : walk.steps) {
      ASSERT_TRUE(Click(step.button));
      EXPECT_EQ(dlg->page, step.page);
    }
  }
}

// Click() returns false on a disabled button and does not reach the handler. OnPrevious() and
// OnNext() are therefore called directly as well, to check their own limits at pages 0 and 4.
TEST_F(TriminPages, NextOnTheResultsAndPreviousOnTheSettingsDoNothing) {
  // The buttons are disabled there; the handlers themselves do nothing too.
  EXPECT_FALSE(Click(IDC_PREVIOUS));
  dlg->OnPrevious();
  EXPECT_EQ(dlg->page, 0);
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Select Input Settings");

  dlg->GoToPage(4);
  EXPECT_FALSE(Click(IDC_NEXT));
  dlg->OnNext();
  EXPECT_EQ(dlg->page, 4);
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Calibration not complete");
}

TEST_F(TriminPages, SettingsPageShowsTheChoicesOnly) {
  for (int id : {IDC_CONFIG_GROUP, IDC_DIFFERENTIAL, IDC_SINGLE_ENDED, IDC_PSEUDO_DIFFERENTIAL,
                 IDC_RANGE_GROUP, IDC_BIPOLAR, IDC_UNIPOLAR, IDC_GAIN_GROUP, IDC_GAIN1, IDC_GAIN2,
                 IDC_GAIN3, IDC_GAIN4})
    EXPECT_TRUE(Shown(id)) << "control " << id;
  for (int id : {IDC_CALIBRATE, IDC_GAIN_LABEL, IDC_TITLE1, IDC_TITLE2, IDC_TITLE3, IDC_MESSAGE1,
                 IDC_MESSAGE2, IDC_MESSAGE3, IDC_HISTOGRAM})
    EXPECT_FALSE(Shown(id)) << "control " << id;
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_TRUE(Enabled(IDC_NEXT));
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Select Input Settings");
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\n\nClick Next to start calibration process");
  EXPECT_EQ(ColourOf(IDC_TOP_LABEL), kBlack);
  EXPECT_EQ(ColourOf(IDC_BOTTOM_LABEL), kBlack);
  // Both prompts in bold, three units above the dialog font.
  for (int id : {IDC_TOP_LABEL, IDC_BOTTOM_LABEL}) {
    const std::optional<LabelAppearance> look = toolkit.Appearance(Window(), id);
    ASSERT_TRUE(look.has_value());
    EXPECT_EQ(look->fontWeight, 700);
    // With negative heights, as Windows uses them for the character height, subtracting makes the
    // letters larger: a default of -11 would give -14.
    EXPECT_EQ(look->fontHeight, toolkit.GetDefaultFontHeight() - 3);
  }
  // The settings of a 7301: differential, bipolar, gain 1.
  EXPECT_TRUE(toolkit.IsChecked(Window(), IDC_DIFFERENTIAL));
  EXPECT_TRUE(toolkit.IsChecked(Window(), IDC_BIPOLAR));
  EXPECT_TRUE(toolkit.IsChecked(Window(), IDC_GAIN1));
}

TEST_F(TriminPages, CalibrationPagesShowThePromptAndTheMeasurementFrame) {
  for (int page : {1, 2, 3}) {
    SCOPED_TRACE(page);
    // No worker runs here, so GoToPage() takes effect at once. Nothing has been measured either,
    // which is why the histogram and the bottom label are expected to be empty.
    dlg->GoToPage(page);
    for (int id : {IDC_CONFIG_GROUP, IDC_DIFFERENTIAL, IDC_RANGE_GROUP, IDC_BIPOLAR, IDC_GAIN_GROUP,
                   IDC_GAIN1, IDC_MESSAGE1, IDC_MESSAGE2, IDC_MESSAGE3})
      EXPECT_FALSE(Shown(id)) << "control " << id;
    for (int id : {IDC_CALIBRATE, IDC_GAIN_LABEL, IDC_TITLE1, IDC_TITLE2, IDC_TITLE3, IDC_HISTOGRAM})
      EXPECT_TRUE(Shown(id)) << "control " << id;
    EXPECT_TRUE(Enabled(IDC_CALIBRATE));
    EXPECT_EQ(Text(IDC_CALIBRATE), "Calibrate");
    EXPECT_TRUE(Enabled(IDC_PREVIOUS));
    EXPECT_TRUE(Enabled(IDC_NEXT));
    EXPECT_EQ(Text(IDC_GAIN_LABEL), "Gain = 1");
    EXPECT_EQ(Text(IDC_TITLE1), "Corrected Voltage :");
    EXPECT_EQ(Text(IDC_TITLE2), "Correction Offset :");
    EXPECT_EQ(Text(IDC_TITLE3), "Histogram :");
    // The results page shows this same title right-aligned. The calibration pages have to set the
    // alignment back.
    EXPECT_FALSE(toolkit.IsRightAligned(Window(), IDC_TITLE3));
    // Only the beginning is common to the three pages; the voltage to apply follows it and
    // differs.
    EXPECT_THAT(Text(IDC_TOP_LABEL), testing::StartsWith("Apply "));
    EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "");
    EXPECT_EQ(Text(IDC_HISTOGRAM), "");
    EXPECT_EQ(ColourOf(IDC_BOTTOM_LABEL), kBlack);
  }
}

// Statuses, texts and colours all run in the order negative, zero, positive. `complete` says
// whether Save is offered.
struct ResultsCase {
  const char* name;
  bool unipolar;
  int negative, zero, positive;
  const char* texts[3];
  Colour colours[3];
  bool complete;
};

class TriminResultsPage : public TriminPages, public testing::WithParamInterface<ResultsCase> {};

// The statuses are written straight into the wizard, so the page is checked for any combination
// without measuring.
TEST_P(TriminResultsPage, ShowsEachPointAndSaveOnlyWhenAllPassed) {
  const ResultsCase& c = GetParam();
  // The range has to be chosen while the settings page is still shown, before GoToPage(4).
  if (c.unipolar) {
    ASSERT_TRUE(Click(IDC_UNIPOLAR));
  }
  dlg->statusNegative = c.negative;
  dlg->statusZero = c.zero;
  dlg->statusPositive = c.positive;
  dlg->GoToPage(4);

  EXPECT_EQ(Text(IDC_TITLE1), "Negative:");
  EXPECT_EQ(Text(IDC_TITLE2), "Zero:");
  EXPECT_EQ(Text(IDC_TITLE3), "Positive:");
  EXPECT_TRUE(toolkit.IsRightAligned(Window(), IDC_TITLE3));
  EXPECT_EQ(Text(IDC_CALIBRATE), "Save");
  EXPECT_FALSE(Shown(IDC_HISTOGRAM));
  EXPECT_FALSE(Shown(IDC_CONFIG_GROUP));
  EXPECT_TRUE(Enabled(IDC_PREVIOUS));
  EXPECT_FALSE(Enabled(IDC_NEXT));
  const int messages[3] = {IDC_MESSAGE1, IDC_MESSAGE2, IDC_MESSAGE3};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Shown(messages[i]));
    EXPECT_EQ(Text(messages[i]), c.texts[i]);
    // For a unipolar range the negative row reads "N/A" and is disabled. Its colour is not
    // compared, so the 0 in the table has no effect.
    if (!(c.unipolar && i == 0)) {
      EXPECT_EQ(ColourOf(messages[i]), c.colours[i]);
    }
  }
  EXPECT_EQ(Enabled(IDC_TITLE1), !c.unipolar);
  EXPECT_EQ(Enabled(IDC_MESSAGE1), !c.unipolar);
  EXPECT_EQ(Enabled(IDC_CALIBRATE), c.complete);
  if (c.complete) {
    EXPECT_EQ(Text(IDC_TOP_LABEL), "Click Save to save calibration results");
    EXPECT_EQ(Text(IDC_BOTTOM_LABEL),
              "Warning: Saving will overwrite the previous calibration constants stored in "
              "on-board RAM!");
    // 200 is 0xC8 in the low byte, a pure red. It is brighter than the 0x96 (150) used for the
    // results that did not pass.
    EXPECT_EQ(ColourOf(IDC_BOTTOM_LABEL), Colour{200});
  } else {
    EXPECT_EQ(Text(IDC_TOP_LABEL), "Calibration not complete");
    EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\nClick Previous to run calibrations");
    EXPECT_EQ(ColourOf(IDC_BOTTOM_LABEL), kBlack);
  }
}

// Colours as the operator sees them: RGB with red in the low byte.
constexpr Colour kGreen9600 = 0x009600;
// Red sits in the low byte and green in the one above, so 0x000096 is red 150 while 0x009600 is
// green 150.
constexpr Colour kRed96 = 0x000096;

// NegativeNotRun and UnipolarPassed carry the same three statuses. Bipolar they leave the
// calibration incomplete, unipolar they complete it, because the negative point does not count
// there.
INSTANTIATE_TEST_SUITE_P(
    Statuses, TriminResultsPage,
    testing::Values(
        ResultsCase{"NothingRun", false, kNotRun, kNotRun, kNotRun,
                    {"NOT RUN", "NOT RUN", "NOT RUN"}, {kRed96, kRed96, kRed96}, false},
        ResultsCase{"AllPassed", false, kPassed, kPassed, kPassed,
                    {"PASSED", "PASSED", "PASSED"}, {kGreen9600, kGreen9600, kGreen9600}, true},
        ResultsCase{"OneFailed", false, kPassed, kFailed, kPassed,
                    {"PASSED", "FAILED", "PASSED"}, {kGreen9600, kRed96, kGreen9600}, false},
        ResultsCase{"NegativeNotRun", false, kNotRun, kPassed, kPassed,
                    {"NOT RUN", "PASSED", "PASSED"}, {kRed96, kGreen9600, kGreen9600}, false},
        ResultsCase{"UnipolarPassed", true, kNotRun, kPassed, kPassed,
                    {"N/A", "PASSED", "PASSED"}, {0, kGreen9600, kGreen9600}, true},
        ResultsCase{"UnipolarPositiveFailed", true, kNotRun, kPassed, kFailed,
                    {"N/A", "PASSED", "FAILED"}, {0, kGreen9600, kRed96}, false}),
    [](const testing::TestParamInfo<ResultsCase>& info) { return info.param.name; });

// ------------------------------------------------ commands beside the worker

class TriminWorker : public TriminFixture {
 protected:
  // The second board is there for the test that changes boards while a worker is running.
  void SetUp() override {
    AddBoard(0, IdealBoard(7301));
    AddBoard(1, IdealBoard(7301));
    Start(0);
  }
  // Passes the points up to `page`; the live worker runs afterwards.
  void PassPointsUpTo(int lastPage) {
    // For lastPage 3: Next opens page 1, pages 1 and 2 are measured and left, and page 3 is
    // measured but not left. Leaving it would end the live worker that the tests need.
    ASSERT_TRUE(Click(IDC_NEXT));
    while (dlg->page < lastPage) MeasureAndNext();
    ApplyOffset(0);
    Calibrate();
    ASSERT_EQ(dlg->page, lastPage);
    ASSERT_EQ(WorkerState(), 1);
  }
  // True when the working constants equal the stored ones word for word: nothing has been measured
  // yet, or the restore has been done.
  bool RamAsStored(int board) { return emulator->Ram(board) == emulator->Eeprom(board); }
};

// A command given while the worker lives is kept and carried out after the worker has ended. Until
// then both page and prompt stay as they were.
TEST_F(TriminWorker, PageCommandWaitsForTheWorkerAndChangesThePageOnce) {
  const struct {
    const char* name;
    std::function<void()> command;
    int page;
    const char* prompt;
  } commands[] = {
      {"Next", [&] { ASSERT_TRUE(Click(IDC_NEXT)); }, 2,
       "Apply 0.0000 volts to Channel 0,\nthen click Calibrate"},
      {"Previous", [&] { ASSERT_TRUE(Click(IDC_PREVIOUS)); }, 0, "Select Input Settings"},
      {"GoToPage", [&] { dlg->GoToPage(4); }, 4, "Calibration not complete"},
  };
  ASSERT_TRUE(Click(IDC_NEXT));
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    // Takes effect at once, since the first round starts without a worker and each later one
    // starts after the check that WorkerState() is 0.
    dlg->GoToPage(1);
    ApplyOffset(0);
    Calibrate();
    ASSERT_EQ(WorkerState(), 1);
    const std::string prompt = Text(IDC_TOP_LABEL);
    c.command();
    EXPECT_EQ(dlg->page, 1);
    EXPECT_EQ(Text(IDC_TOP_LABEL), prompt);

    toolkit.PumpUntil([&] { return dlg->page != 1; });
    // Pumps once more after the page has changed, to catch a command that runs twice. A doubled
    // Next would end on page 3 instead of 2.
    toolkit.PumpMessages();
    EXPECT_EQ(dlg->page, c.page);
    EXPECT_EQ(WorkerState(), 0);
    EXPECT_EQ(Text(IDC_TOP_LABEL), c.prompt);
  }
}

// The same point is measured three times: offset 0 passes, -9 passes and replaces it, -200 fails
// and replaces that. The last result counts, even when it is worse.
TEST_F(TriminWorker, CalibrateAgainWaitsForTheWorkerAndOverwritesThePoint) {
  PassPointsUpTo(1);
  ApplyOffset(-9);
  Calibrate();
  EXPECT_EQ(dlg->statusNegative, kPassed);
  EXPECT_EQ(dlg->errorNegative, -9);
  EXPECT_EQ(WorkerState(), 1) << "a new live worker";

  ApplyOffset(-200);
  Calibrate();
  EXPECT_EQ(dlg->statusNegative, kFailed);
  EXPECT_EQ(dlg->errorNegative, -200);
  {
    // liveOffset is shared with the worker and is read under dlg->lock. The braces let the lock go
    // before WorkerState() is called.
    std::lock_guard guard(dlg->lock);
    EXPECT_EQ(dlg->liveOffset, -200);
  }
  // A failed point starts no live worker, unlike the passed one above.
  EXPECT_EQ(WorkerState(), 0);
}

TEST_F(TriminWorker, EscapeWhileTheBlockIsTakenExitsOnceItIsIn) {
  ASSERT_TRUE(Click(IDC_NEXT));
  ApplyOffset(0);
  // A bare click and not Calibrate(), because Escape has to arrive while the block is still being
  // taken.
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  ASSERT_TRUE(toolkit.PressEscape(Window()));
  EXPECT_FALSE(toolkit.IsEnded(Window()));

  toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
  EXPECT_EQ(dlg->statusNegative, kPassed) << "the step ended first";
  // A passed point would normally start the live worker. With an exit waiting it must not, or the
  // exit would have another worker to wait for.
  EXPECT_EQ(WorkerState(), 0) << "no live worker after the step";
  EXPECT_TRUE(RamAsStored(0));
}

TEST_F(TriminWorker, ExitWaitingForTheWorkerIsNotGivenUpForALaterCommand) {
  PassPointsUpTo(1);
  ASSERT_TRUE(toolkit.PressEscape(Window()));
  // A later command must not take the place of the waiting exit. If it did, the wizard would turn
  // to page 3 and stay open.
  dlg->GoToPage(3);
  toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
  EXPECT_TRUE(RamAsStored(0));
}

TEST_F(TriminWorker, WorkerEndsByItselfAfterAFailedBlockAndRunsNothing) {
  // The way to page 2 ran a deferred Next; it must not run a second time.
  PassPointsUpTo(2);
  // Set while the live worker is running, so the failing call is one of the worker's own and not
  // part of a calibration step.
  ASSERT_TRUE(emulator->FailLibraryCall(0, "QX_InitDevice", -9, emu::FaultMode::Once));
  toolkit.PumpUntil([&] { return WorkerState() == 0; });
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "VEMKO Error -9 from QX_InitDevice");
  // The worker shows the box from its own thread. After that it ends with no command waiting, so
  // the page and the passed status stay.
  EXPECT_FALSE(toolkit.Boxes()[0].onUiThread);
  toolkit.PumpMessages();
  EXPECT_EQ(dlg->page, 2);
  EXPECT_EQ(dlg->statusZero, kPassed);
  // Nothing waits for a worker any more.
  ASSERT_TRUE(Click(IDC_NEXT));
  EXPECT_EQ(dlg->page, 3);
  toolkit.PumpMessages();
  EXPECT_EQ(dlg->page, 3);
}

// Until the worker has ended nothing may change: debug mode is off, the voltage window is hidden
// and RAM still holds the working constants. Once it has ended, all three are expected to have
// changed.
TEST_F(TriminWorker, DebugSwitchWaitsForTheWorkerThenPutsTheConstantsBack) {
  PassPointsUpTo(1);
  ASSERT_TRUE(dlg->OnCommand(IDC_DEBUG));
  EXPECT_EQ(dlg->debugMode, 0);
  EXPECT_FALSE(toolkit.IsWindowVisible(dlg->inputVoltageDlg->Window()));
  EXPECT_FALSE(RamAsStored(0));

  ASSERT_TRUE(toolkit.PumpUntil([&] { return dlg->debugMode == 1; }));
  EXPECT_EQ(WorkerState(), 0);
  EXPECT_TRUE(toolkit.IsWindowVisible(dlg->inputVoltageDlg->Window()));
  EXPECT_TRUE(RamAsStored(0));
}

TEST_F(TriminWorker, LiveWorkerShowsTheCorrectedInput) {
  PassPointsUpTo(1);
  // The corrected reading of -10 V, whatever the block in flight.
  ASSERT_TRUE(emulator->SetSourceVolts(0, VoltsForCode(-1990)));
  toolkit.PumpUntil([&] { return Text(IDC_MESSAGE1) == "-9.950000"; });
}

enum class ExitWay { ExitButton, FileExit, Escape, CloseBox };

class TriminExit : public TriminWorker, public testing::WithParamInterface<ExitWay> {
 protected:
  // Returns whether the toolkit accepted the action, so a disabled button or menu item fails the
  // ASSERT_TRUE around the call.
  bool Leave(ExitWay way) {
    switch (way) {
      case ExitWay::ExitButton: return Click(IDOK);
      case ExitWay::FileExit: return toolkit.ChooseMenuItem(Window(), ID_BRD_EXIT);
      case ExitWay::Escape: return toolkit.PressEscape(Window());
      case ExitWay::CloseBox: return toolkit.Close(Window());
    }
    // Not reached for the four listed ways, each of which returns; it gives the function a value
    // after the switch.
    return false;
  }
};

TEST_P(TriminExit, WaitsForTheWorkerThenRestoresReleasesAndCloses) {
  PassPointsUpTo(1);
  // The handle is copied while the driver is open, so that it can be tried again after the wizard
  // has closed.
  const DeviceHandle driver = dlg->driverHandle;
  ASSERT_FALSE(RamAsStored(0));

  ASSERT_TRUE(Leave(GetParam()));
  // The exit has only been noted at this point: the window is open and the board untouched until
  // the worker's block is in.
  EXPECT_FALSE(toolkit.IsEnded(Window()));
  EXPECT_FALSE(RamAsStored(0));

  toolkit.PumpUntil([&] { return toolkit.IsEnded(Window()); });
  // All four ways give IDOK, Escape and the close box included, although a dialog usually answers
  // those with IDCANCEL.
  EXPECT_EQ(toolkit.EndResult(Window()), IDOK);
  EXPECT_EQ(WorkerState(), 0);
  EXPECT_TRUE(RamAsStored(0));
  BoardInfo info{};
  // A request on the old handle has to fail with -1; success would mean that the driver was not
  // closed.
  EXPECT_EQ(GetBoardInfo(transport, driver, info), -1) << "driver still open";
  EXPECT_EQ(dlg->Menu(), nullptr);
  EXPECT_EQ(sharedMemory.Holders(kSharedInfoName), 0);
  // A new lock can take the name only if the wizard has released its guard.
  EXPECT_EQ(MemoryInstanceLock(locks, "KELM_CALIBRATION").Acquire(), LockResult::Acquired);
}

// Nothing has been measured, so there is no worker to wait for. The window has to be ended when
// Leave() returns, without pumping messages.
TEST_P(TriminExit, EndsAtOnceWithoutAWorker) {
  ASSERT_TRUE(Leave(GetParam()));
  EXPECT_EQ(toolkit.EndResult(Window()), IDOK);
  EXPECT_EQ(dlg->Menu(), nullptr);
  EXPECT_EQ(MemoryInstanceLock(locks, "KELM_CALIBRATION").Acquire(), LockResult::Acquired);
  EXPECT_EQ(toolkit.BoxCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, TriminExit,
                         testing::Values(ExitWay::ExitButton, ExitWay::FileExit, ExitWay::Escape,
                                         ExitWay::CloseBox));

TEST_F(TriminWorker, BoardChangeOnThePositivePageReopensOnTheSettingsPage) {
  PassPointsUpTo(3);
  ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_BRD_BOARD_FIRST + 1));
  // Board 0's live worker is still running, so the choice is waiting and the page has not moved.
  EXPECT_EQ(dlg->page, 3);

  // A changed boardIndex marks the reopening. The statuses of board 0 must not carry over to board
  // 1, or Save could be offered for a board that was never measured.
  toolkit.PumpUntil([&] { return dlg->acq.boardIndex == 1; });
  EXPECT_EQ(dlg->page, 0);
  EXPECT_EQ(toolkit.Caption(Window()), "Zov73ER Calibration:  1 - Pci7301MF");
  EXPECT_EQ(dlg->statusNegative, kNotRun);
  EXPECT_EQ(dlg->statusZero, kNotRun);
  EXPECT_EQ(dlg->statusPositive, kNotRun);
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_TRUE(RamAsStored(0)) << "the abandoned board keeps its stored constants";
}

// ------------------------------------------------------------------ save

class TriminSave : public TriminFixture {
 protected:
  // `stored` is taken after the calibration, which works because measuring changes RAM and leaves
  // EEPROM alone. Each test starts on the results page with the points passed and Save enabled.
  void SetUp() override {
    AddBoard(0, IdealBoard(7301));
    Start(0);
    CalibrateAll();
    stored = emulator->Eeprom(0);
  }
  // Looks at EEPROM only: the working constants in RAM differ from the stored ones before any
  // save.
  bool Saved() { return emulator->Eeprom(0) != stored; }
  int Questions() {
    int n = 0;
    // The comparison adds 1 for each box with the question's text; other boxes add 0.
    for (const RecordedBox& box : toolkit.Boxes()) n += box.text == kBackupQuestion;
    return n;
  }
  emu::CalibrationWords stored{};
};

TEST_F(TriminSave, CancelInTheBackupQuestionKeepsTheResultsPage) {
  toolkit.ExpectBox(kBackupQuestion, IDCANCEL);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_EQ(toolkit.Boxes().back().buttons, BoxButtons::YesNoCancel);
  EXPECT_EQ(toolkit.Boxes().back().icon, BoxIcon::Exclamation);
  EXPECT_FALSE(Saved());
  EXPECT_EQ(dlg->page, 4);
  EXPECT_EQ(Text(IDC_TOP_LABEL), "Click Save to save calibration results");
  // Still 1, because RAM holds constants that were not saved and the exit has to put the stored
  // ones back.
  EXPECT_EQ(dlg->restorePending, 1);
  EXPECT_EQ(backupCalls, 0);
}

// A save marks just the range that was calibrated. Gains 2 to 4 open up for bipolar and close
// again when unipolar is chosen, whose own flag is still 0.
TEST_F(TriminSave, NoSavesWithoutBackupAndTheRangeCountsAsCalibrated) {
  ASSERT_FALSE(Enabled(IDC_GAIN2));
  toolkit.ExpectBox(kBackupQuestion, IDNO);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_TRUE(Saved());
  EXPECT_EQ(backupCalls, 0);
  EXPECT_EQ(dlg->restorePending, 0);
  EXPECT_EQ(dlg->page, 0);
  EXPECT_EQ(Text(IDC_BOTTOM_LABEL), "\n\nClick Next to start calibration process");
  EXPECT_EQ(dlg->bipolarCalibrated, 1);
  EXPECT_EQ(dlg->unipolarCalibrated, 0);
  for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4}) EXPECT_TRUE(Enabled(id)) << "control " << id;
  ASSERT_TRUE(Click(IDC_UNIPOLAR));
  for (int id : {IDC_GAIN2, IDC_GAIN3, IDC_GAIN4}) EXPECT_FALSE(Enabled(id)) << "control " << id;
}

TEST_F(TriminSave, YesAsksAgainUntilTheBackupIsWritten) {
  // Results of the backup, used one per call. Only 1 counts as written; after 0 and after 2 the
  // question comes again, which makes three questions and three calls.
  backupAnswers = {0, 2, 1};
  for (int i = 0; i < 3; ++i) toolkit.ExpectBox(kBackupQuestion, IDYES);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_EQ(backupCalls, 3);
  EXPECT_EQ(Questions(), 3);
  EXPECT_TRUE(Saved());
  EXPECT_EQ(dlg->page, 0);
}

TEST_F(TriminSave, CancelAfterAFailedBackupSavesNothing) {
  backupAnswers = {0};
  toolkit.ExpectBox(kBackupQuestion, IDYES);
  toolkit.ExpectBox(kBackupQuestion, IDCANCEL);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_FALSE(Saved());
  EXPECT_EQ(dlg->page, 4);
  EXPECT_EQ(dlg->restorePending, 1);
}

// backupDone holds for one opening of the board. While it is 1, Save goes ahead without the
// question.
TEST_F(TriminSave, BackupSinceTheBoardOpenedSkipsTheQuestionUntilTheNextOpening) {
  dlg->backupDone = 1;  // as the Backup command of the Calibration menu leaves it
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_EQ(Questions(), 0);
  EXPECT_TRUE(Saved());

  // Reopens the board through the message that a board change sends, which clears backupDone. The
  // statuses are reset as well, so all points have to be measured again before Save can be
  // clicked.
  toolkit.PostMessage(Window(), WM_BRD_CHANGED, kReloadChosen, 0);
  toolkit.PumpMessages();
  EXPECT_EQ(dlg->backupDone, 0);
  CalibrateAll();
  toolkit.ExpectBox(kBackupQuestion, IDNO);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  EXPECT_EQ(Questions(), 1);
}

// Each row fails one of the four block requests of a save. Failed writes report error 1 and failed
// reads error 2, whichever of the two blocks is concerned.
TEST_F(TriminSave, FailedBlockRequestIsReportedAndTheResultsPageStays) {
  const struct {
    std::uint32_t code;
    const char* message;
    int error;
  } cases[] = {
      {IOCTL_WRITE_ADC_TABLE, "ADC EEPROM Calibration Write Failed", 1},
      {IOCTL_READ_ADC_TABLE, "ADC EEPROM Calibration Read Failed", 2},
      {IOCTL_WRITE_GAIN_OFFSETS, "ADC EEPROM Calibration Write Failed", 1},
      {IOCTL_READ_GAIN_OFFSETS, "ADC EEPROM Calibration Read Failed", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Once, so that the fault is spent in its own round and the next round can get as far as its
    // own request.
    ASSERT_TRUE(emulator->FailRequest(0, c.code, emu::FaultMode::Once));
    toolkit.ExpectBox(kBackupQuestion, IDNO);
    // The toolkit keeps the boxes of earlier rounds, so this is the index of the question in this
    // round: 0, 3, 6, 9. The request's message and the summary follow it at +1 and +2.
    const std::size_t question = toolkit.BoxCount();
    ASSERT_TRUE(Click(IDC_CALIBRATE));
    const std::vector<RecordedBox> boxes = toolkit.Boxes();
    ASSERT_EQ(boxes.size(), question + 3);
    EXPECT_EQ(boxes[question + 1].text, c.message);
    EXPECT_EQ(boxes[question + 2].text,
              "Unable to save constants\nError = " + std::to_string(c.error));
    for (std::size_t i = question; i < boxes.size(); ++i)
      EXPECT_EQ(boxes[i].icon, BoxIcon::Exclamation);
    EXPECT_EQ(dlg->page, 4);
    // A failed save leaves the restore pending, so the stored constants can still be put back on
    // exit.
    EXPECT_EQ(dlg->restorePending, 1);
    EXPECT_EQ(Text(IDC_TOP_LABEL), "Click Save to save calibration results");
  }
}

TEST_F(TriminSave, ExitAfterAFailedSavePutsTheStoredConstantsBack) {
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_WRITE_ADC_TABLE, emu::FaultMode::Once));
  toolkit.ExpectBox(kBackupQuestion, IDNO);
  ASSERT_TRUE(Click(IDC_CALIBRATE));
  // Makes sure that RAM still holds the working constants after the failed save; otherwise the
  // restore below would go untested.
  ASSERT_NE(emulator->Ram(0), stored);
  // The results page has no live worker, so the exit is complete when the click returns and no
  // pumping is needed.
  ASSERT_TRUE(Click(IDOK));
  EXPECT_TRUE(toolkit.IsEnded(Window()));
  EXPECT_EQ(emulator->Ram(0), stored);
  EXPECT_FALSE(Saved());
}

}  // namespace
}  // namespace kelm::test
