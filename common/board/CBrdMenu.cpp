/*
 * Runs the File, Board and Panel menus of a program's window and keeps its board choice in a
 * record shared with other running programs. BuildMenu creates the bar and loads the start-up
 * configuration file; ListBoards turns that file into menu items, and SelectBoard marks the chosen
 * board as in use. Later commands enter through OnCmdMsg, and the handlers that change a choice
 * save it to the profile and then post a message to the owner window. The shared record holds the
 * file path, an in-use flag per board and a count of users: the first program settles the file and
 * later ones adopt it.
 */
#include "common/board/CBrdMenu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/board/BoardModels.h"
#include "common/board/PanelNames.h"
#include "common/device/DriverRequests.h"
#include "common/toolkit/Format.h"

namespace kelm {
namespace {

constexpr const char* kSection = "Vemko";
// One less than the size of the record's path field, leaving room for the terminator.
constexpr std::size_t kMaxPath = kConFileSize - 1;
constexpr std::size_t kNameBuffer = 256;
constexpr std::size_t kPathBuffer = 260;

// userCount is changed by several processes; the update must be one atomic step.
std::atomic_ref<std::int32_t> UserCount(SharedInfo& info) {
  return std::atomic_ref<std::int32_t>(info.userCount);
}

// Guards each use of a board number as an index into the shared flags; -1, meaning no board, fails
// it.
bool ValidIndex(int index) { return index >= 0 && index < kMaxBoards; }

}  // namespace

// Joins the shared record. The first program clears it and counts itself as 1; the next raises the
// count to 2, which LoadPreviousConFile and OnFileOpen read as "another program is running".
CBrdMenu::CBrdMenu(const BoardMenuServices& services) : services_(services) {
  m_hMapping = services_.sharedMemory.Attach(
      services_.sharedRecordName, sizeof(SharedInfo), [](void* data, bool first) {
        auto& info = *static_cast<SharedInfo*>(data);
        if (first) {
          std::memset(&info, 0, sizeof info);
          info.userCount = 1;
        } else {
          UserCount(info).fetch_add(1);
        }
      });
  m_pShared = static_cast<SharedInfo*>(m_hMapping->Data());
}

CBrdMenu::~CBrdMenu() {
  // The flag this object set is the one it clears; a peer's flag is not ours.
  const int marked = m_markedIndex;
  // The flag and the count are given back together in the detach callback, while the record is
  // still attached.
  m_hMapping->Detach([marked](void* data) {
    auto& info = *static_cast<SharedInfo*>(data);
    if (ValidIndex(marked)) info.boardInUse[marked] = 0;
    UserCount(info).fetch_sub(1);
  });
  m_pShared = nullptr;
}

// Returns true when the command was one of this menu's, and false to leave it to the caller. Board
// and panel commands are ranges of ids whose offset from the first is the board number or panel
// type.
bool CBrdMenu::OnCmdMsg(int id) {
  switch (id) {
    case ID_FILE_OPEN: OnFileOpen(); return true;
    case ID_BRD_SUMMARY: OnSummary(); return true;
    case ID_BRD_RELOAD: OnReload(); return true;
    case ID_BRD_EXIT: OnExit(); return true;
    default: break;
  }
  if (id >= ID_BRD_BOARD_FIRST && id <= ID_BRD_BOARD_LAST) {
    OnBoardSelect(id);
    return true;
  }
  if (id >= ID_BRD_PANEL1_FIRST && id < ID_BRD_PANEL1_FIRST + kPanelTypeCount) {
    OnPanel1Select(id);
    return true;
  }
  if (id >= ID_BRD_PANEL2_FIRST && id < ID_BRD_PANEL2_FIRST + kPanelTypeCount) {
    OnPanel2Select(id);
    return true;
  }
  return false;
}

// The panel keys are written only by a program that has panel menus, so one without them leaves
// the stored panels alone.
void CBrdMenu::SaveSettings() {
  IProfile& profile = services_.profile;
  profile.WriteProfileString(kSection, "ConFile", m_conFile);
  profile.WriteProfileInt(kSection, "BoardID", m_boardIndex);
  if (m_hasPanels) {
    profile.WriteProfileInt(kSection, "Panel1", m_panel1);
    profile.WriteProfileInt(kSection, "Panel2", m_panel2);
  }
}

bool CBrdMenu::IsHighResolution() const { return m_boardModel == 7303 || m_boardModel == 7304; }

// ---------------------------------------------------------------- menus

void CBrdMenu::BuildMenu(WindowId owner, bool withPanels) {
  IToolkit& tk = Toolkit();
  m_pOwner = owner;
  m_hasPanels = withPanels;

  // The bar positions are fixed and used as plain numbers throughout: 0 File, 1 Board, 2 Panel 1,
  // 3 Panel 2.
  const MenuId bar = tk.CreateMenuBar();
  const MenuId file = tk.CreatePopupMenu();
  const MenuId board = tk.CreatePopupMenu();
  tk.AppendMenuItem(file, ID_FILE_OPEN, "&Open...");
  tk.AppendMenuItem(file, ID_BRD_RELOAD, "&Reload");
  tk.AppendMenuSeparator(file);
  tk.AppendMenuItem(file, ID_BRD_SUMMARY, "&Summary");
  tk.AppendMenuSeparator(file);
  tk.AppendMenuItem(file, ID_BRD_EXIT, "E&xit");
  tk.AppendPopup(bar, file, "&File");
  tk.AppendPopup(bar, board, "&Board");
  // Stays gray until ListBoards finds a board to offer.
  tk.EnableMenuItemAt(bar, 1, false);
  m_menuCount = 2;

  if (withPanels) {
    const MenuId panel1 = tk.CreatePopupMenu();
    for (int type = 0; type < kPanelTypeCount; ++type)
      tk.AppendMenuItem(panel1, ID_BRD_PANEL1_FIRST + type, PanelName(type));
    tk.AppendPopup(bar, panel1, "Panel &1");
    // Connector 2 cannot carry the eight-channel panel (type 1).
    const MenuId panel2 = tk.CreatePopupMenu();
    // With type 1 left out, an item's position no longer equals its type, so items here are
    // addressed by id.
    for (int type : {0, 2, 3, 4})
      tk.AppendMenuItem(panel2, ID_BRD_PANEL2_FIRST + type, PanelName(type));
    tk.AppendPopup(bar, panel2, "Panel &2");
    tk.EnableMenuItemAt(bar, 2, false);
    tk.EnableMenuItemAt(bar, 3, false);
    m_menuCount = 4;
  }

  tk.SetWindowMenu(owner, bar);
  ReportPrivateRecord();
  LoadPreviousConFile();
}

// A peer that kept the attach lock past the wait left this program a private
// record: it works, but other programs cannot see its board or its file, so
// the operator is told once, before the start-up choice that depends on it.
void CBrdMenu::ReportPrivateRecord() {
  const std::string heldLock = m_hMapping->HeldAttachLock();
  if (heldLock.empty()) return;
  Toolkit().ShowWindow(m_pOwner, true);
  Toolkit().MessageBox(
      m_pOwner,
      "Another program has held the lock of the shared board record for too long:\n" +
          heldLock +
          "\n\nThis program goes on with a board record of its own. Other running programs "
          "do not see which file and board it uses.",
      BoxButtons::Ok, BoxIcon::Exclamation);
}

void CBrdMenu::GrayBarPosition(int position, bool gray) {
  Toolkit().EnableMenuItemAt(MenuBar(), position, !gray);
}

void CBrdMenu::OnBoardMenuPopup(MenuId popup, int position, bool /*systemMenu*/) {
  // Only the Board popup depends on what other programs do. Its items are brought up to date at
  // each opening, from the flags as they then stand.
  if (position != 1) return;
  for (std::size_t item = 0; item < listedBoards_.size(); ++item) {
    const int index = listedBoards_[item];
    // This program's own board is flagged as taken too, by SelectBoard, so it is exempted. Items
    // are counted by position: with boards 0 and 2 listed, item 1 is board 2.
    const bool gray = BoardTaken(index) && index != m_boardIndex;
    Toolkit().EnableMenuItemAt(popup, static_cast<int>(item), !gray);
  }
}

void CBrdMenu::EnableMenuBar() {
  for (int position = 0; position < m_menuCount; ++position) GrayBarPosition(position, false);
  Toolkit().DrawMenuBar(m_pOwner);
}

void CBrdMenu::DisableMenuBar() {
  for (int position = 0; position < m_menuCount; ++position) GrayBarPosition(position, true);
  Toolkit().DrawMenuBar(m_pOwner);
}

// Offers the panels the current model takes: types 0 and 1 on a 7300, types 0, 2, 3 and 4 on a
// 7301 to 7304. It reads m_boardModel, so SelectBoard must have run first.
void CBrdMenu::UpdatePanel1Menu() {
  if (!m_hasPanels) return;
  IToolkit& tk = Toolkit();
  const MenuId bar = MenuBar();
  if (m_boardModel == 7300) {
    // The 7300 takes only the eight-channel panel.
    tk.EnableMenuItemById(bar, ID_BRD_PANEL1_FIRST + 0, true);
    tk.EnableMenuItemById(bar, ID_BRD_PANEL1_FIRST + 1, true);
    for (int type : {2, 3, 4}) tk.EnableMenuItemById(bar, ID_BRD_PANEL1_FIRST + type, false);
    GrayBarPosition(2, false);
  } else if (m_boardModel >= 7301 && m_boardModel <= 7304) {
    tk.EnableMenuItemById(bar, ID_BRD_PANEL1_FIRST + 0, true);
    tk.EnableMenuItemById(bar, ID_BRD_PANEL1_FIRST + 1, false);
    for (int type : {2, 3, 4}) tk.EnableMenuItemById(bar, ID_BRD_PANEL1_FIRST + type, true);
    GrayBarPosition(2, false);
  } else {
    GrayBarPosition(2, true);
  }
  tk.DrawMenuBar(m_pOwner);
  tk.CheckMenuRadioItem(bar, ID_BRD_PANEL1_FIRST, ID_BRD_PANEL1_FIRST + 4,
                        ID_BRD_PANEL1_FIRST + m_panel1);
}

// Connector 2 is closed without a board, on a 7300, or while Panel 1 is type 0, 1 or 2. Closing it
// also resets the choice: with Panel 2 at 4, changing Panel 1 from 3 to 2 sets Panel 2 to 0.
// m_panel1 must therefore be set before this is called.
void CBrdMenu::UpdatePanel2Menu() {
  if (!m_hasPanels) return;
  IToolkit& tk = Toolkit();
  const MenuId bar = MenuBar();
  if (m_boardModel == 7300 || m_boardModel == 0 || m_panel1 == 0 || m_panel1 == 1 ||
      m_panel1 == 2) {
    GrayBarPosition(3, true);
    m_panel2 = 0;
    tk.CheckMenuRadioItem(bar, ID_BRD_PANEL2_FIRST, ID_BRD_PANEL2_FIRST + 4, ID_BRD_PANEL2_FIRST);
  } else {
    GrayBarPosition(3, false);
  }
  tk.DrawMenuBar(m_pOwner);
  tk.CheckMenuRadioItem(bar, ID_BRD_PANEL2_FIRST, ID_BRD_PANEL2_FIRST + 4,
                        ID_BRD_PANEL2_FIRST + m_panel2);
}

// ------------------------------------------------- file and board choice

bool CBrdMenu::FindDefaultConFile() {
  IDriverTransport& transport = services_.transport;
  // Board 0 is asked for its model, which decides the default file. Once opened, the device is
  // closed on both ways out.
  const DeviceHandle device = OpenBoardDevice(transport, 0);
  if (device == INVALID_HANDLE_VALUE) return false;
  BoardInfo info{};
  if (GetBoardInfo(transport, device, info) != 1) {
    CloseBoardDevice(transport, device, services_.console);
    return false;
  }
  // A 7302 with the V option gives "pci7302-V.con".
  const std::string name =
      DefaultConFileName(info.modelNumber, (info.optionFlags & kOptionVariantV) != 0);
  if (!name.empty()) m_conFile = services_.diagnosticsDir + "/" + name;
  CloseBoardDevice(transport, device, services_.console);
  // True means that the board answered, not that a file was found: for a model outside the family
  // m_conFile stays empty.
  return true;
}

void CBrdMenu::LoadPreviousConFile() {
  IProfile& profile = services_.profile;
  m_conFile.clear();

  // The count already includes this program, so 2 or more means a peer is running. Its file is
  // adopted, and the -1 below makes ListBoards pick the first board no one has taken.
  if (m_pShared->userCount >= 2) {
    m_conFile = ReadConFile(*m_pShared);
    m_boardIndex = -1;
    ListBoards();
    SelectBoard();
    return;
  }

  // The path saved in the profile is used only when board 0 gives no answer.
  if (!FindDefaultConFile()) m_conFile = profile.GetProfileString(kSection, "ConFile", "");

  if (!m_conFile.empty()) {
    // A path that cannot be stored in the shared record counts as a file
    // that cannot be opened, rather than being cut to another path.
    if (m_conFile.size() > kMaxPath || !services_.conReader.CanOpen(m_conFile)) {
      Toolkit().ShowWindow(m_pOwner, true);
      Toolkit().MessageBox(m_pOwner, "Cannot open previous Con file:\n" + m_conFile,
                           BoxButtons::Ok, BoxIcon::Exclamation);
      m_conFile.clear();
    }
  }

  if (m_conFile.empty()) {
    // File stays enabled, so the operator can still open a file. The check against m_menuCount
    // skips the panel positions in a program that has only two menus.
    for (int position : {1, 2, 3})
      if (position < m_menuCount) GrayBarPosition(position, true);
    return;
  }

  // Published before the boards are listed, for programs started later to adopt.
  WriteConFile(*m_pShared, m_conFile);
  // Below -1 means as little as -1: no board remembered.
  m_boardIndex = std::max(profile.GetProfileInt(kSection, "BoardID", 0), -1);
  ListBoards();
  // A remembered board that the file no longer lists gives way to the first listed one: 5 becomes
  // 0 when the file lists 0 and 1. The replacement is saved at once.
  if (m_boardIndex >= 0 && !IsListed(m_boardIndex)) {
    m_boardIndex = listedBoards_.empty() ? 0 : listedBoards_.front();
    profile.WriteProfileInt(kSection, "BoardID", m_boardIndex);
  }
  SelectBoard();

  if (m_hasPanels) {
    // Panel 1 is loaded and applied before Panel 2, because UpdatePanel2Menu tests m_panel1 and
    // may clear m_panel2.
    m_panel1 = profile.GetProfileInt(kSection, "Panel1", 0);
    UpdatePanel1Menu();
    m_panel2 = profile.GetProfileInt(kSection, "Panel2", 0);
    UpdatePanel2Menu();
  }
}

// Rebuilds the Board popup from the sections of m_conFile and, when m_boardIndex is -1, picks a
// board.
void CBrdMenu::ListBoards() {
  IToolkit& tk = Toolkit();
  const MenuId boardPopup = tk.GetSubMenu(MenuBar(), 1);
  // Removing an item moves the rest up, so position 0 is removed once per listed board.
  for (int i = 0; i < m_boardCount; ++i) tk.RemoveMenuItemAt(boardPopup, 0);
  m_boardCount = 0;
  m_boardNames.clear();
  listedBoards_.clear();

  // Read once for all its sections; a file that cannot be read lists nothing.
  const ProfileFile file = services_.conReader.Read(m_conFile).value_or(ProfileFile{});
  for (int n = 0; n < kMaxBoards; ++n) {
    const std::string section = "Board" + std::to_string(n);
    std::string name = file.GetString(section, "BoardName", "", kNameBuffer);
    // Boards must be numbered without a gap: the first section missing a name ends the list.
    if (name.empty()) break;
    // Names are kept for boards outside the family too, so that the board number indexes
    // m_boardNames. With family boards at 0 and 2 and another at 1, there are three names but
    // listedBoards_ is 0, 2 and m_boardCount is 2.
    m_boardNames.push_back(name);
    if (!IsFamilyBoardName(name)) continue;
    tk.AppendMenuItem(boardPopup, ID_BRD_BOARD_FIRST + n, Format("%d - %s", n, name.c_str()));
    listedBoards_.push_back(n);
    // Only an open choice is filled, by the first free board. If all are taken it stays -1.
    if (m_boardIndex == -1 && !BoardTaken(n)) m_boardIndex = n;
    ++m_boardCount;
  }

  if (m_boardCount == 0) {
    GrayBarPosition(1, true);
    m_boardIndex = -1;
  } else {
    GrayBarPosition(1, false);
  }
  tk.DrawMenuBar(m_pOwner);
}

// Moves this program's in-use flag to m_boardIndex and takes over that board's name and model. The
// old flag is cleared before the new one is set, so choosing the same board again leaves it
// marked.
void CBrdMenu::SelectBoard() {
  IToolkit& tk = Toolkit();
  if (ValidIndex(m_markedIndex)) m_pShared->boardInUse[m_markedIndex] = 0;
  m_markedIndex = ValidIndex(m_boardIndex) ? m_boardIndex : -1;

  if (m_boardCount == 0) {
    // Model 0 is what the panel updates treat as having no board.
    m_boardModel = 0;
    m_boardName = "None";
    for (int position : {1, 2, 3})
      if (position < m_menuCount) GrayBarPosition(position, true);
    tk.DrawMenuBar(m_pOwner);
    return;
  }

  if (m_markedIndex >= 0) {
    m_pShared->boardInUse[m_boardIndex] = 1;
    tk.CheckMenuRadioItem(tk.GetSubMenu(MenuBar(), 1), ID_BRD_BOARD_FIRST, ID_BRD_BOARD_LAST,
                          ID_BRD_BOARD_FIRST + m_boardIndex);
    if (static_cast<std::size_t>(m_boardIndex) < m_boardNames.size()) {
      m_boardName = m_boardNames[static_cast<std::size_t>(m_boardIndex)];
      m_boardModel = ModelFromBoardName(m_boardName);
    }
  }
  tk.DrawMenuBar(m_pOwner);
}

bool CBrdMenu::BoardTaken(int index) const {
  // Peers may leave any value in a flag; anything but 0 counts as taken.
  return ValidIndex(index) && m_pShared->boardInUse[index] != 0;
}

bool CBrdMenu::IsListed(int index) const {
  for (int listed : listedBoards_)
    if (listed == index) return true;
  return false;
}

// Posted rather than sent, so the owner handles the change from its message queue, after the
// command that made it.
void CBrdMenu::Notify(BoardChange reason) {
  Toolkit().PostMessage(m_pOwner, WM_BRD_CHANGED, static_cast<std::uintptr_t>(reason), 0);
}

// ------------------------------------------------------------- commands

void CBrdMenu::OnFileOpen() {
  IToolkit& tk = Toolkit();
  // The file may change only while this is the sole user, since peers hold board numbers that
  // refer to the current one.
  if (m_pShared->userCount >= 2) {
    tk.MessageBox(m_pOwner,
                  "Other running program(s) are currently using VEMKO\nand have already "
                  "selected a CON file.\n\nTo change the CON file, you must shutdown those "
                  "programs.\n\nCurrent CON file =\n " + m_conFile,
                  BoxButtons::Ok, BoxIcon::Exclamation);
    return;
  }

  FileDialogRequest request;
  request.open = true;
  request.title = "Select CON File";
  request.filter = "Con Files (*.con)|*.con|All Files (*.*)|*.*||";
  request.defaultExtension = ".con";
  request.initialName = m_conFile;
  request.maxPathLength = static_cast<int>(kMaxPath);
  request.fileMustExist = true;
  request.showReadOnly = true;
  const std::optional<std::string> chosen = tk.FileDialog(request);
  // A longer path would not fit the shared record; the dialog refuses it too.
  if (!chosen || chosen->empty() || chosen->size() > kMaxPath) return;
  m_conFile = *chosen;

  WriteConFile(*m_pShared, m_conFile);
  // The flag must be cleared before ListBoards runs, or this program's old board would look taken
  // and be passed over when the new file's first free board is picked.
  if (ValidIndex(m_boardIndex)) {
    m_pShared->boardInUse[m_boardIndex] = 0;
    m_markedIndex = -1;
  }
  m_boardIndex = -1;
  ListBoards();
  SelectBoard();
  // Panels chosen for the previous board do not carry over. The menu updates come after
  // SelectBoard because they depend on the new model.
  m_panel1 = 0;
  m_panel2 = 0;
  UpdatePanel1Menu();
  UpdatePanel2Menu();
  SaveSettings();
  Notify(kConFileOpened);
}

void CBrdMenu::OnBoardSelect(int id) {
  m_boardIndex = id - ID_BRD_BOARD_FIRST;
  SelectBoard();
  m_panel1 = 0;
  m_panel2 = 0;
  UpdatePanel1Menu();
  UpdatePanel2Menu();
  SaveSettings();
  Notify(kBoardChosen);
}

void CBrdMenu::OnPanel1Select(int id) {
  IToolkit& tk = Toolkit();
  tk.CheckMenuRadioItem(tk.GetSubMenu(MenuBar(), 2), ID_BRD_PANEL1_FIRST, ID_BRD_PANEL1_FIRST + 4,
                        id);
  // Set before UpdatePanel2Menu, which may close connector 2 and reset its panel; saving comes
  // last so that the profile gets the outcome.
  m_panel1 = id - ID_BRD_PANEL1_FIRST;
  UpdatePanel2Menu();
  SaveSettings();
  Notify(kPanel1Chosen);
}

void CBrdMenu::OnPanel2Select(int id) {
  IToolkit& tk = Toolkit();
  tk.CheckMenuRadioItem(tk.GetSubMenu(MenuBar(), 3), ID_BRD_PANEL2_FIRST, ID_BRD_PANEL2_FIRST + 4,
                        id);
  m_panel2 = id - ID_BRD_PANEL2_FIRST;
  SaveSettings();
  Notify(kPanel2Chosen);
}

void CBrdMenu::OnReload() { Notify(kReloadChosen); }

// Acts as the owner's OK command, so closing goes through the owner's own handling.
void CBrdMenu::OnExit() { Toolkit().SendMessage(m_pOwner, WM_COMMAND, IDOK, 0); }

void CBrdMenu::OnSummary() {
  // The file is read again for each summary, and one that cannot be read shows the defaults, such
  // as "None".
  const ProfileFile file = services_.conReader.Read(m_conFile).value_or(ProfileFile{});
  const std::string iniFile = file.GetString("Environment", "BoardIniFile", "None", kPathBuffer);
  std::string text;
  if (m_boardCount == 0) {
    text = Format("Con File = %s\n\nNo Zov73er Boards Found", m_conFile.c_str());
  } else if (m_boardIndex == -1) {
    // Boards are listed but none is chosen, as when all of them were taken.
    text = Format("Con File = %s\nIni File = %s\nBoard = No Board Selected", m_conFile.c_str(),
                  iniFile.c_str());
  } else {
    const std::string section = "Board" + std::to_string(m_boardIndex);
    const std::string capsFile = file.GetString(section, "BoardCapsFile", "None", kPathBuffer);
    const std::string boardString = file.GetString(section, "BoardString", "", kNameBuffer);
    text = Format(
        "Con File = %s\nCap File = %s\nIni File = %s\nBoard = %s\nBoard ID = %d\nBoard String = "
        "\"%s\"",
        m_conFile.c_str(), capsFile.c_str(), iniFile.c_str(), m_boardName.c_str(), m_boardIndex,
        boardString.c_str());
    if (m_hasPanels)
      text += "\nPanel 1 = " + PanelName(m_panel1) + "\nPanel 2 = " + PanelName(m_panel2);
    // The note is optional; an unset callback adds nothing.
    if (services_.summaryNote) text += "\n" + services_.summaryNote(m_boardIndex);
  }
  Toolkit().MessageBox(m_pOwner, text, BoxButtons::Ok, BoxIcon::Information);
}

}  // namespace kelm
