/*
 * Drives the calibration menu against an emulated board, a scripted toolkit and an in-memory
 * profile, and checks which requests reach the board, what the files hold and what the operator is
 * told. A test calls Open first; it sets up the board, builds the menu and then clears the log, so
 * later expectations see the test's own traffic. Answers to file dialogs are queued before the
 * menu method that shows the dialog. Round trips seed the EEPROM with Pattern words, back up, seed
 * again with another value and restore, so the top bits of a word tell which seed it came from.
 * Trimin and Trimout share the fixture and differ in the CalProgram passed to Open.
 */
#include "common/device/CCalMenu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/board/BoardModels.h"
#include "common/device/CalFile.h"
#include "common/device/CalibrationImage.h"
#include "common/device/DriverRequests.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/common/board/BoardMenuFixture.h"
#include "tests/common/device/DiskFull.h"
#include "tests/emulator/TempFolder.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/trimin/RequestLog.h"

namespace kelm {
namespace {

using test::FakeToolkit;
using test::MenuItemState;
using test::RecordedBox;
using test::Summary;
using testing::ElementsAre;
using testing::IsEmpty;

// Labels and patterns alternate between single bars, and a double bar ends the list.
constexpr const char* kCalFilter = "Cal Files (*.cal)|*.cal|All Files (*.*)|*.*||";

// 18 December 2026, 22:05:09 local time, as backups are stamped.
std::time_t Stamp() {
  // The tm fields count years from 1900 and months from 0, so 11 is December.
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 18;
  local.tm_hour = 22;
  local.tm_min = 5;
  local.tm_sec = 9;
  // A negative flag leaves mktime to decide whether daylight saving applies, so the stamp formats
  // back to 22:05:09 local time in whatever zone the test runs.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// The wizard side of the menu: the board it opened and its backupDone, which
// starts at a value no backup ever leaves.
struct Wizard final : CalibrationTarget {
  DeviceHandle DriverHandle() const override { return handle; }
  const BoardInfo& BoardInformation() const override { return info; }
  void SetBackupDone(int done) override { backupDone = done; }
  int BackupDacNumber() const override { return backupDac; }
  int RestoreDacNumber() const override { return restoreDac; }
  void OpenOutputTest() override { ++outputTests; }
  DeviceHandle handle = INVALID_HANDLE_VALUE;
  BoardInfo info{};
  // The tests tell three outcomes apart: -1 stays when the backup ends before reading the board
  // (dialog cancelled, folder refused, file not created), 0 marks one that began and failed, and 1
  // marks a finished one.
  int backupDone = -1;
  // A Trimout test sets these before calling Backup or Restore; they are separate so that a file
  // taken from one DAC can be restored to the other.
  int backupDac = 0, restoreDac = 0;
  int outputTests = 0;
};

// What Open needs to set up a board. The model and variantV also choose the default file name, and
// conName is the board name written into that file, so the fields have to describe the same board.
struct Board {
  int model;
  std::uint8_t boardLevel;
  bool variantV;
  const char* conName;
};

// Distinct words in both halves; offsets of both signs, as the board keeps them.
emu::CalibrationWords Pattern(std::uint32_t seed) {
  emu::CalibrationWords words{};
  // Word i carries the seed in its top four bits, i in the rest of its high half and 0x1200 + 3 *
  // i in its low half. With seed 1, word 1 is 10011203; with seed 2 it is 20011203. The index
  // stays below 768, so it never runs into the seed bits.
  for (std::size_t i = 0; i < kTableWordCount; ++i)
    words[i] = (seed << 28) ^ static_cast<std::uint32_t>(i * 0x00010003u + 0x1200);
  const std::int32_t offsets[kGainOffsetCount] = {0, -5, 17, -300, 0, 3, -1, 32767};
  // The cast wraps negative sums to two's complement in 32 bits: -300 with seed 1 becomes -299,
  // stored as FFFFFED5.
  for (int j = 0; j < kGainOffsetCount; ++j)
    words[kTableWordCount + j] = static_cast<std::uint32_t>(offsets[j] + static_cast<int>(seed));
  return words;
}

// Fixture holding the menu and the things it talks to. A test that wants a backup folder sets
// services.backupFolder before Open, because Open builds the menu from services.
class CalMenuTest : public testing::Test {
 protected:
  // Board 0 answers, its default file lists it, the menu object is built on
  // an owner window and the wizard has the board open.
  void Open(const Board& board, CalProgram program = CalProgram::Trimin) {
    // The emulated board, its file and the BoardID setting are put in place before the menu is
    // built. The ASSERT macros return from the enclosing function, which is why this helper
    // returns void.
    emu::BoardDescription d;
    d.model = board.model;
    d.boardLevel = board.boardLevel;
    d.variantV = board.variantV;
    d.timeScale = 0;
    ASSERT_TRUE(emulator->CreateBoard(0, d));
    files.SetFile(std::string(test::kDiagnostics) + "/" +
                      DefaultConFileName(board.model, board.variantV),
                  std::string("[Board0]\nBoardName=") + board.conName + "\n");
    profile.Set("Vemko", "BoardID", "0");
    window = toolkit.CreateDialogWindow(test::OwnerTemplate(), owner, kNoWindow);
    menu = std::make_unique<CCalMenu>(services, wizard, program);
    owner.menu = menu.get();
    menu->BuildMenu(window);
    toolkit.PumpMessages();
    // Shows that the menu settled on the intended board; a mismatch between the file, the profile
    // and the emulated model stops the setup here.
    ASSERT_EQ(menu->m_boardModel, board.model);
    wizard.handle = OpenBoardDevice(transport, 0);
    ASSERT_EQ(GetBoardInfo(transport, wizard.handle, wizard.info), 1);
    // Trimin's calibration popup has to be enabled before its commands can be chosen, while
    // Trimout's is enabled from the start.
    if (program == CalProgram::Trimin) menu->EnableCalibrationMenu();
    // Recording starts and both logs are emptied last, so that the requests and profile writes
    // made while opening the board don't show up in a test's exact lists.
    emulator->RecordRequests(true);
    emulator->ClearLog();
    profile.ClearWrites();
  }

  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
  // getline drops the newline but would keep a carriage return, and a newline at the end of the
  // file adds no empty line. A missing file gives an empty list.
  std::vector<std::string> Lines(const std::string& name) const {
    std::ifstream in(Path(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Reads in binary mode so that line endings come back exactly as stored; a missing file gives an
  // empty string.
  std::string Contents(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Replaces any earlier content. The temporary stream closes at the end of the statement, so the
  // text is in the file when this returns.
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // The names in the folder: a failed backup leaves no temporary file.
  std::vector<std::string> Names() const { return folder.Names(); }

  // Queues the operator's choice first, since Backup shows its dialog while it runs. The result is
  // 1 for a written backup, 0 for one that failed midway and 2 for one that never started.
  int BackupTo(const std::string& name) {
    toolkit.ExpectFileDialog(Path(name));
    return menu->Backup();
  }
  void RestoreFrom(const std::string& name) {
    toolkit.ExpectFileDialog(Path(name));
    menu->Restore();
  }
  // Texts of the boxes since the fixture was made, oldest first; tests that loop remember the
  // count beforehand and look past it.
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const RecordedBox& box : toolkit.Boxes()) texts.push_back(box.text);
    return texts;
  }
  // Block requests read as a name and a byte count, such as "ReadAdcTable 1024" for 256 words.
  // Runs of single-word accesses read as a start address in hex and a word count, such as "write
  // 1400x256".
  std::vector<std::string> Requests() { return Summary(emulator->Log()); }

  // Members are built in this order and destroyed in reverse. The transport dereferences emulator
  // and services is built from the members above it, so they must stay below those; menu comes
  // after services, wizard and owner so that it goes away before them.
  FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  BoardMenuServices services{toolkit, profile, sharedMemory, files, transport, test::kDiagnostics,
                             kSharedInfoName, nullptr, nullptr, Stamp};
  test::OwnerWindow owner;
  WindowId window = kNoWindow;
  Wizard wizard;
  std::unique_ptr<CCalMenu> menu;
  emu::test::TempFolder folder;
};

// The 16-bit board has a table of 768 words and the two 12-bit boards have 256; at level 17 these
// three also keep the eight gain offsets.
constexpr Board k16Bit{7303, 17, false, "Pci7303HR"};
constexpr Board k12Bit{7301, 17, false, "Pci7301MF"};
constexpr Board k12BitV{7302, 17, true, "Pci7302MF-V"};

// ------------------------------------------------------------ the menu

TEST_F(CalMenuTest, CalibrationPopupHoldsBackupRestoreAndResultsAndIsGrayedUntilEnabled) {
  Open(k12Bit);
  const std::vector<MenuItemState> items = toolkit.PopupItems(window, menu->m_calMenuPos);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id, ID_BACKUP_CAL);
  EXPECT_EQ(items[0].text, "&Backup...");
  EXPECT_EQ(items[1].id, ID_RESTORE_CAL);
  EXPECT_EQ(items[1].text, "&Restore...");
  EXPECT_TRUE(items[2].separator);
  EXPECT_EQ(items[3].id, ID_CAL_RESULTS);
  EXPECT_FALSE(items[3].checked);
  // The calibration popup is the last one on Trimin's bar, so the count is one more than its
  // position.
  EXPECT_EQ(menu->m_menuCount, menu->m_calMenuPos + 1);
  EXPECT_TRUE(toolkit.IsBarPositionEnabled(window, menu->m_calMenuPos));
  menu->DisableCalibrationMenu();
  EXPECT_FALSE(toolkit.IsBarPositionEnabled(window, menu->m_calMenuPos));
}

TEST_F(CalMenuTest, MenuCommandsRunBackupAndRestoreAndBoardCommandsStillWork) {
  Open(k12Bit);
  ASSERT_TRUE(emulator->SetEeprom(0, Pattern(1)));
  toolkit.ExpectFileDialog(Path("menu.cal"));
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BACKUP_CAL));
  // 256 table words and 8 gain offsets, one per line.
  EXPECT_EQ(Lines("menu.cal").size(), 264u);
  EXPECT_EQ(wizard.backupDone, 1);

  toolkit.ExpectFileDialog(Path("menu.cal"));
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_RESTORE_CAL));
  // 256 words of four bytes make the 1024.
  EXPECT_THAT(Requests(), testing::Contains("WriteAdcTable 1024"));

  // The board menu's own commands go on reaching it.
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_RELOAD));
  toolkit.PumpMessages();
  EXPECT_THAT(owner.changes, ElementsAre(kReloadChosen));
}

TEST_F(CalMenuTest, DialogsAskForACalFileFromTheRememberedPath) {
  Open(k12Bit);
  // An empty answer stands for the operator cancelling the dialog, which is enough to inspect what
  // the dialog was asked to show.
  toolkit.ExpectFileDialog(std::nullopt);
  EXPECT_EQ(menu->Backup(), 2);
  profile.Set("Files", "CalArraySave", "/bench/last.cal");
  toolkit.ExpectFileDialog(std::nullopt);
  menu->Restore();

  const std::vector<FileDialogRequest> dialogs = toolkit.FileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  const FileDialogRequest& save = dialogs[0];
  EXPECT_FALSE(save.open);
  EXPECT_EQ(save.title, "Select Cal File");
  EXPECT_EQ(save.filter, kCalFilter);
  EXPECT_EQ(save.defaultExtension, ".cal");
  // With nothing remembered and no backup folder, the suggested name is made from the board
  // number, what the file holds and the stamp.
  EXPECT_EQ(save.initialName, "board0-inputs-20261218-220509.cal");
  EXPECT_EQ(save.maxPathLength, 259);
  EXPECT_TRUE(save.overwritePrompt);
  EXPECT_FALSE(save.fileMustExist);
  EXPECT_FALSE(save.showReadOnly);
  const FileDialogRequest& open = dialogs[1];
  EXPECT_TRUE(open.open);
  EXPECT_EQ(open.title, "Select Cal File");
  EXPECT_EQ(open.filter, kCalFilter);
  EXPECT_EQ(open.defaultExtension, ".cal");
  EXPECT_EQ(open.initialName, "/bench/last.cal");
  // The two dialogs guard opposite things: opening needs a file that exists, saving asks before
  // replacing one.
  EXPECT_TRUE(open.fileMustExist);
  EXPECT_FALSE(open.overwritePrompt);
  EXPECT_FALSE(open.showReadOnly);
}

// One expected file name: the program and DAC that lead to it, and the key under "Files" where the
// path is remembered.
struct BackupNameCase {
  CalProgram program;
  int dac;
  const char* name;
  const char* setting;
};

class CalMenuBackupName : public CalMenuTest, public testing::WithParamInterface<BackupNameCase> {};

TEST_P(CalMenuBackupName, BackupsOpenInTheBackupFolderNamedForWhatTheyHold) {
  const BackupNameCase& c = GetParam();
  // Two levels that don't exist yet, so the backup has to create the parent as well.
  const std::string backups = Path("backups/cal");
  services.backupFolder = [&](std::string&) { return backups; };
  Open(c.program == CalProgram::Trimout ? k12BitV : k16Bit, c.program);
  wizard.backupDac = c.dac;
  toolkit.ExpectFileDialog(backups + "/" + c.name);
  EXPECT_EQ(menu->Backup(), 1);
  ASSERT_EQ(toolkit.FileDialogs().size(), 1u);
  EXPECT_EQ(toolkit.FileDialogs()[0].initialName, backups + "/" + c.name);
  // The folder was there, the operator's own, when the dialog opened.
  struct stat info{};
  ASSERT_EQ(::stat(backups.c_str(), &info), 0);
  // The mask keeps the permission bits alone; 0700 gives access to the owner and to nobody else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A single write of the full path, under a key that depends on the program, so the two programs
  // don't overwrite each other's last file.
  EXPECT_THAT(profile.Writes(), ElementsAre(MemoryProfile::Write{"Files", c.setting, backups + "/" + c.name}));
  EXPECT_EQ(wizard.backupDone, 1);
}

// Output names carry the DAC number, so backups of both DACs taken within the same second still
// get different names; an input backup has no DAC to name.
INSTANTIATE_TEST_SUITE_P(
    Programs, CalMenuBackupName,
    testing::Values(BackupNameCase{CalProgram::Trimin, 0, "board0-inputs-20261218-220509.cal", "CalArraySave"},
                    BackupNameCase{CalProgram::Trimout, 0, "board0-outputs-dac0-20261218-220509.cal",
                                   "TrimoutArraySave"},
                    BackupNameCase{CalProgram::Trimout, 1, "board0-outputs-dac1-20261218-220509.cal",
                                   "TrimoutArraySave"}));

TEST_F(CalMenuTest, RestoreOpensInTheBackupFolderUnlessTheRememberedFileNamesAFolder) {
  services.backupFolder = [&](std::string&) { return Path("backups"); };
  Open(k12Bit);
  toolkit.ExpectFileDialog(std::nullopt);
  menu->Restore();
  profile.Set("Files", "CalArraySave", "/bench/last.cal");
  toolkit.ExpectFileDialog(std::nullopt);
  menu->Restore();
  const std::vector<FileDialogRequest> dialogs = toolkit.FileDialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  // With nothing remembered, a fixed default name is joined to the backup folder; a remembered
  // path that has its own folder is offered unchanged.
  EXPECT_EQ(dialogs[0].initialName, Path("backups/73PciADCal.cal"));
  EXPECT_EQ(dialogs[1].initialName, "/bench/last.cal");
}

TEST_F(CalMenuTest, ABackupFolderSettingThatCannotBeUsedRefusesTheBackupWithItsReason) {
  // The callback reports a refusal by returning an empty folder and filling in error, and that
  // text reaches the operator word for word.
  services.backupFolder = [](std::string& error) {
    error = "bench.ini: [Backups] Folder 'backups' must be an absolute folder or start with ~/";
    return std::string();
  };
  Open(k12Bit);
  EXPECT_EQ(menu->Backup(), 2);
  // The refusal comes before the dialog, so the operator isn't asked for a file that would then be
  // turned down.
  EXPECT_TRUE(toolkit.FileDialogs().empty());
  ASSERT_EQ(toolkit.Boxes().size(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "bench.ini: [Backups] Folder 'backups' must be an absolute folder or start with ~/");
  EXPECT_EQ(toolkit.Boxes()[0].icon, BoxIcon::Exclamation);
  EXPECT_EQ(wizard.backupDone, -1);
  EXPECT_THAT(profile.Writes(), IsEmpty());
}

TEST_F(CalMenuTest, CancellingEitherDialogSendsNothingAndKeepsTheProfile) {
  Open(k16Bit);
  toolkit.ExpectFileDialog(std::nullopt);
  EXPECT_EQ(menu->Backup(), 2);
  toolkit.ExpectFileDialog(std::nullopt);
  menu->Restore();
  // Neither path touches the board before a file has been chosen.
  EXPECT_THAT(emulator->Log(), IsEmpty());
  EXPECT_THAT(profile.Writes(), IsEmpty());
  EXPECT_EQ(wizard.backupDone, -1);
  EXPECT_EQ(toolkit.BoxCount(), 0u);
}

// ------------------------------------------------------------ backup

TEST_F(CalMenuTest, BackupOfA16BitBoardIs776LinesOfEightUpperCaseDigitsWithTheOffsetsLast) {
  Open(k16Bit);
  const emu::CalibrationWords eeprom = Pattern(3);
  ASSERT_TRUE(emulator->SetEeprom(0, eeprom));
  EXPECT_EQ(BackupTo("board.cal"), 1);

  const std::vector<std::string> lines = Lines("board.cal");
  // 768 table words followed by 8 offsets.
  ASSERT_EQ(lines.size(), 776u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Eight digits and the terminating null.
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08X", static_cast<unsigned>(eeprom[i]));
    ASSERT_EQ(lines[i], expected) << "line " << i;
  }
  EXPECT_EQ(lines[769], "FFFFFFFE");  // -5 + 3: a negative offset, two's complement
  EXPECT_EQ(Contents("board.cal").find('\r'), std::string::npos);
  // 768 * 4 = 3072 bytes of table, then 8 * 4 = 32 bytes of offsets, the same order as in the
  // file.
  EXPECT_THAT(Requests(), ElementsAre("ReadAdcTable 3072", "ReadGainOffsets 32"));
  EXPECT_EQ(wizard.backupDone, 1);
  EXPECT_THAT(profile.Writes(),
              ElementsAre(MemoryProfile::Write{"Files", "CalArraySave", Path("board.cal")}));
}

TEST_F(CalMenuTest, FileThatCannotBeCreatedReturnsTwoAndSendsNothing) {
  Open(k16Bit);
  // The parent folder doesn't exist, so creating the file fails. That happens ahead of the first
  // request, which is why the log stays empty and the result is 2 rather than 0.
  EXPECT_EQ(BackupTo("missing/board.cal"), 2);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "Cannot Create File File");
  EXPECT_EQ(toolkit.Boxes()[0].icon, BoxIcon::None);
  EXPECT_THAT(emulator->Log(), IsEmpty());
  EXPECT_THAT(profile.Writes(), IsEmpty());
  EXPECT_EQ(wizard.backupDone, -1);
}

TEST_F(CalMenuTest, FailedBlockReadLeavesThePreviousBackupAndNoBackupDone) {
  Open(k16Bit);
  // Both blocks are tried because the second failure comes when the table has already been read;
  // the old file must survive that as well.
  for (const std::uint32_t code : {IOCTL_READ_ADC_TABLE, IOCTL_READ_GAIN_OFFSETS}) {
    SCOPED_TRACE(code);
    Put("board.cal", "00000001\n");
    // Starting from 1 shows that a failed backup takes back the mark of an earlier good one.
    wizard.backupDone = 1;
    const std::size_t before = toolkit.BoxCount();
    ASSERT_TRUE(emulator->FailRequest(0, code, emu::FaultMode::Once));
    EXPECT_EQ(BackupTo("board.cal"), 0);
    ASSERT_EQ(toolkit.BoxCount(), before + 1);
    EXPECT_EQ(toolkit.Boxes()[before].text, "ADC EEPROM Calibration Read Failed");
    EXPECT_EQ(toolkit.Boxes()[before].icon, BoxIcon::Exclamation);
    EXPECT_EQ(wizard.backupDone, 0);
    EXPECT_EQ(Contents("board.cal"), "00000001\n");
    EXPECT_THAT(Names(), ElementsAre("board.cal"));
  }
}

TEST_F(CalMenuTest, FullDiskIsNoBackupAndLeavesThePreviousOne) {
  Open(k16Bit);
  ASSERT_TRUE(emulator->SetEeprom(0, Pattern(1)));
  ASSERT_EQ(BackupTo("board.cal"), 1);
  const std::string previous = Contents("board.cal");
  ASSERT_TRUE(emulator->SetEeprom(0, Pattern(2)));
  {
    // Half of a complete file: 776 lines of 9 bytes are 6984, so the limit is 3492. The inner
    // scope ends the condition before the results are checked.
    test::DiskFull full(previous.size() / 2);
    EXPECT_EQ(BackupTo("board.cal"), 0);
  }
  EXPECT_EQ(BoxTexts().back(), "Error Writing File");
  EXPECT_EQ(toolkit.Boxes().back().icon, BoxIcon::None);
  EXPECT_EQ(wizard.backupDone, 0);
  // The old file is compared whole, so neither a shortened file nor a mix of old and new words
  // would pass.
  EXPECT_EQ(Contents("board.cal"), previous);
  EXPECT_THAT(Names(), ElementsAre("board.cal"));
}

// ------------------------------------------------------------ round trip

struct LayoutCase {
  Board board;
  std::size_t lines;
  int tableWords;
  bool offsets;
  std::vector<std::string> backupRequests;
  std::vector<std::string> restoreRequests;
};

// GoogleTest finds this overload by argument type and prints it for a failing case in place of a
// raw byte dump.
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.board.conName << " level " << int{c.board.boardLevel};
}

class CalLayoutTest : public CalMenuTest, public testing::WithParamInterface<LayoutCase> {};

// Backs the board up, changes both halves of its EEPROM as a later
// calibration of either program would, and restores the file.
TEST_P(CalLayoutTest, BackupHasTheBoardsBlocksAndRestoringPutsThemBack) {
  const LayoutCase& c = GetParam();
  Open(c.board);
  const emu::CalibrationWords saved = Pattern(1);
  ASSERT_TRUE(emulator->SetEeprom(0, saved));
  ASSERT_EQ(BackupTo("board.cal"), 1);
  const std::vector<std::string> lines = Lines("board.cal");
  ASSERT_EQ(lines.size(), c.lines);
  // The last table line and the last line of the file pin down where each block ends.
  // ParseCalWord's result equals the word only if the line could be parsed.
  EXPECT_EQ(ParseCalWord(lines[c.tableWords - 1]), saved[c.tableWords - 1]);
  if (c.offsets) {
    EXPECT_EQ(ParseCalWord(lines.back()), saved.back());
  }
  EXPECT_EQ(Requests(), c.backupRequests);

  const emu::CalibrationWords later = Pattern(2);
  emu::CalibrationWords ram;
  // No pattern word has this value, so a RAM word the restore left alone can be recognised below.
  ram.fill(0xFFFFFFFFu);
  ASSERT_TRUE(emulator->SetEeprom(0, later));
  ASSERT_TRUE(emulator->SetRam(0, ram));
  // Drops the backup's requests so that the next list holds the restore alone.
  emulator->ClearLog();
  RestoreFrom("board.cal");
  EXPECT_EQ(toolkit.BoxCount(), 0u);
  EXPECT_EQ(Requests(), c.restoreRequests);

  const emu::CalibrationWords eeprom = emulator->Eeprom(0);
  ram = emulator->Ram(0);
  for (int i = 0; i < kTableWordCount; ++i) {
    SCOPED_TRACE(i);
    // Words past this board's table, 256 to 767 on a 12-bit board, must be untouched in both
    // memories.
    if (i >= c.tableWords) {
      ASSERT_EQ(eeprom[i], later[i]);
      ASSERT_EQ(ram[i], 0xFFFFFFFFu);
      continue;
    }
    // The table block carries the ADC halves back to EEPROM. On a "-V"
    // board the DAC halves of words 0-511 are the output calibration's and
    // go to on-board RAM as the board has them now; elsewhere as the file.
    ASSERT_EQ(eeprom[i], (later[i] & 0xFFFF0000u) | (saved[i] & 0xFFFFu));
    // On a "-V" 16-bit board, word 0 takes its high half from the board (2000) while word 600
    // takes it from the file (1258). Either way the low half is the file's, and RAM holds the pair
    // in its working form.
    const std::uint32_t high = c.board.variantV && i < 512 ? later[i] : saved[i];
    ASSERT_EQ(ram[i], WorkingForm((high & 0xFFFF0000u) | (saved[i] & 0xFFFFu)));
  }
  // Offsets go to RAM exactly as stored, without the working form. On a board that has none,
  // neither memory changes here.
  for (int j = kTableWordCount; j < static_cast<int>(kCalibrationWords); ++j) {
    EXPECT_EQ(eeprom[j], c.offsets ? saved[j] : later[j]) << j;
    EXPECT_EQ(ram[j], c.offsets ? saved[j] : 0xFFFFFFFFu) << j;
  }
}

// Word addresses start at 1000 hex and step by 4, so the offsets sit at 1000 + 768 * 4 = 1C00.
// After a table of 768 words they continue the same run, giving 1000x776; after 256 words there is
// a gap and two runs appear. The "-V" boards first read both DAC tables, whose present halves go
// into RAM.
INSTANTIATE_TEST_SUITE_P(
    Boards, CalLayoutTest,
    testing::Values(
        LayoutCase{{7303, 17, false, "Pci7303HR"}, 776, 768, true,
                   {"ReadAdcTable 3072", "ReadGainOffsets 32"},
                   {"WriteAdcTable 3072", "WriteGainOffsets 32", "write 1000x776"}},
        LayoutCase{{7304, 16, true, "Pci7304HR-V"}, 776, 768, true,
                   {"ReadAdcTable 3072", "ReadGainOffsets 32"},
                   {"ReadDac0Table 1024", "ReadDac1Table 1024", "WriteAdcTable 3072",
                    "WriteGainOffsets 32", "write 1000x776"}},
        LayoutCase{{7302, 17, true, "Pci7302MF-V"}, 264, 256, true,
                   {"ReadAdcTable 1024", "ReadGainOffsets 32"},
                   {"ReadDac0Table 1024", "ReadDac1Table 1024", "WriteAdcTable 1024",
                    "WriteGainOffsets 32", "write 1000x256", "write 1C00x8"}},
        LayoutCase{{7301, 16, false, "Pci7301MF"}, 256, 256, false,
                   {"ReadAdcTable 1024"},
                   {"WriteAdcTable 1024", "write 1000x256"}}),
    [](const testing::TestParamInfo<LayoutCase>& info) {
      const Board& b = info.param.board;
      // Test names may hold letters and digits but no hyphen, so the name is built from the model
      // and level instead of conName.
      return std::to_string(b.model) + (b.variantV ? "V" : "") + "Level" +
             std::to_string(b.boardLevel);
    });

// ------------------------------------------------------------ restore

// The words a file spelt another way must restore exactly as the backup.
TEST_F(CalMenuTest, LowerCaseAndSeveralWordsPerLineRestoreTheSame) {
  Open({7303, 17, true, "Pci7303HR-V"});
  const emu::CalibrationWords saved = Pattern(1), later = Pattern(2);
  ASSERT_TRUE(emulator->SetEeprom(0, saved));
  ASSERT_EQ(BackupTo("board.cal"), 1);
  const std::vector<std::string> lines = Lines("board.cal");

  // Resets both memories before each restore, so that a file which restored nothing couldn't pass
  // on the previous result. EXPECT is used because ASSERT can't be used in a function that returns
  // a value.
  auto restored = [&](const std::string& name) {
    EXPECT_TRUE(emulator->SetEeprom(0, later));
    EXPECT_TRUE(emulator->SetRam(0, later));
    RestoreFrom(name);
    return std::make_pair(emulator->Eeprom(0), emulator->Ram(0));
  };
  const auto expected = restored("board.cal");

  std::string lower, grouped;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (char ch : lines[i])
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    lower += "\r\n";
    // Five words to a line, parted by a space and a tab. As 776 = 155 * 5 + 1, the last word
    // stands alone on its line.
    grouped += lines[i] + (i % 5 == 4 ? "\r\n" : " \t");
  }
  Put("lower.cal", lower);
  // The text after the last word isn't hexadecimal, so the file restores only because reading
  // stops once the board's 776 words are in.
  Put("grouped.cal", grouped + "\nnotes after the words\n");
  EXPECT_EQ(restored("lower.cal"), expected);
  EXPECT_EQ(restored("grouped.cal"), expected);
  EXPECT_EQ(toolkit.BoxCount(), 0u);
}

TEST_F(CalMenuTest, FileOneWordShortOrWithAJunkTokenSendsNothing) {
  Open(k16Bit);
  ASSERT_TRUE(emulator->SetEeprom(0, Pattern(1)));
  ASSERT_EQ(BackupTo("board.cal"), 1);
  const std::vector<std::string> lines = Lines("board.cal");
  // Joins the first count lines, putting junk in place of line junkAt; an index at or past count
  // replaces nothing.
  auto joined = [&](std::size_t count, std::size_t junkAt, const std::string& junk) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i == junkAt ? junk : lines[i]) + "\n";
    return text;
  };
  // In turn: one word short, a digit that isn't hexadecimal in the last word, nine digits, and a
  // sign. The bad last word shows that the whole file is checked before the first request goes
  // out.
  const std::string files[] = {
      joined(775, 776, ""),
      joined(776, 775, "FFFFFFFG"),
      joined(776, 300, "123456789"),
      joined(776, 0, "-5"),
  };
  for (const std::string& text : files) {
    Put("bad.cal", text);
    emulator->ClearLog();
    const std::size_t before = toolkit.BoxCount();
    RestoreFrom("bad.cal");
    EXPECT_THAT(emulator->Log(), IsEmpty());
    ASSERT_EQ(toolkit.BoxCount(), before + 1);
    EXPECT_EQ(toolkit.Boxes()[before].text, "ErrorReading File");
  }
}

TEST_F(CalMenuTest, FileThatCannotBeOpenedSendsNothingAndKeepsTheProfile) {
  Open(k16Bit);
  RestoreFrom("missing.cal");
  EXPECT_THAT(BoxTexts(), ElementsAre("Cannot Open File"));
  EXPECT_EQ(toolkit.Boxes()[0].icon, BoxIcon::None);
  EXPECT_THAT(emulator->Log(), IsEmpty());
  EXPECT_THAT(profile.Writes(), IsEmpty());
}

TEST_F(CalMenuTest, RestoreFromAFifoOrAFolderIsRefusedAtOnceSendingNothing) {
  Open(k16Bit);
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(Path("fifo.cal").c_str(), 0600), 0);
  std::filesystem::create_directory(Path("folder.cal"));
  for (const char* name : {"fifo.cal", "folder.cal"}) {
    RestoreFrom(name);
    EXPECT_EQ(BoxTexts().back(), "ErrorReading File") << name;
  }
  EXPECT_EQ(toolkit.BoxCount(), 2u);
  EXPECT_THAT(emulator->Log(), IsEmpty());
}

struct FailedRestoreCase {
  std::uint32_t code;
  const char* message;
  std::vector<std::string> requests;  // what reached the board, the failed one included
};

void PrintTo(const FailedRestoreCase& c, std::ostream* os) { *os << c.requests.back(); }

class FailedRestoreTest : public CalMenuTest,
                          public testing::WithParamInterface<FailedRestoreCase> {};

TEST_P(FailedRestoreTest, FailedBlockEndsTheRestoreKeepingEarlierWrites) {
  const FailedRestoreCase& c = GetParam();
  // A 16-bit "-V" board at this level goes through all four blocks of a restore: two DAC reads,
  // the table write and the offset write.
  Open({7303, 17, true, "Pci7303HR-V"});
  ASSERT_TRUE(emulator->SetEeprom(0, Pattern(1)));
  ASSERT_EQ(BackupTo("board.cal"), 1);
  emulator->ClearLog();
  ASSERT_TRUE(emulator->FailRequest(0, c.code, emu::FaultMode::Once));
  RestoreFrom("board.cal");
  // The list ends with the failed request: no later block is sent, and no RAM word is written,
  // since those follow the last block.
  EXPECT_EQ(Requests(), c.requests);
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, c.message);
  EXPECT_EQ(toolkit.Boxes()[0].icon, BoxIcon::Exclamation);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, FailedRestoreTest,
    testing::Values(
        FailedRestoreCase{IOCTL_READ_DAC0_TABLE, "ADC EEPROM Calibration Read Failed",
                          {"ReadDac0Table 1024"}},
        FailedRestoreCase{IOCTL_READ_DAC1_TABLE, "ADC EEPROM Calibration Read Failed",
                          {"ReadDac0Table 1024", "ReadDac1Table 1024"}},
        FailedRestoreCase{IOCTL_WRITE_ADC_TABLE, "ADC EEPROM Calibration Write Failed",
                          {"ReadDac0Table 1024", "ReadDac1Table 1024", "WriteAdcTable 3072"}},
        FailedRestoreCase{IOCTL_WRITE_GAIN_OFFSETS, "ADC EEPROM Calibration Write Failed",
                          {"ReadDac0Table 1024", "ReadDac1Table 1024", "WriteAdcTable 3072",
                           "WriteGainOffsets 32"}}),
    [](const testing::TestParamInfo<FailedRestoreCase>& info) {
      // Keeps the part before the space, so "WriteGainOffsets 32" names the case WriteGainOffsets.
      // Each case stops at a different request, which keeps the names unique.
      return info.param.requests.back().substr(0, info.param.requests.back().find(' '));
    });

// ------------------------------------------------------------ Trimout's menu

TEST_F(CalMenuTest, TrimoutsCalibrationPopupStaysEnabledAndItsTestPopupWaitsForTheWizard) {
  Open(k12BitV, CalProgram::Trimout);
  EXPECT_THAT(toolkit.BarCaptions(window), ElementsAre("&File", "&Board", "&Calibration", "&Test"));
  EXPECT_EQ(menu->m_calMenuPos, 2);
  EXPECT_EQ(menu->m_testMenuPos, 3);
  EXPECT_EQ(menu->m_menuCount, 4);
  const std::vector<MenuItemState> calibration = toolkit.PopupItems(window, 2);
  ASSERT_EQ(calibration.size(), 2u);
  EXPECT_EQ(calibration[0].id, ID_BACKUP_CAL);
  EXPECT_EQ(calibration[1].id, ID_RESTORE_CAL);
  const std::vector<MenuItemState> test = toolkit.PopupItems(window, 3);
  ASSERT_EQ(test.size(), 1u);
  EXPECT_EQ(test[0].id, ID_TEST_DAC);
  EXPECT_EQ(test[0].text, "&Dac...");

  EXPECT_TRUE(toolkit.IsBarPositionEnabled(window, 2));
  EXPECT_FALSE(toolkit.IsBarPositionEnabled(window, 3));
  // A command in a grayed popup can't be chosen, so the output test isn't reached until the wizard
  // enables the popup.
  EXPECT_FALSE(toolkit.ChooseMenuItem(window, ID_TEST_DAC));
  menu->EnableTestMenu();
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_TEST_DAC));
  // 34271 is the output test here, not the results toggle.
  EXPECT_EQ(wizard.outputTests, 1);
  EXPECT_EQ(menu->m_resultsShown, 0);
  EXPECT_FALSE(toolkit.MenuItem(window, ID_TEST_DAC)->checked);
  menu->DisableTestMenu();
  EXPECT_FALSE(toolkit.IsBarPositionEnabled(window, 3));
  EXPECT_TRUE(toolkit.IsBarPositionEnabled(window, 2));
}

TEST_F(CalMenuTest, TrimoutsDialogsAreTitledForTheDacAndRememberTheirOwnPath) {
  Open(k12BitV, CalProgram::Trimout);
  // Trimin's remembered path is set to show that Trimout never offers it.
  profile.Set("Files", "CalArraySave", "/bench/inputs.cal");
  toolkit.ExpectFileDialog(std::nullopt);
  EXPECT_EQ(menu->Backup(), 2);
  EXPECT_EQ(BackupTo("dac.cal"), 1);
  toolkit.ExpectFileDialog(std::nullopt);
  menu->Restore();
  const std::vector<FileDialogRequest> dialogs = toolkit.FileDialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].title, "Select Dac Cal File");
  EXPECT_EQ(dialogs[0].initialName, "board0-outputs-dac0-20261218-220509.cal");
  EXPECT_FALSE(dialogs[0].open);
  EXPECT_EQ(dialogs[2].title, "Select Cal File");
  // Index 1 was the backup that went through; its path is what the restore now suggests.
  EXPECT_EQ(dialogs[2].initialName, Path("dac.cal"));
  EXPECT_TRUE(dialogs[2].open);
  EXPECT_THAT(profile.Writes(),
              ElementsAre(MemoryProfile::Write{"Files", "TrimoutArraySave", Path("dac.cal")}));
}

// The DAC a file is taken from, the DAC it is restored to, and the exact requests for both steps.
struct DacFileCase {
  int backupDac, restoreDac;
  std::vector<std::string> backupRequests, restoreRequests;
};

void PrintTo(const DacFileCase& c, std::ostream* os) {
  *os << "DAC " << c.backupDac << " to DAC " << c.restoreDac;
}

class DacFileTest : public CalMenuTest, public testing::WithParamInterface<DacFileCase> {};

// The file holds one DAC's halves; restored, they go to the DAC chosen then,
// in EEPROM and in RAM, and every input half stays as the board has it.
TEST_P(DacFileTest, BackupIsOneDacsBlockAndRestoreWritesTheDacChosenThen) {
  const DacFileCase& c = GetParam();
  Open(k12BitV, CalProgram::Trimout);
  const emu::CalibrationWords saved = Pattern(1), later = Pattern(2);
  emu::CalibrationWords ram = Pattern(3);
  ASSERT_TRUE(emulator->SetEeprom(0, saved));
  wizard.backupDac = c.backupDac;
  ASSERT_EQ(BackupTo("dac.cal"), 1);
  EXPECT_EQ(wizard.backupDone, 1);
  EXPECT_EQ(Requests(), c.backupRequests);
  const std::vector<std::string> lines = Lines("dac.cal");
  ASSERT_EQ(lines.size(), 256u);
  // DAC 0 owns the high halves of words 0 to 255 and DAC 1 those of 256 to 511. The low halves in
  // the file are left out of the comparison.
  const int from = 256 * c.backupDac;
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(ParseCalWord(lines[i]).value() & 0xFFFF0000u, saved[from + i] & 0xFFFF0000u) << i;

  ASSERT_TRUE(emulator->SetEeprom(0, later));
  ASSERT_TRUE(emulator->SetRam(0, ram));
  emulator->ClearLog();
  wizard.restoreDac = c.restoreDac;
  RestoreFrom("dac.cal");
  EXPECT_EQ(toolkit.BoxCount(), 0u);
  EXPECT_EQ(Requests(), c.restoreRequests);
  const emu::CalibrationWords eeprom = emulator->Eeprom(0), ramAfter = emulator->Ram(0);
  const int to = 256 * c.restoreDac;
  for (int i = 0; i < static_cast<int>(kCalibrationWords); ++i) {
    SCOPED_TRACE(i);
    const bool restored = i >= to && i < to + 256;
    // For a file from DAC 1 restored to DAC 0, word 0 takes the high half of saved word 256, 1100,
    // and keeps its own low half 1200, giving 11001200 in EEPROM.
    const std::uint32_t high = restored ? saved[from + i - to] & 0xFFFF0000u : later[i] & 0xFFFF0000u;
    ASSERT_EQ(eeprom[i], i < kTableWordCount ? high | (later[i] & 0xFFFFu) : later[i]);
    ASSERT_EQ(ramAfter[i], restored ? (saved[from + i - to] & 0xFFFF0000u) | (ram[i] & 0xFFFFu) : ram[i]);
  }
}

// RAM words are read before they are written because each also holds an input half that has to be
// kept. DAC 1 starts at 1000 + 256 * 4 = 1400 hex.
INSTANTIATE_TEST_SUITE_P(
    Dacs, DacFileTest,
    testing::Values(DacFileCase{0, 0, {"ReadDac0Table 1024"},
                                {"WriteDac0Table 1024", "read 1000x256", "write 1000x256"}},
                    DacFileCase{1, 1, {"ReadDac1Table 1024"},
                                {"WriteDac1Table 1024", "read 1400x256", "write 1400x256"}},
                    DacFileCase{1, 0, {"ReadDac1Table 1024"},
                                {"WriteDac0Table 1024", "read 1000x256", "write 1000x256"}}),
    [](const testing::TestParamInfo<DacFileCase>& info) {
      return "Dac" + std::to_string(info.param.backupDac) + "ToDac" +
             std::to_string(info.param.restoreDac);
    });

TEST_F(CalMenuTest, TrimoutsFailuresAreToldAndNoBackupIsCounted) {
  Open(k12BitV, CalProgram::Trimout);
  ASSERT_TRUE(emulator->SetEeprom(0, Pattern(1)));
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_READ_DAC0_TABLE, emu::FaultMode::Once));
  EXPECT_EQ(BackupTo("dac.cal"), 0);
  EXPECT_EQ(toolkit.Boxes().back().text, "DAC EEPROM Calibration Read Failed");
  EXPECT_EQ(toolkit.Boxes().back().icon, BoxIcon::Exclamation);
  EXPECT_EQ(wizard.backupDone, 0);
  // The fault was for one request, so this backup goes through and supplies the file for the
  // restores below.
  ASSERT_EQ(BackupTo("dac.cal"), 1);

  struct Case {
    std::uint32_t code;
    emu::FaultMode mode;
    std::vector<std::string> boxes;
    bool ramWritten;
  };
  const std::vector<Case> cases = {
      // The block write fails: no word follows.
      {IOCTL_WRITE_DAC0_TABLE, emu::FaultMode::Once, {"DAC EEPROM Calibration Write Failed"}, false},
      // A word write that fails once is tried again and goes through.
      {IOCTL_WRITE_CAL_WORD, emu::FaultMode::Once, {}, true},
      // Words that never go through are told once; none is left to a made-up half.
      {IOCTL_WRITE_CAL_WORD, emu::FaultMode::Always, {"DAC EEPROM Calibration Write Failed"}, false},
      {IOCTL_READ_CAL_WORD, emu::FaultMode::Always, {"DAC EEPROM Calibration Write Failed"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    emu::CalibrationWords ram;
    // A zero high half and a marked low half, so the final check shows both whether the DAC half
    // arrived and whether the input half survived.
    ram.fill(0x0000ABCDu);
    ASSERT_TRUE(emulator->SetRam(0, ram));
    // A fault set to Always would otherwise last into the next case.
    ASSERT_TRUE(emulator->ClearFaults(0));
    ASSERT_TRUE(emulator->FailRequest(0, c.code, c.mode));
    const std::size_t before = toolkit.BoxCount();
    RestoreFrom("dac.cal");
    std::vector<std::string> boxes;
    for (std::size_t b = before; b < toolkit.BoxCount(); ++b) boxes.push_back(toolkit.Boxes()[b].text);
    EXPECT_EQ(boxes, c.boxes);
    // Word 5 serves as the sample. Its saved value is 1005120F, so a restore that goes through
    // leaves 1005ABCD, and one that fails leaves 0000ABCD.
    EXPECT_EQ(emulator->Ram(0)[5], c.ramWritten ? (Pattern(1)[5] & 0xFFFF0000u) | 0xABCDu : 0x0000ABCDu);
  }
}

}  // namespace
}  // namespace kelm
