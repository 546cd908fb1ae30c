/*
 * Runs the board menu object against fake windows, in-memory files and settings, and an emulated
 * driver, and checks what the user and the other programs would see. A test puts files, settings
 * and devices into the bench, calls Start to build the menus, then chooses items or opens popups.
 * Results are read back from four places: the menu's own fields, the shared record, the recorded
 * profile writes and the notices the owner window received. Programs made from one bench meet in
 * the same record, so the order in which they start and stop decides who holds which board.
 * Notices are checked after PumpMessages has run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/board/BoardModels.h"
#include "common/board/PanelNames.h"
#include "tests/common/board/BoardMenuFixture.h"

namespace kelm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The name under which the bench's in-memory reader holds the file, so the path need not exist on
// disk.
constexpr const char* kConFile = "/etc/boards.con";

// Writes one section per name, numbered by its place in the list. An empty name leaves its section
// out without renumbering the rest: {"Pci7301MF", "", "Pci7302MF"} gives [Board0] and [Board2],
// which is how a test makes a gap.
std::string ConText(const std::vector<std::string>& names) {
  std::string text = "[Environment]\nBoardIniFile=kelm.ini\n";
  for (std::size_t n = 0; n < names.size(); ++n)
    if (!names[n].empty())
      text += "[Board" + std::to_string(n) + "]\nBoardName=" + names[n] +
              "\nBoardString=slot " + std::to_string(n) + "\nBoardCapsFile=caps" +
              std::to_string(n) + ".cap\n";
  return text;
}

// Shows a separator as "-", so that one list comparison covers both the captions and where the
// separators stand.
std::vector<std::string> ItemTexts(FakeToolkit& tk, WindowId w, int position) {
  std::vector<std::string> texts;
  for (const MenuItemState& item : tk.PopupItems(w, position))
    texts.push_back(item.separator ? "-" : item.text);
  return texts;
}

class BoardMenuTest : public ::testing::Test {
 protected:
  // A remembered file with the given boards; no driver device answers.
  Program& WithFile(const std::vector<std::string>& names, int boardId = 0) {
    // Call this before Start, which reads the file and both settings. Values placed with Set do
    // not show up in Writes(), so tests can compare Writes() with just what the menu saved. A test
    // may set BoardID again afterwards to replace the value given here.
    bench.files.SetFile(kConFile, ConText(names));
    first.profile.Set("Vemko", "ConFile", kConFile);
    first.profile.Set("Vemko", "BoardID", std::to_string(boardId));
    return first;
  }

  // Must stay declared before the program: Program keeps references into the bench, so the bench
  // has to be built first and destroyed last.
  Bench bench;
  Program first{bench};
};

TEST_F(BoardMenuTest, BuildsFileAndBoardMenusInOrder) {
  Program& p = WithFile({"Pci7301MF"});
  p.Start();
  EXPECT_THAT(bench.toolkit.BarCaptions(p.window), ElementsAre("&File", "&Board"));
  EXPECT_THAT(ItemTexts(bench.toolkit, p.window, 0),
              ElementsAre("&Open...", "&Reload", "-", "&Summary", "-", "E&xit"));
  // Separators carry no command, so they are left out and four ids remain of the six entries.
  std::vector<int> ids;
  for (const MenuItemState& item : bench.toolkit.PopupItems(p.window, 0))
    if (!item.separator) ids.push_back(item.id);
  EXPECT_THAT(ids, ElementsAre(ID_FILE_OPEN, ID_BRD_RELOAD, ID_BRD_SUMMARY, ID_BRD_EXIT));
  EXPECT_EQ(p.menu->m_menuCount, 2);
}

TEST_F(BoardMenuTest, ListsFamilyBoardsByIndexAndSelectsTheRemembered) {
  Program& p = WithFile({"Pci7301MF", "Pci7300MF", "Pci7303HR-V"}, 2);
  CBrdMenu& menu = p.Start();
  const auto items = bench.toolkit.PopupItems(p.window, 1);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "0 - Pci7301MF");
  EXPECT_EQ(items[1].text, "1 - Pci7300MF");
  EXPECT_EQ(items[2].text, "2 - Pci7303HR-V");
  // The literal ids pin the numbering: a board's item id is 34011 plus its board index, so board 2
  // has 34013.
  EXPECT_EQ(items[0].id, 34011);
  EXPECT_EQ(items[2].id, 34013);
  EXPECT_TRUE(items[2].checked);
  EXPECT_FALSE(items[0].checked);
  EXPECT_EQ(menu.m_boardIndex, 2);
  EXPECT_EQ(menu.m_boardModel, 7303);
  EXPECT_TRUE(menu.IsHighResolution());
  // The mark sits at the board index itself. Other programs look there to find out which boards
  // are taken.
  EXPECT_EQ(menu.Shared().boardInUse[2], 1);
  EXPECT_EQ(ReadConFile(menu.Shared()), kConFile);
  EXPECT_TRUE(bench.toolkit.IsBarPositionEnabled(p.window, 1));
}

struct ListCase {
  const char* name;
  std::vector<std::string> boards;
  // Expected ids in menu order, each 34011 plus the board's index in the file.
  std::vector<int> itemIds;
};

class BoardListTest : public BoardMenuTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(BoardListTest, ItemsCarryTheBoardIndex) {
  Program& p = WithFile(GetParam().boards);
  p.Start();
  std::vector<int> ids;
  for (const MenuItemState& item : bench.toolkit.PopupItems(p.window, 1)) ids.push_back(item.id);
  EXPECT_EQ(ids, GetParam().itemIds);
  // The count is the number of listed boards, not the highest index plus one: with boards 0 and 2
  // listed the ids are 34011 and 34013 and the count is 2.
  EXPECT_EQ(p.menu->m_boardCount, static_cast<int>(GetParam().itemIds.size()));
}

// A missing section and an unknown name act differently. Without [Board1] the search stops, so
// board 2 is not listed. A [Board1] named Other9000 is merely skipped, and board 2 keeps its index
// and id 34013. Names match by exact case, so "pci7301mf" is skipped too and board 1 is the sole
// entry, with id 34012.
INSTANTIATE_TEST_SUITE_P(
    Files, BoardListTest,
    ::testing::Values(
        ListCase{"GapEndsTheList", {"Pci7301MF", "", "Pci7302MF"}, {34011}},
        ListCase{"OtherCaseIsNoFamilyName", {"pci7301mf", "Pci7302MF-V"}, {34012}},
        ListCase{"OtherBoardsBetween", {"Pci7301MF", "Other9000", "Pci7304HR"}, {34011, 34013}},
        ListCase{"NoFamilyBoard", {"Other9000"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The start reads the file once, however many boards it lists, and lists no
// more than the 256 board indices.
TEST_F(BoardMenuTest, StartReadsTheFileOnceAndListsAtMost256Boards) {
  // Three hundred sections exceed the limit by 44. The remembered index 255 is the last one that
  // can be listed, so selecting it shows that the limit does not cut off one board too many.
  Program& p = WithFile(std::vector<std::string>(300, "Pci7301MF"), 255);
  CBrdMenu& menu = p.Start();
  EXPECT_EQ(bench.files.Reads(), 1);
  EXPECT_EQ(menu.m_boardCount, 256);
  EXPECT_EQ(menu.m_boardIndex, 255);
  EXPECT_EQ(bench.toolkit.PopupItems(p.window, 1).back().text, "255 - Pci7301MF");
}

TEST_F(BoardMenuTest, FileWithoutFamilyBoardsGraysTheBoardMenu) {
  Program& p = WithFile({"Other9000"});
  CBrdMenu& menu = p.Start();
  // Having no board is expressed by three values together: index -1, name "None" and model 0.
  EXPECT_EQ(menu.m_boardIndex, -1);
  EXPECT_EQ(menu.m_boardName, "None");
  EXPECT_EQ(menu.m_boardModel, 0);
  EXPECT_FALSE(bench.toolkit.IsBarPositionEnabled(p.window, 1));
}

// One start with a given stored BoardID. storedId is the raw profile text, and rewritten says
// whether the start must save a corrected value.
struct StoredBoardCase {
  const char* name;
  std::vector<std::string> boards;
  std::string storedId;
  int selected;
  bool rewritten;
};

class StoredBoardTest : public BoardMenuTest,
                        public ::testing::WithParamInterface<StoredBoardCase> {};

TEST_P(StoredBoardTest, StartUpChoosesTheBoard) {
  const StoredBoardCase& c = GetParam();
  Program& p = WithFile(c.boards);
  // Replaces the "0" that WithFile stored; it has to happen before Start reads it.
  p.profile.Set("Vemko", "BoardID", c.storedId);
  CBrdMenu& menu = p.Start();
  EXPECT_EQ(menu.m_boardIndex, c.selected);
  std::vector<MemoryProfile::Write> expected;
  // The corrected value is fixed at "0", so a case with rewritten set must also expect board 0.
  if (c.rewritten) expected.push_back({"Vemko", "BoardID", "0"});
  EXPECT_EQ(p.profile.Writes(), expected);
}

// An index that names no listed family board is replaced by 0 and saved: with three boards the
// valid indices are 0 to 2, so 7 is reset. A negative value means that no board was remembered;
// the first free board is then taken and the setting stays as it was, even though the selected
// index is 0 in both situations.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoredBoardTest,
    ::testing::Values(
        StoredBoardCase{"Remembered", {"Pci7301MF", "Pci7301MF"}, "1", 1, false},
        StoredBoardCase{"BeyondTheListIsReset", {"Pci7301MF", "Pci7301MF", "Pci7301MF"}, "7", 0,
                        true},
        StoredBoardCase{"NoneMeansFirstFree", {"Pci7301MF", "Pci7301MF"}, "-1", 0, false},
        StoredBoardCase{"BelowMinusOneLikeNone", {"Pci7301MF"}, "-9", 0, false},
        StoredBoardCase{"NotAFamilyBoardIsReset", {"Pci7301MF", "Other9000"}, "1", 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting, showing the summary, opening the Board popup and stopping must all leave the profile
// untouched, although a board was selected on the way.
TEST_F(BoardMenuTest, StartingLookingAndExitingWritesNoSetting) {
  Program& p = WithFile({"Pci7301MF"});
  p.Start();
  bench.toolkit.ChooseMenuItem(p.window, ID_BRD_SUMMARY);
  bench.toolkit.OpenPopup(p.window, 1);
  p.Stop();
  EXPECT_TRUE(p.profile.Writes().empty());
}

struct DefaultFileCase {
  int model;
  bool variantV;
  const char* file;
};

class DefaultFileTest : public BoardMenuTest,
                        public ::testing::WithParamInterface<DefaultFileCase> {};

// When device 0 answers, its model and variant name the file in the diagnostics folder, and that
// file is preferred to the remembered one. The device must be added before Start, because the
// choice is made while the menus are built.
TEST_P(DefaultFileTest, DriverDeviceZeroChoosesTheFile) {
  const DefaultFileCase& c = GetParam();
  Program& p = WithFile({"Pci7301MF"});  // the remembered file, which must lose
  bench.AddDevice(0, c.model, c.variantV);
  const std::string expected = std::string(kDiagnostics) + "/" + c.file;
  bench.files.SetFile(expected, ConText({"Pci7302MF-V"}));
  CBrdMenu& menu = p.Start();
  EXPECT_EQ(menu.m_conFile, expected);
  EXPECT_EQ(DefaultConFileName(c.model, c.variantV), c.file);
}

INSTANTIATE_TEST_SUITE_P(Models, DefaultFileTest,
                         ::testing::Values(DefaultFileCase{7300, false, "pci7300.con"},
                                           DefaultFileCase{7301, false, "pci7301.con"},
                                           DefaultFileCase{7302, true, "pci7302-V.con"},
                                           DefaultFileCase{7303, false, "pci7303.con"},
                                           DefaultFileCase{7304, true, "pci7304-V.con"}));

// Device 0 is a 7302 with the V variant, but no pci7302-V.con exists in the bench. The remembered
// file does exist and is still not used as a fallback: the user gets one message, and both file
// and board stay unset.
TEST_F(BoardMenuTest, MissingDefaultFileIsReportedAndNothingIsChosen) {
  Program& p = WithFile({"Pci7301MF"});
  bench.AddDevice(0, 7302, true);
  CBrdMenu& menu = p.Start();
  const auto boxes = bench.toolkit.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "Cannot open previous Con file:\n" + std::string(kDiagnostics) + "/pci7302-V.con");
  EXPECT_EQ(boxes[0].icon, BoxIcon::Exclamation);
  EXPECT_TRUE(menu.m_conFile.empty());
  EXPECT_EQ(menu.m_boardIndex, -1);
  EXPECT_FALSE(bench.toolkit.IsBarPositionEnabled(p.window, 1));
}

// The emulated driver, except that closing a device fails.
class CloseFails final : public IDriverTransport {
 public:
  explicit CloseFails(IDriverTransport& inner) : inner_(inner) {}
  DeviceHandle Open(const std::string& name) override { return inner_.Open(name); }
  bool Close(DeviceHandle handle, std::uint32_t& systemError) override {
    // The inner close still runs, so the emulator releases its handle. Its result and error code
    // are then replaced, so that the caller sees a failure with code 0x1f, which appears in the
    // message as "1f".
    inner_.Close(handle, systemError);
    systemError = 0x1f;
    return false;
  }
  bool DeviceControl(DeviceHandle handle, std::uint32_t code, void* buffer, std::uint32_t length) override {
    return inner_.DeviceControl(handle, code, buffer, length);
  }

 private:
  IDriverTransport& inner_;
};

// A run whose standard output is its own gives the menu a console: the
// driver's line when a close fails goes there, not to standard output.
TEST_F(BoardMenuTest, AFailedCloseIsToldOnTheConsoleTheMenuWasGiven) {
  bench.AddDevice(0, 7302, true);
  CloseFails transport(bench.transport);
  // Built by hand because Program wires in the bench's own transport. The program object is not
  // started here; it just lends its profile and its window.
  BoardMenuServices services{bench.toolkit, first.profile,  *bench.sharedMemory, bench.files,
                             transport,     kDiagnostics, bench.recordName};
  std::vector<std::string> told;
  // The console has to be set before the menu is constructed from these services.
  services.console = [&told](const std::string& line) { told.push_back(line); };
  CBrdMenu menu(services);
  // Capturing starts before BuildMenu, where the device is opened and closed, so a line sent to
  // standard output by mistake would be caught.
  testing::internal::CaptureStdout();
  menu.BuildMenu(first.window, false);  // looks for the default file on board 0's device
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(told, ElementsAre("ERROR: CloseHandle returns 1f."));
}

// The path is 1 + 300 + 4 = 305 characters, more than the 259 that are read back from the shared
// record at most. The file does exist in the bench, so the message can come from the length alone,
// and neither the menu nor the record may keep a shortened path.
TEST_F(BoardMenuTest, OverlongRememberedPathCountsAsUnopenable) {
  const std::string longPath = "/" + std::string(300, 'x') + ".con";
  bench.files.SetFile(longPath, ConText({"Pci7301MF"}));
  first.profile.Set("Vemko", "ConFile", longPath);
  CBrdMenu& menu = first.Start();
  ASSERT_EQ(bench.toolkit.BoxCount(), 1u);
  EXPECT_THAT(bench.toolkit.Boxes()[0].text, HasSubstr("Cannot open previous Con file:\n"));
  EXPECT_TRUE(menu.m_conFile.empty());
  EXPECT_EQ(ReadConFile(menu.Shared()), "");
}

// With no device 0 and no remembered file there is nothing that failed to open, so no message
// appears and the Board menu is just grayed.
TEST_F(BoardMenuTest, NoFileAtAllShowsNothing) {
  CBrdMenu& menu = first.Start();
  EXPECT_EQ(bench.toolkit.BoxCount(), 0u);
  EXPECT_TRUE(menu.m_conFile.empty());
  EXPECT_FALSE(bench.toolkit.IsBarPositionEnabled(first.window, 1));
}

TEST_F(BoardMenuTest, FirstProgramFindsAFreshRecord) {
  CBrdMenu& menu = first.Start();
  EXPECT_EQ(menu.Shared().userCount, 1);
  EXPECT_EQ(ReadConFile(menu.Shared()), "");
  for (int flag : menu.Shared().boardInUse) ASSERT_EQ(flag, 0);
}

TEST_F(BoardMenuTest, SecondProgramTakesTheFileAndTheFirstFreeBoard) {
  // The first program starts with board 0 remembered and keeps it, which leaves board 1 as the
  // lowest free one.
  WithFile({"Pci7301MF", "Pci7301MF", "Pci7301MF"}).Start();
  Program second(bench);
  // A path that differs from the record's file and is absent from the bench. While another program
  // runs, the file in the record wins over the program's own setting.
  second.profile.Set("Vemko", "ConFile", "/elsewhere.con");
  CBrdMenu& menu = second.Start();
  EXPECT_EQ(menu.Shared().userCount, 2);
  EXPECT_EQ(menu.m_conFile, kConFile);
  EXPECT_EQ(menu.m_boardIndex, 1);
  EXPECT_EQ(menu.Shared().boardInUse[1], 1);

  // The Board popup grays what the other program holds, not our own board.
  bench.toolkit.OpenPopup(second.window, 1);
  const auto items = bench.toolkit.PopupItems(second.window, 1);
  EXPECT_FALSE(items[0].enabled);
  EXPECT_TRUE(items[1].enabled);
  EXPECT_TRUE(items[2].enabled);

  // Stopping must take back just what this program added: the count falls from 2 to 1 and the mark
  // on board 1 is cleared, while the first program's mark on board 0 stays.
  second.Stop();
  EXPECT_EQ(first.menu->Shared().userCount, 1);
  EXPECT_EQ(first.menu->Shared().boardInUse[1], 0);
  EXPECT_EQ(first.menu->Shared().boardInUse[0], 1);
}

// A peer holding the attach lock past the wait: the program says so and goes
// on alone with its own record, unseen by the programs already running.
TEST_F(BoardMenuTest, HeldAttachLockGivesAPrivateRecordAndSaysSo) {
  WithFile({"Pci7301MF", "Pci7301MF"}).Start();
  // Held after the first program has attached, so that just the second one meets the lock. The
  // cast relies on Bench creating a MemorySharedMemory by default.
  static_cast<MemorySharedMemory&>(*bench.sharedMemory).HoldAttachLock(bench.recordName, true);
  Program second(bench);
  second.profile.Set("Vemko", "ConFile", kConFile);
  CBrdMenu& menu = second.Start();

  ASSERT_EQ(bench.toolkit.BoxCount(), 1u);
  const auto box = bench.toolkit.Boxes()[0];
  EXPECT_THAT(box.text, HasSubstr("held the lock of the shared board record"));
  EXPECT_THAT(box.text, HasSubstr(bench.recordName));
  EXPECT_EQ(box.icon, BoxIcon::Exclamation);
  EXPECT_FALSE(menu.m_hMapping->IsShared());
  EXPECT_EQ(menu.Shared().userCount, 1);
  // A private record starts without a file name, so the file comes from this program's own
  // profile, which is why the setting was made above.
  EXPECT_EQ(menu.m_conFile, kConFile);
  EXPECT_EQ(menu.m_boardIndex, 0) << "its own record shows no board taken";
  EXPECT_EQ(first.menu->Shared().userCount, 1);
  EXPECT_EQ(first.menu->Shared().boardInUse[1], 0);
}

// The sole board belongs to the first program. The second keeps running with index -1 and no
// checked item instead of sharing the board.
TEST_F(BoardMenuTest, AllBoardsTakenSelectsNone) {
  WithFile({"Pci7301MF"}).Start();
  Program second(bench);
  CBrdMenu& menu = second.Start();
  EXPECT_EQ(menu.m_boardIndex, -1);
  for (const MenuItemState& item : bench.toolkit.PopupItems(second.window, 1))
    EXPECT_FALSE(item.checked);
}

// Item positions and board indices differ here: position 0 is board 1 and position 1 is board 2.
// Looking up marks by position would check entries 0 and 1, leave the first item enabled and gray
// the second, the reverse of what is expected below.
TEST_F(BoardMenuTest, PopupGraysTakenBoardsByIndexWithOtherBoardsBetween) {
  Program& p = WithFile({"Other9000", "Pci7301MF", "Pci7301MF"}, 2);
  CBrdMenu& menu = p.Start();
  menu.Shared().boardInUse[1] = 1;  // another program's board
  bench.toolkit.OpenPopup(p.window, 1);
  const auto items = bench.toolkit.PopupItems(p.window, 1);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_FALSE(items[0].enabled);  // board 1
  EXPECT_TRUE(items[1].enabled);   // board 2, our own
}

TEST_F(BoardMenuTest, FileOpenIsRefusedWhileOthersRun) {
  WithFile({"Pci7301MF", "Pci7301MF"}).Start();
  Program second(bench);
  second.Start();
  ASSERT_TRUE(bench.toolkit.ChooseMenuItem(second.window, ID_FILE_OPEN));
  ASSERT_EQ(bench.toolkit.BoxCount(), 1u);
  EXPECT_EQ(bench.toolkit.Boxes()[0].text,
            std::string("Other running program(s) are currently using VEMKO\nand have already "
                        "selected a CON file.\n\nTo change the CON file, you must shutdown those "
                        "programs.\n\nCurrent CON file =\n ") +
                kConFile);
  // The refusal comes before the file dialog, so none may have been requested.
  EXPECT_TRUE(bench.toolkit.FileDialogs().empty());
}

TEST_F(BoardMenuTest, FileOpenTakesTheNewFile) {
  Program& p = WithFile({"Pci7301MF"});
  CBrdMenu& menu = p.Start();
  bench.files.SetFile("/new.con", ConText({"Pci7302MF", "Pci7304HR-V"}));
  // The answer must be queued before the menu item is chosen, because choosing it opens the
  // dialog.
  bench.toolkit.ExpectFileDialog("/new.con");
  ASSERT_TRUE(bench.toolkit.ChooseMenuItem(p.window, ID_FILE_OPEN));
  const FileDialogRequest request = bench.toolkit.FileDialogs().at(0);
  EXPECT_EQ(request.title, "Select CON File");
  EXPECT_EQ(request.filter, "Con Files (*.con)|*.con|All Files (*.*)|*.*||");
  EXPECT_EQ(request.defaultExtension, ".con");
  EXPECT_EQ(request.initialName, kConFile);
  EXPECT_TRUE(request.fileMustExist);
  bench.toolkit.PumpMessages();
  EXPECT_EQ(menu.m_conFile, "/new.con");
  EXPECT_EQ(ReadConFile(menu.Shared()), "/new.con");
  EXPECT_EQ(menu.m_boardIndex, 0);
  EXPECT_EQ(menu.m_boardModel, 7302);
  // Opening a file also selects a board, yet the owner gets one notice, for the file. The board
  // change is not reported separately.
  EXPECT_THAT(p.owner.changes, ElementsAre(kConFileOpened));
  // The order of the writes is part of the check: first the file, then the board index.
  EXPECT_THAT(p.profile.Writes(), ElementsAre(MemoryProfile::Write{"Vemko", "ConFile", "/new.con"},
                                              MemoryProfile::Write{"Vemko", "BoardID", "0"}));
}

TEST_F(BoardMenuTest, CancelledFileOpenChangesNothing) {
  Program& p = WithFile({"Pci7301MF"});
  CBrdMenu& menu = p.Start();
  // An empty answer stands for a cancelled dialog.
  bench.toolkit.ExpectFileDialog(std::nullopt);
  bench.toolkit.ChooseMenuItem(p.window, ID_FILE_OPEN);
  bench.toolkit.PumpMessages();
  EXPECT_EQ(menu.m_conFile, kConFile);
  EXPECT_TRUE(p.owner.changes.empty());
  EXPECT_TRUE(p.profile.Writes().empty());
}

TEST_F(BoardMenuTest, BoardChoiceIsSavedAndReported) {
  Program& p = WithFile({"Pci7301MF", "Pci7302MF"});
  CBrdMenu& menu = p.Start();
  ASSERT_TRUE(bench.toolkit.ChooseMenuItem(p.window, ID_BRD_BOARD_FIRST + 1));
  bench.toolkit.PumpMessages();
  EXPECT_EQ(menu.m_boardIndex, 1);
  EXPECT_EQ(menu.m_boardModel, 7302);
  // The mark moves with the choice: board 0 is released and board 1 taken, so other programs can
  // have board 0 at once.
  EXPECT_EQ(menu.Shared().boardInUse[0], 0);
  EXPECT_EQ(menu.Shared().boardInUse[1], 1);
  EXPECT_THAT(p.owner.changes, ElementsAre(kBoardChosen));
  // Choosing a board saves the file path along with the index, even if the path did not change,
  // because an index has meaning just within its file.
  EXPECT_THAT(p.profile.Writes(), ElementsAre(MemoryProfile::Write{"Vemko", "ConFile", kConFile},
                                              MemoryProfile::Write{"Vemko", "BoardID", "1"}));
}

TEST_F(BoardMenuTest, ReloadOnlyNotifiesAndExitActsLikeTheExitButton) {
  Program& p = WithFile({"Pci7301MF"});
  CBrdMenu& menu = p.Start();
  ASSERT_TRUE(bench.toolkit.ChooseMenuItem(p.window, ID_BRD_RELOAD));
  bench.toolkit.PumpMessages();
  EXPECT_THAT(p.owner.changes, ElementsAre(kReloadChosen));
  EXPECT_EQ(menu.m_boardIndex, 0);
  ASSERT_TRUE(bench.toolkit.ChooseMenuItem(p.window, ID_BRD_EXIT));
  // The owner records a command before passing it to the menu. Exit therefore appears first,
  // followed by the IDOK that the menu sends back to the window in response; Reload leads to no
  // further command.
  EXPECT_THAT(p.owner.commands, ElementsAre(ID_BRD_RELOAD, ID_BRD_EXIT, IDOK));
}

TEST_F(BoardMenuTest, PanelMenusFollowTheBoard) {
  Program& p = WithFile({"Pci7300MF", "Pci7302MF"});
  p.profile.Set("Vemko", "Panel1", "1");
  CBrdMenu& menu = p.Start(true);
  FakeToolkit& tk = bench.toolkit;
  EXPECT_THAT(tk.BarCaptions(p.window), ElementsAre("&File", "&Board", "Panel &1", "Panel &2"));
  // Panel 2 offers fewer panels than the name table has, and ids follow the panel number, not the
  // position: DAR7300-64 is panel 3 but stands at position 2, and the last entry is chosen below
  // with an offset of 4.
  EXPECT_THAT(ItemTexts(tk, p.window, 3), ElementsAre("None", "DID7300-16", "DAR7300-64",
                                                      "PCI7300-TC"));
  // A 7300 offers only the eight-channel panel, and nothing on connector 2.
  EXPECT_TRUE(tk.MenuItem(p.window, ID_BRD_PANEL1_FIRST + 1)->enabled);
  EXPECT_FALSE(tk.MenuItem(p.window, ID_BRD_PANEL1_FIRST + 2)->enabled);
  EXPECT_TRUE(tk.MenuItem(p.window, ID_BRD_PANEL1_FIRST + 1)->checked);
  EXPECT_FALSE(tk.IsBarPositionEnabled(p.window, 3));

  // Changing from the 7300 to the 7302 drops the remembered panel 1 back to 0.
  ASSERT_TRUE(tk.ChooseMenuItem(p.window, ID_BRD_BOARD_FIRST + 1));
  EXPECT_EQ(menu.m_panel1, 0);
  // What connector 1 holds decides whether connector 2 can be used: panel 3 opens the Panel 2
  // menu, and the later change to panel 2 grays it again and resets its choice from 4 to 0.
  ASSERT_TRUE(tk.ChooseMenuItem(p.window, ID_BRD_PANEL1_FIRST + 3));
  EXPECT_TRUE(tk.IsBarPositionEnabled(p.window, 3));
  ASSERT_TRUE(tk.ChooseMenuItem(p.window, ID_BRD_PANEL2_FIRST + 4));
  EXPECT_EQ(menu.m_panel2, 4);
  ASSERT_TRUE(tk.ChooseMenuItem(p.window, ID_BRD_PANEL1_FIRST + 2));
  EXPECT_FALSE(tk.IsBarPositionEnabled(p.window, 3));
  EXPECT_EQ(menu.m_panel2, 0);
  EXPECT_TRUE(tk.MenuItem(p.window, ID_BRD_PANEL2_FIRST)->checked);
  tk.PumpMessages();
  // Four choices give four notices. The resets that follow from a choice, such as panel 2
  // returning to 0, are not reported on their own.
  EXPECT_THAT(p.owner.changes, ElementsAre(kBoardChosen, kPanel1Chosen, kPanel2Chosen,
                                           kPanel1Chosen));
  EXPECT_EQ(p.profile.GetProfileInt("Vemko", "Panel1", -1), 2);
}

// One summary text for a given state. takeAllFirst lets another program take the boards before the
// one whose summary is shown; panels starts the programs with panel menus, which adds the two
// panel lines.
struct SummaryCase {
  const char* name;
  std::vector<std::string> boards;  // empty: no file
  bool takeAllFirst;
  bool panels;
  std::string text;
};

class SummaryTest : public BoardMenuTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryTest, ShowsTheSelection) {
  const SummaryCase& c = GetParam();
  if (!c.boards.empty()) WithFile(c.boards);
  Program* shown = &first;
  // Constructed in each case but started just when needed. Until Start it has no menu object and
  // so does not count as a user or hold a board.
  Program second(bench);
  first.Start(c.panels);
  if (c.takeAllFirst) {
    second.Start(c.panels);
    shown = &second;
  }
  bench.toolkit.ChooseMenuItem(shown->window, ID_BRD_SUMMARY);
  ASSERT_GE(bench.toolkit.BoxCount(), 1u);
  // Earlier boxes may come from starting up, so the last one is taken as the summary.
  const RecordedBox box = bench.toolkit.Boxes().back();
  EXPECT_EQ(box.text, c.text);
  EXPECT_EQ(box.icon, BoxIcon::Information);
}

// The text shrinks with what is known. Without a file, just the empty file line and the message
// remain. With a file but no free board, the ini file is still shown, but the cap file, board ID
// and board string, which belong to a selected board, are left out.
INSTANTIATE_TEST_SUITE_P(
    Texts, SummaryTest,
    ::testing::Values(
        SummaryCase{"NoFile", {}, false, false, "Con File = \n\nNo Zov73er Boards Found"},
        SummaryCase{"NoBoardFree", {"Pci7301MF"}, true, false,
                    "Con File = /etc/boards.con\nIni File = kelm.ini\nBoard = No Board Selected"},
        SummaryCase{"Board", {"Pci7301MF"}, false, false,
                    "Con File = /etc/boards.con\nCap File = caps0.cap\nIni File = kelm.ini\n"
                    "Board = Pci7301MF\nBoard ID = 0\nBoard String = \"slot 0\""},
        SummaryCase{"BoardWithPanels", {"Pci7301MF"}, false, true,
                    "Con File = /etc/boards.con\nCap File = caps0.cap\nIni File = kelm.ini\n"
                    "Board = Pci7301MF\nBoard ID = 0\nBoard String = \"slot 0\"\n"
                    "Panel 1 = None\nPanel 2 = None"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardMenuTest, UntrustedSharedRecordIsReadWithinBounds) {
  WithFile({"Pci7301MF", "Pci7301MF", "Pci7301MF"}).Start();
  SharedInfo& shared = first.menu->Shared();
  shared.boardInUse[1] = 7;  // neither 0 nor 1: taken all the same
  Program second(bench);
  // Board 0 is held by the first program and board 1 carries the odd mark, so the first free index
  // is 2. A test for exactly 1 would have picked board 1.
  EXPECT_EQ(second.Start().m_boardIndex, 2);

  std::memset(shared.conFile, 'A', sizeof shared.conFile);  // no NUL at all
  Program third(bench);
  // With no terminator in the field, reading must stop by itself after 259 characters and not run
  // on into the rest of the record.
  EXPECT_EQ(third.Start().m_conFile, std::string(259, 'A'));
  third.Stop();
  second.Stop();

  // A count below zero is treated like no users at all. The fourth program therefore starts afresh
  // and takes the file from its own profile, not the run of 'A' still in the record, although the
  // first program is still running.
  shared.userCount = -5;  // a peer broke the count: the next program counts as alone
  Program fourth(bench);
  fourth.profile.Set("Vemko", "ConFile", kConFile);
  EXPECT_EQ(fourth.Start().m_conFile, kConFile);
}

// Index 0 is the entry for no panel, and valid indices end at 4. An index on either side, such as
// 5 or -1, gives an empty name, so callers can tell it from "None".
TEST(PanelNamesTest, TablesAndOutOfRange) {
  EXPECT_EQ(PanelName(0), "None");
  EXPECT_EQ(PanelName(3), "DAR7300-64");
  EXPECT_EQ(TerminalBoardName(4), "PCI_TB7300_TC");
  EXPECT_EQ(PanelName(5), "");
  EXPECT_EQ(TerminalBoardName(-1), "");
}

// A name must match a family name in full and in exact case, otherwise the model is 0:
// "Pci7304HR-V" gives 7304, but "Pci7300MF-V" gives 0. A model number outside the family, such as
// 7305, gives an empty file name.
TEST(BoardModelsTest, FamilyNamesAndModels) {
  EXPECT_EQ(ModelFromBoardName("Pci7304HR-V"), 7304);
  EXPECT_EQ(ModelFromBoardName("Pci7300MF-V"), 0);
  EXPECT_EQ(ModelFromBoardName("pci7301mf"), 0);
  EXPECT_EQ(DefaultConFileName(7305, false), "");
  EXPECT_EQ(DefaultConFileName(7300, true), "pci7300.con");  // no "-V" 7300
}

}  // namespace
}  // namespace kelm::test
