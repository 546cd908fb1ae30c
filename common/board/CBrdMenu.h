#pragma once
// The board-selection object of each wizard: it owns the File, Board and
// (optionally) Panel menus on its owner's menu bar, chooses the configuration
// file and board, marks the board taken in the shared record, and tells the
// owner of every change by posting WM_BRD_CHANGED.

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/board/SharedInfo.h"
#include "common/device/DriverRequests.h"
#include "common/toolkit/Toolkit.h"
#include "platform/DriverTransport.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"

namespace kelm {

inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_BRD_EXIT = 34000;
inline constexpr int ID_BRD_PANEL1_FIRST = 34001;
inline constexpr int ID_BRD_PANEL2_FIRST = 34006;
inline constexpr int ID_BRD_BOARD_FIRST = 34011;
inline constexpr int ID_BRD_BOARD_LAST = 34266;
inline constexpr int ID_BRD_SUMMARY = 34267;
inline constexpr int ID_BRD_RELOAD = 34268;

// Reasons carried in wParam of WM_BRD_CHANGED.
enum BoardChange : int {
  kConFileOpened = 1,
  kBoardChosen = 2,
  kPanel1Chosen = 3,
  kPanel2Chosen = 4,
  kReloadChosen = 5,
};

// What the board menu needs of the program around it.
struct BoardMenuServices {
  IToolkit& toolkit;
  IProfile& profile;
  ISharedMemory& sharedMemory;
  IPrivateProfileReader& conReader;
  IDriverTransport& transport;
  std::string diagnosticsDir;  // where the default configuration files live
  std::string sharedRecordName = kSharedInfoName;
  // More lines for Summary about the selected board (its calibration dates);
  // none: Summary shows what the configuration file says only.
  std::function<std::string(int boardIndex)> summaryNote = nullptr;
  // Where the Calibration menu's backups go: the Backup dialog opens there
  // (made 0700 first) and the Restore dialog too while the remembered file
  // has no folder. Empty with `error` when the setting cannot be used. None:
  // the dialogs open wherever the file dialog starts.
  std::function<std::string(std::string& error)> backupFolder = nullptr;
  // The time a backup's name is stamped with; none: the system's.
  std::function<std::time_t()> wallTime = nullptr;
  // Where a failed close of the driver is told; none: standard output.
  ConsoleLine console = nullptr;
};

class CBrdMenu {
 public:
  explicit CBrdMenu(const BoardMenuServices& services);
  virtual ~CBrdMenu();
  CBrdMenu(const CBrdMenu&) = delete;
  CBrdMenu& operator=(const CBrdMenu&) = delete;

  // Command routing: true when the command is one of this object's.
  virtual bool OnCmdMsg(int id);

  void BuildMenu(WindowId owner, bool withPanels);
  void OnBoardMenuPopup(MenuId popup, int position, bool systemMenu);
  void EnableMenuBar();
  void DisableMenuBar();
  void UpdatePanel1Menu();
  void UpdatePanel2Menu();
  void SaveSettings();
  bool IsHighResolution() const;
  // Whether another program of the suite has marked the board; whether the
  // file lists it among the family's boards.
  bool BoardTaken(int index) const;
  bool IsListed(int index) const;

  void LoadPreviousConFile();
  bool FindDefaultConFile();
  void ListBoards();
  void SelectBoard();

  void OnFileOpen();
  void OnSummary();
  void OnReload();
  void OnExit();
  void OnBoardSelect(int id);
  void OnPanel1Select(int id);
  void OnPanel2Select(int id);

  SharedInfo& Shared() { return *m_pShared; }

  std::string m_conFile;
  bool m_hasPanels = false;
  std::unique_ptr<ISharedMapping> m_hMapping;
  SharedInfo* m_pShared = nullptr;
  int m_boardIndex = -1;
  std::string m_boardName;
  int m_boardModel = 0;
  int m_panel1 = 0;
  int m_panel2 = 0;
  int m_boardCount = 0;
  int m_menuCount = 0;
  WindowId m_pOwner = kNoWindow;
  int m_markedIndex = -1;
  std::vector<std::string> m_boardNames;

 protected:
  IToolkit& Toolkit() { return services_.toolkit; }
  MenuId MenuBar() { return services_.toolkit.GetWindowMenu(m_pOwner); }
  void GrayBarPosition(int position, bool gray);
  void Notify(BoardChange reason);

 private:
  void ReportPrivateRecord();

  BoardMenuServices services_;
  // Board index of each Board menu item, by item position: the items carry
  // their board index in their ids, and files may put other boards between
  // the family boards, so positions and indices can differ.
  std::vector<int> listedBoards_;
};

}  // namespace kelm
