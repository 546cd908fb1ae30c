// The wizard's frame: starting with and without a file or board, the start's
// failures, the one instance, the pages and buttons of each step, the Test
// menu, restarts by the settings page and the board menu, debug mode, the
// About box and the application's exit path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "trimout/CTrimoutApp.h"
#include "trimout/DacTestTemplate.h"
#include "tests/trimout/TrimoutFixture.h"

namespace kelm {
namespace {

using namespace trimout;
using test::FakeProcessExit;
using test::StoredBefore;
using test::WorkingFormOf;
using testing::Contains;
using testing::HasSubstr;

// Adds one query over the recorded library calls to the shared fixture. GoogleTest builds a new
// fixture object for each test, so boards, call records, locks and message boxes do not carry over
// between tests, though they do between the loop passes inside one.
class TrimoutFrameTest : public test::TrimoutFixture {
 protected:
  // Matches the start of the recorded text, so the caller sets how narrow the question is: "DAC"
  // accepts either DAC, "DAC1" one of them, and "DAC0, 1" also fixes the board number. The result
  // part of the record is not looked at, so a failed allocation counts too.
  bool Allocated(const std::string& device) const {
    // The local copy gives begin() and end() the same container to work on.
    const auto calls = library.Calls();
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.rfind("QX_AllocateDevice(" + device, 0) == 0;
    });
  }
};

// Builds the wizard by hand because Start() would write the configuration file whose absence is
// tested here.
TEST_F(TrimoutFrameTest, WithoutAConfigurationFileNothingIsShownButTheHeading) {
  dlg = std::make_unique<CTrimoutDlg>(services);
  window = dlg->Create();
  toolkit.PumpMessages();
  EXPECT_EQ(toolkit.Caption(window), "Zov73ER DAC Calibration:  No Con File Selected");
  EXPECT_EQ(Text(IDC_HEADING), "Select a Con file using the File menu above");
  EXPECT_EQ(SettingsPage(), kNoWindow);
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_FALSE(Enabled(IDC_NEXT));
  EXPECT_FALSE(TestMenuEnabled());
  EXPECT_TRUE(toolkit.IsBarPositionEnabled(window, 2)) << "the Calibration menu is always there";
  EXPECT_FALSE(Shown(IDC_DEBUG_LABEL));
  for (int id : {IDC_OFFSET_BITS, IDC_OFFSET_MV, IDC_DEBUG_TEXT}) EXPECT_EQ(Text(id), "") << id;
  EXPECT_THAT(toolkit.BarCaptions(window), testing::ElementsAre("&File", "&Board", "&Calibration", "&Test"));
}

TEST_F(TrimoutFrameTest, AStartedWizardShowsTheSettingsPageCentredInThePageArea) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  EXPECT_EQ(toolkit.Caption(window), "Zov73ER DAC Calibration:  0 - Pci7303HR-V");
  const WindowId page = SettingsPage();
  ASSERT_NE(page, kNoWindow);
  EXPECT_EQ(toolkit.Parent(page), window);
  const Rect area = toolkit.Control(window, IDC_PAGE_AREA).rect;
  const Rect placed = toolkit.WindowRect(page);
  EXPECT_EQ(placed.left, area.left + (area.Width() - placed.Width()) / 2);
  EXPECT_EQ(placed.top, area.top + (area.Height() - placed.Height()) / 2);
  EXPECT_TRUE(toolkit.IsWindowVisible(page));
  EXPECT_TRUE(toolkit.IsChecked(page, IDC_DAC0));
  EXPECT_TRUE(toolkit.IsChecked(page, IDC_BIPOLAR));
  EXPECT_FALSE(Enabled(IDC_PREVIOUS));
  EXPECT_TRUE(Enabled(IDC_NEXT));
  EXPECT_TRUE(TestMenuEnabled());
  EXPECT_EQ(Text(IDC_HEADING), "Select Settings");
  EXPECT_EQ(Text(IDC_PROMPT), "\n\nClick Next to start calibration process");
  const auto heading = toolkit.Appearance(window, IDC_HEADING);
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->fontWeight, 700);
  EXPECT_EQ(heading->fontHeight, toolkit.GetDefaultFontHeight() - 3);
  EXPECT_EQ(toolkit.Appearance(window, IDC_OFFSET_MV)->fontWeight, 400);
  // Depth zero with a count of at least one means the wait cursor was put up during the start and
  // taken down again.
  EXPECT_EQ(toolkit.WaitCursorDepth(), 0);
  EXPECT_GE(toolkit.WaitCursorCount(), 1);
  EXPECT_THAT(library.Calls(), Contains(HasSubstr("QX_SetDataOffset(0, BIPOLAR)")));
  EXPECT_THAT(toolkit.SystemMenu(window), Contains(testing::Field(&test::MenuItemState::text, "&About Trimout...")));
  EXPECT_EQ(toolkit.Icon(window), IDR_MAINFRAME);
}

// One row of the failure table. The chosen board and the faulty one are separate: the faults are
// set on board 0, while the first row picks a listed number that has no emulated board. The title
// is the part of the caption after the fixed prefix.
struct FailedStartCase {
  const char* what;
  int board;                                     // chosen in the Board menu
  std::function<void(emu::Emulator&)> fault;     // before the choice
  const char* title;
  const char* heading;
  const char* box;  // nullptr: none
};

// Each pass goes from the settings page to a point, breaks the restart, checks the reset and then
// recovers on board 0. The next pass depends on that recovery, since its first Next must lead to
// step 1.
TEST_F(TrimoutFrameTest, AFailedStartResetsTheWizardWithItsReason) {
  const auto none = [](emu::Emulator&) {};
  // The returned function runs after this call has ended, so it captures the function name and
  // error by value; capturing by reference would leave it with dead parameters.
  const auto failing = [](const char* function, int error) {
    return [=](emu::Emulator& e) { e.FailLibraryCall(0, function, error, emu::FaultMode::Always); };
  };
  // The error number travels into the box text, so -3 must appear as "VEMKO Error -3 from
  // QX_LoadEnvironment". A refused allocation shows the same title and heading as a missing driver
  // device, and the box is what tells the two apart.
  const std::vector<FailedStartCase> cases = {
      {"no driver device", 2, none, "No Board Selected", "Select a board using menu above", nullptr},
      {"environment", 0, failing("QX_LoadEnvironment", -3), "ERROR",
       "Select a Con file using the File menu above", "VEMKO Error -3 from QX_LoadEnvironment"},
      {"device", 0, failing("QX_AllocateDevice", -4), "No Board Selected",
       "Select a board using menu above", "VEMKO Error -4 from QX_AllocateDevice"},
      {"init", 0, failing("QX_InitDevice", -5), "ERROR", "Init Device Error",
       "VEMKO Error -5 from QX_InitDevice"},
  };
  AddBoard(0, test::DacBoard(7303));
  // Listing number 2 right after board 0 grows the list to three names and fills the gap, so board
  // 1 appears in the file as "Other".
  ListBoard(2, "Pci7303HR-V");  // listed, but no board answers
  Start(0);
  for (const FailedStartCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Next());  // a point is shown when the restart comes
    ASSERT_EQ(dlg->wizardStep, 1);
    // Boxes add up over the passes, so each row is judged by the increase and not by the total.
    const std::size_t boxes = toolkit.BoxCount();
    c.fault(*emulator);
    ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_BOARD_FIRST + c.board));
    toolkit.PumpMessages();
    EXPECT_EQ(toolkit.Caption(window), std::string("Zov73ER DAC Calibration:  ") + c.title);
    EXPECT_EQ(Text(IDC_HEADING), c.heading);
    EXPECT_EQ(Text(IDC_PROMPT), "");
    EXPECT_EQ(AdjustPage(), kNoWindow);
    EXPECT_FALSE(Enabled(IDC_PREVIOUS));
    EXPECT_FALSE(Enabled(IDC_NEXT));
    EXPECT_FALSE(TestMenuEnabled());
    if (c.box == nullptr) {
      EXPECT_EQ(toolkit.BoxCount(), boxes);
    } else {
      ASSERT_EQ(toolkit.BoxCount(), boxes + 1);
      EXPECT_EQ(toolkit.Boxes().back().text, c.box);
    }
    // The prepared point was put back before the driver closed.
    EXPECT_EQ(emulator->Ram(0), WorkingFormOf(StoredBefore()));
    // Once the board answers again the wizard starts over on it.
    ASSERT_TRUE(emulator->ClearFaults(0));
    // The fault was set to last, so it has to be cleared before this choice; otherwise the
    // recovery would fail in the same way as the restart.
    ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_BOARD_FIRST));
    toolkit.PumpMessages();
    ASSERT_EQ(dlg->wizardStep, 0);
    ASSERT_TRUE(Enabled(IDC_NEXT));
  }
}

TEST_F(TrimoutFrameTest, AnUnreadableBoardRecordIsToldAndTheStartGoesOn) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  // Set after Start() so that it hits the reload and not the first start. It fails a single
  // request, so one box is expected and the rest of the restart finds the board answering.
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_GET_BOARD_INFO, emu::FaultMode::Once));
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_RELOAD));
  toolkit.PumpMessages();
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "Cannot open device driver");
  EXPECT_EQ(toolkit.Caption(window), "Zov73ER DAC Calibration:  0 - Pci7303HR-V");
  EXPECT_NE(SettingsPage(), kNoWindow);
}

TEST_F(TrimoutFrameTest, ASecondInstanceIsToldAndEndsWithCodeOne) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  // Shares the lock table and the name with the fixture's own lock, which the running wizard
  // holds, and so plays the part of a second process.
  MemoryInstanceLock second(locks, "KELM_DAC_CALIBRATION");
  TrimoutServices other{toolkit, profile, second, library, services.boardMenu, clock};
  try {
    // The refusal comes from the constructor. The fake toolkit turns the process exit into an
    // exception, so the line after this one is reached only if the second wizard was let in.
    CTrimoutDlg again(other);
    ADD_FAILURE() << "a second instance went on";
  } catch (const FakeProcessExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  EXPECT_EQ(toolkit.Boxes().back().text, "Dac Calibration Program Already Running");
  EXPECT_EQ(toolkit.ExitCode(), 1);
  // The input calibration has a lock of its own.
  MemoryInstanceLock trimin(locks, "KELM_CALIBRATION");
  // Locks are kept apart by name, so another name in the same table is granted while the first is
  // still held.
  EXPECT_EQ(trimin.Acquire(), LockResult::Acquired);
}

TEST_F(TrimoutFrameTest, StepsShowTheirPagesButtonsAndTestMenu) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  struct Expect {
    int step;
    int page;
    bool previous, next, test;
  };
  // The start leaves the bipolar range selected, so all three points are visited before the save
  // page. Going back later must pass through the same steps in reverse.
  const std::vector<Expect> forward = {
      {1, IDD_DAC_ADJUST, true, true, false},
      {2, IDD_DAC_ADJUST, true, true, false},
      {3, IDD_DAC_ADJUST, true, true, false},
      {4, IDD_DAC_SAVE, true, false, false},
  };
  for (const Expect& e : forward) {
    SCOPED_TRACE(e.step);
    ASSERT_TRUE(Next());
    EXPECT_EQ(dlg->wizardStep, e.step);
    EXPECT_NE(toolkit.WindowFor(e.page), kNoWindow);
    EXPECT_EQ(Enabled(IDC_PREVIOUS), e.previous);
    EXPECT_EQ(Enabled(IDC_NEXT), e.next);
    EXPECT_EQ(TestMenuEnabled(), e.test);
  }
  // One page at a time.
  EXPECT_EQ(SettingsPage(), kNoWindow);
  EXPECT_EQ(AdjustPage(), kNoWindow);
  EXPECT_EQ(Text(IDC_HEADING), "Click Save to save calibration results");
  EXPECT_EQ(Text(IDC_PROMPT),
            "Warning: Saving will overwrite the previous calibration constants stored in on-board RAM!");
  EXPECT_EQ(toolkit.Appearance(window, IDC_PROMPT)->textColour, kRed);
  EXPECT_EQ(toolkit.Appearance(window, IDC_HEADING)->textColour, kBlack);
  EXPECT_EQ(Text(IDC_OFFSET_BITS), "");
  EXPECT_FALSE(Next()) << "Next is disabled on the save page";
  ASSERT_TRUE(Previous());
  EXPECT_EQ(dlg->wizardStep, 3);
  EXPECT_EQ(toolkit.Appearance(window, IDC_PROMPT)->textColour, kBlack);
  for (int step : {2, 1, 0}) {
    ASSERT_TRUE(Previous());
    EXPECT_EQ(dlg->wizardStep, step);
  }
  EXPECT_TRUE(TestMenuEnabled());
  // The Test item reaches the wizard at the settings page.
  int tests = 0;
  // The handler must be in place before the menu item is chosen, because the dialog runs inside
  // that call. Its click on OK ends the dialog and lets the call return.
  toolkit.OnModal(IDD_DAC_TEST, [&](test::FakeToolkit& tk, WindowId w) {
    ++tests;
    tk.Click(w, IDOK);
  });
  EXPECT_TRUE(toolkit.ChooseMenuItem(window, ID_TEST_DAC));
  EXPECT_EQ(tests, 1);
}

TEST_F(TrimoutFrameTest, TheUnipolarRangeHasNoMinusTenVoltPoint) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  // DAC 0, unipolar. Step 1 is the point left out, so Next goes from 0 straight to 2 and Previous
  // from 2 straight to 0.
  Choose(0, 1);
  ASSERT_TRUE(Next());
  EXPECT_EQ(dlg->wizardStep, 2);
  ASSERT_TRUE(Previous());
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_TRUE(toolkit.IsChecked(SettingsPage(), IDC_UNIPOLAR));
}

// Next without a change goes on without a restart; a changed DAC restarts
// the wizard for it, which clears the backup and the pending restore.
TEST_F(TrimoutFrameTest, ChangingTheDacRestartsForItAndOnlyThen) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  // Drops the allocation made by the start itself, which would otherwise satisfy the "DAC" prefix
  // below.
  library.Clear();
  ASSERT_TRUE(Next());
  EXPECT_FALSE(Allocated("DAC"));
  EXPECT_EQ(dlg->restorePending, 1);
  ASSERT_TRUE(Previous());
  // Set by hand so that the zero found after the restart shows that it was cleared.
  dlg->backupDone = 1;
  Choose(1, 0);
  library.Clear();
  ASSERT_TRUE(Next());
  EXPECT_TRUE(Allocated("DAC1"));
  EXPECT_EQ(dlg->backupDone, 0);
  EXPECT_EQ(dlg->dacNumber, 1);
  EXPECT_EQ(dlg->wizardStep, 1);
  EXPECT_EQ(dlg->restorePending, 1) << "the new point prepared the board";
  const std::vector<std::string> calls = library.Calls();
  // The last call drives code -32722. With 20 volts over 65444 codes that is -32722 * 20 / 65444 =
  // -10 volts exactly, the first bipolar point. The meter check below allows 0.01 volt, about 33
  // codes.
  EXPECT_THAT(calls.back(), HasSubstr(", -32722, 2) = 1"));
  EXPECT_NEAR(Meter(0, 1), -10.0, 0.01) << "DAC 1 is driven";
  EXPECT_EQ(Text(IDC_HEADING), "Calibrating DAC 1 at -10.000000 volts");
}

// Another board takes the wizard back to DAC 0, bipolar, on the new board.
TEST_F(TrimoutFrameTest, ABoardChangeStartsOverWithDacZeroBipolar) {
  AddBoard(0, test::DacBoard(7303));
  AddBoard(1, test::DacBoard(7301));
  Start(0);
  // Moves both choices away from their defaults, so finding DAC 0 and bipolar after the board
  // change proves a reset.
  Choose(1, 1);
  ASSERT_TRUE(Next());
  library.Clear();
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_BOARD_FIRST + 1));
  toolkit.PumpMessages();
  EXPECT_TRUE(Allocated("DAC0, 1"));
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_TRUE(toolkit.IsChecked(SettingsPage(), IDC_DAC0));
  EXPECT_TRUE(toolkit.IsChecked(SettingsPage(), IDC_BIPOLAR));
  EXPECT_EQ(toolkit.Caption(window), "Zov73ER DAC Calibration:  1 - Pci7301MF-V");
  // Board 0 was left at a prepared point, so changing to board 1 must first put its RAM back.
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(StoredBefore()));
}

// The debug switch restarts without the driver or the library and says so.
TEST_F(TrimoutFrameTest, DebugModeRestartsWithoutTouchingTheBoard) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  // Both records are emptied after the normal start, so anything found in them later was done in
  // debug mode.
  emulator->ClearLog();
  library.Clear();
  ASSERT_EQ(toolkit.SendMessage(window, WM_COMMAND, IDC_DEBUG, 0), 1);
  toolkit.PumpMessages();
  EXPECT_TRUE(Shown(IDC_DEBUG_LABEL));
  EXPECT_EQ(Text(IDC_DEBUG_LABEL), "Debug Mode On");
  EXPECT_EQ(dlg->wizardStep, 0);
  // A whole calibration and its save write nothing.
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Arrow(true));
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Next());
  ASSERT_TRUE(Next());
  // The answer is arranged before the click on Save, since the box comes up while that click is
  // being handled.
  toolkit.ExpectBox(IDNO);
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_TRUE(emulator->Log().empty());
  EXPECT_TRUE(library.Calls().empty());
  Exit();
  EXPECT_TRUE(emulator->Log().empty()) << "the exit in debug mode restores nothing";
  EXPECT_EQ(emulator->Ram(0), WorkingFormOf(StoredBefore()));
}

TEST_F(TrimoutFrameTest, TheAboutItemShowsTheAboutBoxOverTheWizard) {
  AddBoard(0, test::DacBoard(7303));
  Start(0);
  // Without this flag the test would pass even if the box never opened, because the checks inside
  // the handler would simply not run.
  bool shown = false;
  toolkit.OnModal(IDD_ABOUTBOX, [&](test::FakeToolkit& tk, WindowId about) {
    shown = true;
    EXPECT_EQ(tk.Caption(about), "About Trimout");
    EXPECT_EQ(tk.Parent(about), window);
    EXPECT_FALSE(tk.IsWindowEnabled(window));
    tk.Click(about, IDOK);
  });
  ASSERT_TRUE(toolkit.SystemCommand(window, IDM_ABOUTBOX));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(toolkit.IsWindowEnabled(window));
}

// The application runs the wizard; once it ends the board is put back and
// released, whichever way the operator left.
TEST_F(TrimoutFrameTest, TheApplicationPutsTheBoardBackAfterTheDialog) {
  AddBoard(0, test::DacBoard(7303));
  WriteConFile();
  profile.Set("Vemko", "BoardID", "0");
  for (const bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox);
    // Each pass begins with known RAM, so the second way out is not judged on what the first one
    // left behind.
    ASSERT_TRUE(emulator->SetRam(0, WorkingFormOf(StoredBefore())));
    // Plays the operator while InitInstance() is running the dialog. A failed ASSERT in here
    // leaves just this handler, not the test.
    toolkit.OnModal(IDD_TRIMOUT_DIALOG, [&](test::FakeToolkit& tk, WindowId wizard) {
      tk.PumpMessages();
      ASSERT_TRUE(tk.Click(wizard, IDC_NEXT));
      ASSERT_TRUE(tk.ClickScrollTrough(tk.WindowFor(IDD_DAC_ADJUST), IDC_SLIDER, true));
      // Shows that the RAM really differs at this moment; without it the comparison after the exit
      // would also hold for a board that was never changed.
      EXPECT_NE(emulator->Ram(0), WorkingFormOf(StoredBefore())) << "the point is prepared";
      ASSERT_TRUE(closeBox ? tk.Close(wizard) : tk.Click(wizard, IDOK));
    });
    CTrimoutApp app(services);
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(emulator->Ram(0), WorkingFormOf(StoredBefore()));
    EXPECT_EQ(emulator->Eeprom(0), StoredBefore());
  }
}

// What the exit path touches: the board only when a prepared point is left
// outside debug mode; the library's environment always goes.
TEST_F(TrimoutFrameTest, ExitRestoresOnlyAPreparedBoardAndAlwaysReleasesTheLibrary) {
  // The arrange step brings a freshly started wizard into the state to leave from; restores says
  // whether the exit may then talk to the board.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool restores;
  };
  const std::vector<Case> cases = {
      {"at a point", [&] { ASSERT_TRUE(Next()); }, true},
      {"in debug mode at a point",
       [&] {
         toolkit.SendMessage(window, WM_COMMAND, IDC_DEBUG, 0);
         toolkit.PumpMessages();
         ASSERT_TRUE(Next());
       },
       false},
      {"without a driver",
       [&] {
         ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_BOARD_FIRST + 2));
         toolkit.PumpMessages();
       },
       false},
  };
  AddBoard(0, test::DacBoard(7301));
  ListBoard(2, "Pci7301MF-V");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    profile.Set("Vemko", "BoardID", "0");
    Start(0);
    c.arrange();
    // Cleared after the arrange step, so the log holds the requests of the exit alone and an empty
    // log means the board was left untouched.
    emulator->ClearLog();
    Exit();
    EXPECT_EQ(!emulator->Log().empty(), c.restores);
    EXPECT_EQ(emulator->Ram(0), WorkingFormOf(StoredBefore()));
    // Asks the emulated library directly, past the recorder. The negative result shows that no
    // environment is loaded any more, and it is expected in all three cases.
    EXPECT_LT(emulatedLibrary.QX_AllocateDevice("DAC0", 0), 0) << "the environment was released";
    // Start() constructs the new wizard before the assignment destroys the old one, so without
    // this reset two wizards would exist for a moment.
    dlg.reset();
  }
}

}  // namespace
}  // namespace kelm
