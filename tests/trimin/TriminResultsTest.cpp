// The results window: the grid each model shows, the pictures the statuses
// and the page choose, a click that moves the wizard to a point, the menu
// item that opens and closes it, and where it opens.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/trimin/TriminFixture.h"
#include "trimin/CResultsDlg.h"

namespace kelm::test {
namespace {

// Opens the results window beside a wizard on emulated boards and checks that the two follow each
// other. Data flows one way when the wizard's statuses, page or board change and the grid shows
// it, and the other way when a clicked cell sets the wizard's range, gain and page. Rows run from
// the positive point down to the negative one, opposite to the page order 1 to 3, and columns hold
// four bipolar gains followed by four unipolar ones. The window is opened after Start, through the
// menu item that also closes it, and its position is kept in the profile.
constexpr const char* kPosition = "WindowPostion-84";

class TriminResults : public TriminFixture {
 protected:
  // Chooses the Calibration Results item; the results window, if one opened.
  WindowId ChooseResultsItem() {
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The item
    // toggles, so a choice that closes the window returns kNoWindow.
    EXPECT_TRUE(toolkit.ChooseMenuItem(Window(), ID_CAL_RESULTS));
    return dlg->resultsDlg ? dlg->resultsDlg->Window() : kNoWindow;
  }
  // A wizard on an ideal 7301 with both gain-1 tables, its results window open.
  void StartWithResults(std::uint8_t boardLevel = 17) {
    AddBoard(0, IdealBoard(7301, boardLevel));
    ProgramGainTables(0);
    Start(0);
    results = ChooseResultsItem();
    ASSERT_NE(results, kNoWindow);
  }
  bool ItemChecked() const { return toolkit.MenuItem(Window(), ID_CAL_RESULTS)->checked; }
  // The picture of every cell of a row, hidden cells included.
  std::vector<int> RowImages(int row) const {
    std::vector<int> images;
    for (int column = 0; column < kResultColumns; ++column)
      images.push_back(toolkit.Image(results, CellId(row, column)));
    return images;
  }
  // The images are given from the top row down: positive, zero, negative. Every cell of a row must
  // carry the same picture, whatever its gain or range.
  void ExpectRows(const std::array<int, kResultRows>& images, const std::string& context) const {
    for (int row = 0; row < kResultRows; ++row)
      EXPECT_THAT(RowImages(row), testing::Each(images[static_cast<std::size_t>(row)]))
          << context << ", row " << row;
  }
  // Writes the fields directly, which does not redraw the grid. The tests follow it with GoToPage
  // to bring the pictures up to date.
  void SetStatuses(int negative, int zero, int positive) {
    dlg->statusNegative = negative;
    dlg->statusZero = zero;
    dlg->statusPositive = positive;
  }

  WindowId results = kNoWindow;
};

// ------------------------------------------------------------ the grid

TEST_F(TriminResults, GridShowsTheColumnsOfEachModelAndFollowsABoardChange) {
  // A gain fills five cells, three bipolar and two unipolar, so three gains give 15 and four give
  // 20. The order of the cases matters: the 7300 has to come straight after the 7303 for its
  // leftover header texts to be the expected ones.
  struct Case {
    int model;
    std::array<bool, 4> columns;          // gain slots shown, in both ranges
    std::array<const char*, 4> headers;   // texts of both header groups
    int cells;
  };
  // 7300 sets only the first header and keeps the texts the 7303 left.
  const Case cases[] = {
      {7304, {true, true, true, false}, {"1", "10", "100", "1000"}, 15},
      {7303, {true, true, true, true}, {"1", "2", "4", "8"}, 20},
      {7300, {true, false, false, false}, {"1", "2", "4", "8"}, 5},
      {7301, {true, true, true, true}, {"1", "2", "4", "8"}, 20},
      {7302, {true, true, true, true}, {"1", "10", "100", "1000"}, 20},
  };
  for (int n = 0; n < 5; ++n) AddBoard(n, IdealBoard(cases[n].model));
  Start(0);
  // Opened once and kept through the loop, so the later cases check that an open grid is rebuilt
  // when the board changes.
  results = ChooseResultsItem();
  ASSERT_NE(results, kNoWindow);
  for (int n = 0; n < 5; ++n) {
    const Case& c = cases[n];
    if (n > 0) ChooseBoard(n);
    int shown = 0;
    for (int column = 0; column < kResultColumns; ++column) {
      const bool available = c.columns[static_cast<std::size_t>(column % 4)];
      EXPECT_EQ(toolkit.IsEnabled(results, GainHeaderId(column)), available)
          << c.model << " header " << column;
      EXPECT_EQ(toolkit.Text(results, GainHeaderId(column)), c.headers[column % 4])
          << c.model << " header " << column;
      for (int row = 0; row < kResultRows; ++row) {
        // Row 2 is the negative point, which the unipolar range in columns 4 to 7 does not have.
        const bool expected = available && !(row == 2 && column >= 4);
        EXPECT_EQ(toolkit.IsVisible(results, CellId(row, column)), expected)
            << c.model << " row " << row << " column " << column;
        shown += toolkit.IsVisible(results, CellId(row, column)) ? 1 : 0;
      }
    }
    EXPECT_EQ(shown, c.cells) << c.model;
  }
}

// --------------------------------------------------------- the pictures

TEST_F(TriminResults, AMeasuredZeroPointShowsYellowChecksAndTheOtherRowsGrey) {
  StartWithResults();
  ASSERT_TRUE(Click(IDC_NEXT));
  ASSERT_TRUE(Click(IDC_NEXT));
  // Next passes the negative page without measuring, so the zero point can be run while its
  // neighbours are still not run.
  ASSERT_EQ(dlg->page, 2);
  ExpectRows({IDB_CELL_NOT_RUN, IDB_CELL_CUR_NOT_RUN, IDB_CELL_NOT_RUN}, "zero page shown");
  ApplyOffset(0);
  Calibrate();
  ASSERT_EQ(dlg->statusZero, kPassed);
  ExpectRows({IDB_CELL_NOT_RUN, IDB_CELL_CUR_PASSED, IDB_CELL_NOT_RUN}, "zero point passed");

  // Next waits for the live worker; the highlight moves with the page.
  ASSERT_TRUE(Click(IDC_NEXT));
  toolkit.PumpUntil([&] { return dlg->page == 3; });
  ExpectRows({IDB_CELL_CUR_NOT_RUN, IDB_CELL_PASSED, IDB_CELL_NOT_RUN}, "positive page shown");
}

TEST_F(TriminResults, EachStatusAndPageChoosesItsPicture) {
  StartWithResults();
  struct Case {
    int page;
    int negative, zero, positive;
    std::array<int, kResultRows> images;  // +10 V, 0 V, -10 V
  };
  // Page 1 highlights row 2, page 2 row 1 and page 3 row 0. In the second case a failed negative
  // point on page 1 therefore gives the bottom row the highlighted failed picture.
  const Case cases[] = {
      {0, kNotRun, kNotRun, kNotRun, {IDB_CELL_NOT_RUN, IDB_CELL_NOT_RUN, IDB_CELL_NOT_RUN}},
      {1, kFailed, kNotRun, kNotRun, {IDB_CELL_NOT_RUN, IDB_CELL_NOT_RUN, IDB_CELL_CUR_FAILED}},
      {2, kPassed, kFailed, kNotRun, {IDB_CELL_NOT_RUN, IDB_CELL_CUR_FAILED, IDB_CELL_PASSED}},
      {3, kPassed, kPassed, kPassed, {IDB_CELL_CUR_PASSED, IDB_CELL_PASSED, IDB_CELL_PASSED}},
      {3, kNotRun, kPassed, kFailed, {IDB_CELL_CUR_FAILED, IDB_CELL_PASSED, IDB_CELL_NOT_RUN}},
      // The results page has no row of its own: none is highlighted.
      {4, kPassed, kPassed, kFailed, {IDB_CELL_FAILED, IDB_CELL_PASSED, IDB_CELL_PASSED}},
  };
  for (const Case& c : cases) {
    // The statuses go in first, because the page change is what draws them.
    SetStatuses(c.negative, c.zero, c.positive);
    dlg->GoToPage(c.page);
    ExpectRows(c.images, "page " + std::to_string(c.page));
  }
}

TEST_F(TriminResults, AStatusOutsideTheKnownValuesLeavesItsRowAsItWas) {
  StartWithResults();
  SetStatuses(kNotRun, kNotRun, kPassed);
  dlg->GoToPage(3);
  ASSERT_THAT(RowImages(0), testing::Each(IDB_CELL_CUR_PASSED));

  for (int odd : {3, -1}) {
    dlg->statusPositive = odd;
    dlg->GoToPage(2);
    // Row 0 keeps even its highlight from page 3, although page 2 is now shown. The other two rows
    // are still redrawn, so row 1 is highlighted too.
    ExpectRows({IDB_CELL_CUR_PASSED, IDB_CELL_CUR_NOT_RUN, IDB_CELL_NOT_RUN},
               "status " + std::to_string(odd));
    // Moves off page 2 so that the next value meets a real page change. Row 0 stays as it was
    // because its status is still unknown.
    dlg->GoToPage(3);
  }
}

// --------------------------------------------------------- a click

TEST_F(TriminResults, ACellTakesTheWizardToItsPointRangeAndGain) {
  StartWithResults();
  struct Case {
    int cell;
    int page;
    int unipolar;
    int gainButton;
    int gain;
    std::string prompt;
    int expectedCode;
  };
  // Cell 1046 is row 1, column 6: the zero point, unipolar, third gain. Cell 1033 is row 0, column
  // 1: the positive point, bipolar, gain 2, where 4.75 V at 2.5 mV a code is 1900.
  const Case cases[] = {
      {1046, 2, 1, IDC_GAIN3, 4, "Apply 0.0000 volts to Channel 0,\nthen click Calibrate", 0},
      // The prompt and the target are those of the gain chosen with the cell.
      {1033, 3, 0, IDC_GAIN2, 2, "Apply  +4.7500 volts to Channel 0,\nthen click Calibrate", 1900},
      {1048, 1, 0, IDC_GAIN1, 1, "Apply -10.0000 volts to Channel 0,\nthen click Calibrate", -2000},
      {1036, 3, 1, IDC_GAIN1, 1, "Apply  +9.9975 volts to Channel 0,\nthen click Calibrate", 3999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    ASSERT_TRUE(toolkit.Click(results, c.cell));
    EXPECT_EQ(dlg->page, c.page);
    EXPECT_EQ(dlg->acq.unipolar, c.unipolar);
    EXPECT_EQ(dlg->acq.gain, c.gain);
    EXPECT_TRUE(toolkit.IsChecked(Window(), c.unipolar ? IDC_UNIPOLAR : IDC_BIPOLAR));
    EXPECT_TRUE(toolkit.IsChecked(Window(), c.gainButton));
    EXPECT_EQ(Text(IDC_TOP_LABEL), c.prompt);
    // Both sides are cut to 16 bits, so -2000 matches in signed or unsigned form.
    EXPECT_EQ(static_cast<std::uint16_t>(dlg->expectedCode), static_cast<std::uint16_t>(c.expectedCode));
    EXPECT_EQ(Text(IDC_GAIN_LABEL), "Gain = " + std::to_string(c.gain));
    EXPECT_FALSE(Shown(IDC_GAIN_GROUP)) << "settings stay hidden on a calibration page";
    // Cell numbers run along the rows, so dividing the distance from the first cell by the column
    // count gives the row.
    const int row = (c.cell - IDC_FIRST_CELL) / kResultColumns;
    EXPECT_THAT(RowImages(row), testing::Each(IDB_CELL_CUR_NOT_RUN));
  }
}

TEST_F(TriminResults, ACellWaitsForTheLiveWorkerBeforeChangingAnything) {
  StartWithResults();
  ASSERT_TRUE(Click(IDC_NEXT));
  ApplyOffset(0);
  Calibrate();
  // The test needs a running worker here; without one the click would have nothing to wait for.
  ASSERT_EQ(WorkerState(), 1);

  ASSERT_TRUE(toolkit.Click(results, 1046));
  {
    // The worker may still be using the setup, so it is read under the lock. The click has
    // returned by now, but range and gain must be the old ones until the worker has stopped.
    std::lock_guard guard(dlg->lock);
    EXPECT_EQ(dlg->acq.unipolar, 0) << "changed under the worker";
    EXPECT_EQ(dlg->acq.gain, 1) << "changed under the worker";
  }
  EXPECT_EQ(dlg->page, 1);
  // The page changes once the worker has stopped, so by then the new range and gain must be in
  // place as well.
  toolkit.PumpUntil([&] { return dlg->page == 2; });
  EXPECT_EQ(WorkerState(), 0);
  EXPECT_EQ(dlg->acq.unipolar, 1);
  EXPECT_EQ(dlg->acq.gain, 4);
  EXPECT_EQ(dlg->statusNegative, kNotRun) << "another range starts afresh";
}

TEST_F(TriminResults, ACellOfAGainTheSettingsPageDoesNotOfferIsIgnored) {
  AddBoard(0, IdealBoard(7301));  // no gain-1 tables yet
  AddBoard(1, IdealBoard(7301, 16));  // no gains at all
  // Board 1 gets its tables, so what withholds its gains is the board level of 16 and not a
  // missing table.
  ProgramGainTables(1);
  Start(0);
  results = ChooseResultsItem();
  ASSERT_NE(results, kNoWindow);
  for (int board : {0, 1}) {
    SCOPED_TRACE(board);
    if (board > 0) ChooseBoard(board);
    // Column 1 is the second bipolar gain, offered on neither board. The click is delivered, yet
    // page and gain must stay as they are.
    ASSERT_TRUE(toolkit.Click(results, CellId(0, 1)));
    EXPECT_EQ(dlg->page, 0);
    EXPECT_EQ(dlg->acq.gain, 1);
    ASSERT_TRUE(toolkit.Click(results, CellId(0, 0)));
    EXPECT_EQ(dlg->page, 3) << "the first gain is always offered";
  }
}

// ----------------------------------------------- the item and the window

TEST_F(TriminResults, TheItemOpensAndClosesTheWindowAndItsCheckFollowsTheWindow) {
  AddBoard(0, IdealBoard(7301));
  Start(0);
  EXPECT_FALSE(ItemChecked());

  results = ChooseResultsItem();
  ASSERT_NE(results, kNoWindow);
  EXPECT_TRUE(toolkit.IsWindowVisible(results));
  EXPECT_EQ(toolkit.Parent(results), Window());
  EXPECT_EQ(toolkit.Caption(results), "Calibration Results");
  EXPECT_TRUE(ItemChecked());
  EXPECT_EQ(dlg->Menu()->m_resultsShown, 1);

  // The second choice finds the window open and closes it.
  EXPECT_EQ(ChooseResultsItem(), kNoWindow);
  EXPECT_TRUE(toolkit.IsDestroyed(results));
  EXPECT_FALSE(ItemChecked());
  EXPECT_EQ(dlg->Menu()->m_resultsShown, 0);

  // Closing the window itself clears the item, so the next choice opens it.
  for (auto close : {&FakeToolkit::PressEscape, &FakeToolkit::Close}) {
    results = ChooseResultsItem();
    ASSERT_NE(results, kNoWindow);
    ASSERT_TRUE((toolkit.*close)(results));
    // The wizard has to drop its pointer when the window closes itself, since the menu item and
    // this test's helper go by it.
    EXPECT_EQ(dlg->resultsDlg, nullptr);
    EXPECT_TRUE(toolkit.IsDestroyed(results));
    EXPECT_FALSE(ItemChecked());
    EXPECT_EQ(dlg->Menu()->m_resultsShown, 0);
  }
  EXPECT_NE(ChooseResultsItem(), kNoWindow);
}

TEST_F(TriminResults, WindowOpensWhereItWasLeftAndRemembersWhereItIsLeft) {
  AddBoard(0, IdealBoard(7301));
  Start(0);
  // Nothing remembered: beside the wizard, clear of its menu bar.
  toolkit.MoveWindow(Window(), 120, 70);
  const Rect wizard = toolkit.GetWindowRect(Window());
  results = ChooseResultsItem();
  // The wizard was moved to 120, 70 beforehand, so a position taken from the wizard can be told
  // from a fixed one: right of its edge and level with its top.
  EXPECT_GT(toolkit.GetWindowRect(results).left, wizard.right);
  EXPECT_EQ(toolkit.GetWindowRect(results).top, 70);
  ASSERT_TRUE(toolkit.PressEscape(results));

  // Set after the window is closed, so that a position saved on closing cannot replace these
  // values. The negative Y must be taken as it stands.
  profile.Set(kPosition, "X", "412");
  profile.Set(kPosition, "Y", "-16");
  results = ChooseResultsItem();
  EXPECT_EQ(toolkit.GetWindowRect(results).left, 412);
  EXPECT_EQ(toolkit.GetWindowRect(results).top, -16);

  // Exit takes the window down with the wizard and keeps where it was.
  toolkit.MoveWindow(results, 333, 44);
  // No point was measured, so no live worker holds up the exit and the window is gone as soon as
  // the click returns.
  ASSERT_TRUE(Click(IDOK));
  EXPECT_TRUE(toolkit.IsDestroyed(results));
  // The default of 20 differs from both coordinates, so a position that was never saved would fail
  // here.
  EXPECT_EQ(profile.GetProfileInt(kPosition, "X", 20), 333);
  EXPECT_EQ(profile.GetProfileInt(kPosition, "Y", 20), 44);
}

}  // namespace
}  // namespace kelm::test
