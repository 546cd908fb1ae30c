#pragma once
// One Trimin in a test process: the recording toolkit, emulated boards with
// their configuration file, the in-process acquisition library on a manual
// clock, the single-instance lock and a menu object whose Backup answers
// from a script. Helpers start the wizard on a board and play the operator.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/board/BoardModels.h"
#include "common/device/CCalMenu.h"
#include "emulator/AnalogModel.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm::test {

inline constexpr const char* kTriminDiagnostics = "/diagnostics";
// The file the profile remembers when no board answers as driver device 0.
inline constexpr const char* kRememberedConFile = "/calibration/boards.con";

// The configuration file's name of a family board.
inline std::string FamilyBoardName(int model, bool variantV = false) {
  const bool highResolution = model == 7303 || model == 7304;
  return "Pci" + std::to_string(model) + (highResolution ? "HR" : "MF") + (variantV ? "-V" : "");
}

// A board without conversion errors or noise whose blocks come at once.
inline emu::BoardDescription IdealBoard(int model, std::uint8_t boardLevel = 17) {
  emu::BoardDescription d;
  d.model = model;
  d.boardLevel = boardLevel;
  d.timeScale = 0;
  return d;
}

// The menu object with a Backup the test scripts: each call takes the next
// answer (1 written, 0 or 2 not); an unscripted call fails the test.
class ScriptedCalMenu final : public CCalMenu {
 public:
  ScriptedCalMenu(const BoardMenuServices& services, CalibrationTarget& dialog,
                  std::deque<int>& answers, int& calls)
      : CCalMenu(services, dialog), answers_(answers), calls_(calls) {}
  int Backup() override {
    ++calls_;
    if (answers_.empty()) {
      ADD_FAILURE() << "Backup called without a scripted answer";
      return 0;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

 private:
  std::deque<int>& answers_;
  int& calls_;
};

class TriminFixture : public testing::Test {
 protected:
  // The wizard's tests read the requests it made.
  TriminFixture() { emulator->RecordRequests(true); }

  // Board `number` answers in the emulator and is listed in the file.
  void AddBoard(int number, const emu::BoardDescription& description) {
    ASSERT_TRUE(emulator->CreateBoard(number, description));
    ListBoard(number, FamilyBoardName(description.model, description.variantV));
  }

  // Lists a board in the file without creating it (or under another name).
  void ListBoard(int number, const std::string& name) {
    if (boardNames.size() <= static_cast<std::size_t>(number))
      boardNames.resize(static_cast<std::size_t>(number) + 1, "Other");
    boardNames[static_cast<std::size_t>(number)] = name;
  }

  // The gain-1 tables of both ranges count as programmed: the probe reads
  // the low halves of on-board RAM.
  void ProgramGainTables(int number) {
    emu::CalibrationWords ram = emulator->Ram(number);
    for (std::size_t i = 0; i < 256; ++i) ram[i] &= 0xFFFF0000u;
    ASSERT_TRUE(emulator->SetRam(number, ram));
  }

  // Where the wizard will find the file: the default file of driver device
  // 0's model, else the file the profile remembers.
  std::string ConFilePath() {
    if (const auto board0 = emulator->Description(0))
      return std::string(kTriminDiagnostics) + "/" +
             DefaultConFileName(board0->model, board0->variantV);
    return kRememberedConFile;
  }

  void WriteConFile() {
    std::string text = "[Environment]\nBoardIniFile=None\n";
    for (std::size_t n = 0; n < boardNames.size(); ++n)
      text += "[Board" + std::to_string(n) + "]\nBoardName=" + boardNames[n] + "\n";
    files.SetFile(ConFilePath(), text);
    profile.Set("Vemko", "ConFile", ConFilePath());
  }

  // Writes the file, remembers board `number` and opens the wizard's window.
  CTriminDlg& Start(int number) {
    WriteConFile();
    profile.Set("Vemko", "BoardID", std::to_string(number));
    return StartWizard();
  }

  // Opens the window with whatever file and profile the test has set up.
  CTriminDlg& StartWizard() {
    dlg = std::make_unique<CTriminDlg>(services);
    dlg->Create();
    return *dlg;
  }

  WindowId Window() const { return dlg->Window(); }
  bool Shown(int id) const { return toolkit.IsVisible(Window(), id); }
  bool Enabled(int id) const { return toolkit.IsEnabled(Window(), id); }
  const std::string& Text(int id) const { return toolkit.Text(Window(), id); }
  Colour ColourOf(int id) const {
    const auto look = toolkit.Appearance(Window(), id);
    return look ? look->textColour : Colour{0xFFFFFFFF};
  }
  bool CalibrationMenuEnabled() const {
    return toolkit.IsBarPositionEnabled(Window(), dlg->Menu()->m_calMenuPos);
  }
  bool Click(int id) { return toolkit.Click(Window(), id); }

  // The voltage at channel 0 that the board converts to `code` at the
  // wizard's current range and gain.
  double VoltsForCode(int code) {
    const auto board = emulator->Description(dlg->acq.boardIndex);
    const emu::AdcRange range = emu::AdcRangeOf(board->IsHighResolution(), dlg->acq.unipolar);
    return code * range.voltsPerCodeGain1 / dlg->acq.gain;
  }

  // Applies the voltage that reads `offset` codes below the page's expected
  // code (so the measured offset is `offset`). Unipolar codes are unsigned.
  void ApplyOffset(int offset) {
    const int expected = dlg->acq.unipolar ? static_cast<std::uint16_t>(dlg->expectedCode)
                                           : dlg->expectedCode;
    ASSERT_TRUE(emulator->SetSourceVolts(dlg->acq.boardIndex, VoltsForCode(expected - offset)));
  }

  // Clicks Calibrate and delivers messages until the step has ended.
  void Calibrate() {
    ASSERT_TRUE(Click(IDC_CALIBRATE));
    toolkit.PumpUntil([&] { return Enabled(IDC_CALIBRATE); });
  }

  // Measures the page's point with the given offset and passes on to the
  // next page, waiting for the live worker to let go.
  void MeasureAndNext(int offset = 0) {
    ApplyOffset(offset);
    Calibrate();
    const int from = dlg->page;
    ASSERT_TRUE(Click(IDC_NEXT));
    toolkit.PumpUntil([&] { return dlg->page != from; });
  }

  // From page 0: measures every point of the range with the same offset and
  // ends on the results page, where no worker runs.
  void CalibrateAll(int offset = 0) {
    ASSERT_TRUE(Click(IDC_NEXT));
    for (int point = 0; point < 3 && dlg->page != 4; ++point) MeasureAndNext(offset);
    ASSERT_EQ(dlg->page, 4);
  }

  // Chooses board `number` in the Board menu and lets the wizard reopen,
  // after the live worker if one runs.
  void ChooseBoard(int number) {
    ASSERT_TRUE(toolkit.ChooseMenuItem(Window(), ID_BRD_BOARD_FIRST + number));
    toolkit.PumpUntil([&] { return dlg->acq.boardIndex == number; });
  }

  // The worker's state, read as the worker writes it: under the lock.
  int WorkerState() {
    std::lock_guard guard(dlg->lock);
    return dlg->workerState;
  }

  FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  ManualClock clock;
  emu::EmulatedLibrary library{*emulator, files, clock};
  std::shared_ptr<MemoryLockTable> locks = std::make_shared<MemoryLockTable>();
  MemoryInstanceLock instanceLock{locks, "KELM_CALIBRATION"};
  std::deque<int> backupAnswers;
  int backupCalls = 0;
  TriminServices services{
      toolkit, profile, instanceLock, library, clock,
      BoardMenuServices{toolkit, profile, sharedMemory, files, transport, kTriminDiagnostics},
      [this](const BoardMenuServices& s, CalibrationTarget& dialog) {
        return std::make_unique<ScriptedCalMenu>(s, dialog, backupAnswers, backupCalls);
      }};
  std::vector<std::string> boardNames;
  std::unique_ptr<CTriminDlg> dlg;
};

}  // namespace kelm::test
