/*
 * Adds the calibration commands to a board menu bar and carries a board's constants between the
 * driver and a backup file. A menu command reaches OnCmdMsg, which runs Backup, Restore or a
 * wizard call and leaves other ids to the base class. Both transfers load the remembered path, ask
 * for a file, remember the choice and then move words through the block object that Blocks picks
 * for the program. BuildMenu has to run before the enable, disable and check-mark methods, since
 * they address popups by the positions it stores.
 */
#include "common/device/CCalMenu.h"

#include <filesystem>
#include <vector>

#include "common/device/AdcBackupBlocks.h"
#include "common/device/BackupFileName.h"
#include "common/device/CalFile.h"
#include "common/device/DacBackupBlocks.h"
#include "common/toolkit/Format.h"
#include "platform/Paths.h"

namespace kelm {
namespace {

constexpr const char* kFilesSection = "Files";
constexpr const char* kCalFilter = "Cal Files (*.cal)|*.cal|All Files (*.*)|*.*||";
// The path buffer holds 260 characters with its terminator.
constexpr int kBackupPathLength = 259;

}  // namespace

// The wizard, profile and transport are held by pointer or reference, not owned, so they must
// outlive the menu. Both operands of the last conditional are constants with static storage, so
// setting_ refers to one of them and not to a temporary.
CCalMenu::CCalMenu(const BoardMenuServices& services, CalibrationTarget& dialog,
                   CalProgram program)
    : CBrdMenu(services),
      m_pDialog(&dialog),
      profile_(services.profile),
      transport_(services.transport),
      backupFolder_(services.backupFolder),
      wallTime_(services.wallTime),
      program_(program),
      setting_(program == CalProgram::Trimout ? kTrimoutCalFile : kTriminCalFile) {}

bool CCalMenu::OnCmdMsg(int id) {
  switch (id) {
    // From the menu the result of a backup concerns nobody.
    case ID_BACKUP_CAL: Backup(); return true;
    case ID_RESTORE_CAL: Restore(); return true;
    default: break;
  }
  // Both ids here are 34271, so the program and not the id decides which command is meant; a
  // switch could not hold two equal cases.
  if (id == ID_CAL_RESULTS && program_ == CalProgram::Trimin) {
    OnResults();
    return true;
  }
  if (id == ID_TEST_DAC && program_ == CalProgram::Trimout) {
    m_pDialog->OpenOutputTest();
    return true;
  }
  return CBrdMenu::OnCmdMsg(id);
}

void CCalMenu::BuildMenu(WindowId owner) {
  // The board menus go first because m_menuCount then gives the bar position of the next popup. If
  // they leave it at 3, Calibration gets position 3 and Trimout's Test gets 4.
  CBrdMenu::BuildMenu(owner, false);
  IToolkit& tk = Toolkit();
  const MenuId calibration = tk.CreatePopupMenu();
  tk.AppendMenuItem(calibration, ID_BACKUP_CAL, "&Backup...");
  tk.AppendMenuItem(calibration, ID_RESTORE_CAL, "&Restore...");
  if (program_ == CalProgram::Trimin) {
    tk.AppendMenuSeparator(calibration);
    tk.AppendMenuItem(calibration, ID_CAL_RESULTS, "Calibration &Results");
  }
  tk.AppendPopup(MenuBar(), calibration, "&Calibration");
  m_calMenuPos = m_menuCount++;
  if (program_ == CalProgram::Trimin) {
    // Grayed until a board opens.
    DisableCalibrationMenu();
    return;
  }
  // Trimout's Calibration popup stays enabled; its Test popup waits for
  // the wizard's settings page.
  const MenuId test = tk.CreatePopupMenu();
  tk.AppendMenuItem(test, ID_TEST_DAC, "&Dac...");
  tk.AppendPopup(MenuBar(), test, "&Test");
  m_testMenuPos = m_menuCount++;
  DisableTestMenu();
}

// The bar is redrawn after each change so that the new state shows at once.
void CCalMenu::GrayAndDraw(int position, bool gray) {
  GrayBarPosition(position, gray);
  Toolkit().DrawMenuBar(m_pOwner);
}

void CCalMenu::EnableCalibrationMenu() { GrayAndDraw(m_calMenuPos, false); }
void CCalMenu::DisableCalibrationMenu() { GrayAndDraw(m_calMenuPos, true); }
void CCalMenu::EnableTestMenu() { GrayAndDraw(m_testMenuPos, false); }
void CCalMenu::DisableTestMenu() { GrayAndDraw(m_testMenuPos, true); }

void CCalMenu::OnResults() {
  // The flag and check mark change before the wizard is called, so the menu already agrees with
  // the window's new state.
  m_resultsShown = m_resultsShown == 1 ? 0 : 1;
  CheckResultsItem();
  m_pDialog->ShowResultsDialog(m_resultsShown == 1);
}

// Only the menu side is updated: the window is already gone, so the wizard is not called again.
void CCalMenu::ResultsClosed() {
  m_resultsShown = 0;
  CheckResultsItem();
}

void CCalMenu::CheckResultsItem() {
  IToolkit& tk = Toolkit();
  tk.CheckMenuItem(tk.GetSubMenu(MenuBar(), m_calMenuPos), ID_CAL_RESULTS, m_resultsShown == 1);
}

void CCalMenu::LoadBackupPath() {
  m_backupPath = profile_.GetProfileString(kFilesSection, setting_.value, setting_.defaultPath);
}

void CCalMenu::SaveBackupPath() {
  profile_.WriteProfileString(kFilesSection, setting_.value, m_backupPath);
}

// The wall clock comes from the services when they supply one, otherwise from std::time. Without a
// folder provider the bare name is returned.
std::optional<std::string> CCalMenu::NewBackupName() {
  const std::string contents = program_ == CalProgram::Trimout
                                   ? Format("outputs-dac%d", m_pDialog->BackupDacNumber())
                                   : std::string("inputs");
  const std::string name =
      BackupFileName(m_boardIndex, contents, wallTime_ ? wallTime_() : std::time(nullptr));
  if (!backupFolder_) return name;
  std::string error;
  const std::string folder = backupFolder_(error);
  // An empty folder string is the provider's sign of failure, with the reason in error; returning
  // nothing makes Backup end with 2 before any dialog opens.
  if (folder.empty()) {
    Toolkit().MessageBox(m_pOwner, error, BoxButtons::Ok, BoxIcon::Exclamation);
    return std::nullopt;
  }
  // Backups hold what a board was calibrated to: the operator's alone. A
  // folder that cannot be made shows in the dialog, which then cannot save.
  MakeDirectories(folder, 0700);
  return folder + "/" + name;
}

std::string CCalMenu::RestoreName() {
  // A remembered path with a directory, such as /a/b.cal, is used as it stands; a bare
  // 73PciADCal.cal is looked for in the backup folder.
  if (!backupFolder_ || std::filesystem::path(m_backupPath).has_parent_path()) return m_backupPath;
  std::string error;
  const std::string folder = backupFolder_(error);
  // Unlike a backup, a restore shows no message when the folder is unusable and proposes the bare
  // name, since the operator can still browse to a file.
  return folder.empty() ? m_backupPath : folder + "/" + m_backupPath;
}

std::optional<std::string> CCalMenu::ChooseFile(bool save, const std::string& initialName) {
  FileDialogRequest request;
  request.open = !save;
  request.title = save ? setting_.backupTitle : setting_.restoreTitle;
  request.filter = kCalFilter;
  request.defaultExtension = ".cal";
  request.initialName = initialName;
  request.maxPathLength = kBackupPathLength;
  request.overwritePrompt = save;
  request.fileMustExist = !save;
  return Toolkit().FileDialog(request);
}

// The flag matters only for Trimout, where the DAC to back up and the DAC to restore may differ. A
// new object is made for each transfer, so it takes the handle and DAC number current at that
// moment.
std::unique_ptr<BackupBlocks> CCalMenu::Blocks(bool backup) {
  if (program_ == CalProgram::Trimout)
    return std::make_unique<DacBackupBlocks>(
        transport_, Toolkit(), m_pOwner, m_pDialog->DriverHandle(),
        backup ? m_pDialog->BackupDacNumber() : m_pDialog->RestoreDacNumber(),
        m_pDialog->Mark());
  return std::make_unique<AdcBackupBlocks>(transport_, Toolkit(), m_pOwner,
                                           m_pDialog->DriverHandle(),
                                           m_pDialog->BoardInformation(), IsHighResolution(),
                                           m_pDialog->Mark());
}

void CCalMenu::ShowBox(const char* text) {
  Toolkit().MessageBox(m_pOwner, text, BoxButtons::Ok, BoxIcon::None);
}

int CCalMenu::Backup() {
  LoadBackupPath();
  // The proposal is a fresh name, not the loaded path, so accepting it does not aim at the
  // previous backup. The loaded path stays in m_backupPath if the dialog is cancelled.
  const std::optional<std::string> proposed = NewBackupName();
  if (!proposed) return 2;
  const std::optional<std::string> chosen = ChooseFile(true, *proposed);
  if (!chosen) return 2;
  m_backupPath = *chosen;
  // The writer is prepared before the board is read, so a path that cannot be created costs no
  // driver request.
  CalFileWriter file(m_backupPath);
  if (!file.IsOpen()) {
    ShowBox("Cannot Create File File");
    return 2;
  }
  // The path is remembered as soon as the file can be prepared, even if the board read or the
  // write fails later.
  SaveBackupPath();

  const std::unique_ptr<BackupBlocks> blocks = Blocks(true);
  std::vector<std::uint32_t> words(blocks->WordCount(), 0);
  // Returning here without calling Write leaves an earlier file of that name unchanged.
  if (!blocks->ReadBoard(words)) {
    m_pDialog->SetBackupDone(0);
    return 0;
  }
  if (!file.Write(words)) {
    ShowBox("Error Writing File");
    // A file cut short is no backup: the save that asked for one must not
    // go on as if it had one.
    m_pDialog->SetBackupDone(0);
    return 0;
  }
  m_pDialog->SetBackupDone(1);
  return 1;
}

void CCalMenu::Restore() {
  LoadBackupPath();
  const std::optional<std::string> chosen = ChooseFile(false, RestoreName());
  if (!chosen) return;
  m_backupPath = *chosen;
  CalFileReader file(m_backupPath);
  // Only a path that cannot be opened stops here. A FIFO or device passes on, is remembered as the
  // path, and ends at the read error below.
  if (file.State() == CalFileReader::Opened::No) {
    ShowBox("Cannot Open File");
    return;
  }
  SaveBackupPath();

  const std::unique_ptr<BackupBlocks> blocks = Blocks(false);
  // Every word is read and checked before the first request goes out; a
  // FIFO or a device has no words to give.
  std::optional<std::vector<std::uint32_t>> words;
  if (file.IsOpen()) words = file.Read(blocks->WordCount());
  if (!words) {
    ShowBox("ErrorReading File");
    return;
  }
  // The wizard is told before the write, not after: WriteBoard returns no result, and even a write
  // that fails partway may have changed the board.
  m_pDialog->ConstantsRestoring();
  blocks->WriteBoard(*words);
}

}  // namespace kelm
