#pragma once
// One Trimout in a test process: the recording toolkit, emulated boards with
// their configuration file, the in-process acquisition library (recorded),
// the single-instance lock and the real Calibration menu. Helpers start the
// wizard on a board and play the operator: the settings page, the buttons,
// the slider and the bench meter.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/board/BoardModels.h"
#include "common/device/CalibrationImage.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/trimout/RecordingLibrary.h"
#include "trimout/CTrimoutDlg.h"
#include "trimout/TrimoutTemplates.h"

namespace kelm::test {

using Words = emu::CalibrationWords;

inline constexpr const char* kTrimoutDiagnostics = "/diagnostics";

// A "-V" board whose blocks come at once, with the given output errors.
inline emu::BoardDescription DacBoard(int model, std::array<std::array<double, 2>, 2> offsets = {},
                                      std::array<std::array<double, 2>, 2> gains = {}) {
  emu::BoardDescription d;
  d.model = model;
  d.variantV = model != 7300;
  d.timeScale = 0;
  d.dacOffsetCodes = offsets;
  d.dacGainError = gains;
  return d;
}

// Distinct words in both halves, as a board left by earlier calibrations
// of both programs holds them; gain offsets of both signs.
inline Words StoredBefore() {
  Words w{};
  for (std::uint32_t i = 0; i < kTableWordCount; ++i)
    w[i] = (0x0100u + 3u * i) << 16 | ((0x2000u + 11u * i) & 0xFFFFu);
  for (int j = 0; j < kGainOffsetCount; ++j)
    w[kTableWordCount + j] = static_cast<std::uint32_t>(j % 2 == 0 ? j : -j);
  return w;
}

// RAM holds the table words with their low halves' bytes exchanged.
inline Words WorkingFormOf(const Words& stored) {
  Words ram = stored;
  for (int i = 0; i < kTableWordCount; ++i) {
    const std::uint32_t low = stored[i] & 0xFFFFu;
    ram[i] = (stored[i] & 0xFFFF0000u) | ((low & 0xFFu) << 8) | (low >> 8);
  }
  return ram;
}

class TrimoutFixture : public testing::Test {
 protected:
  // The wizard's tests read the requests it made.
  TrimoutFixture() { emulator->RecordRequests(true); }

  // Board `number` answers in the emulator, holds StoredBefore() and is
  // listed in the file.
  void AddBoard(int number, const emu::BoardDescription& description) {
    ASSERT_TRUE(emulator->CreateBoard(number, description));
    ASSERT_TRUE(emulator->SetEeprom(number, StoredBefore()));
    ASSERT_TRUE(emulator->SetRam(number, WorkingFormOf(StoredBefore())));
    ListBoard(number, description.FamilyBoardName());
  }

  // Lists a board in the file without making it answer.
  void ListBoard(int number, const std::string& name) {
    if (boardNames.size() <= static_cast<std::size_t>(number))
      boardNames.resize(static_cast<std::size_t>(number) + 1, "Other");
    boardNames[static_cast<std::size_t>(number)] = name;
  }

  // The default file of driver device 0's model, which the menu takes first.
  std::string ConFilePath() {
    const auto board0 = emulator->Description(0);
    return std::string(kTrimoutDiagnostics) + "/" +
           DefaultConFileName(board0 ? board0->model : 7301, board0 && board0->variantV);
  }

  void WriteConFile() {
    std::string text = "[Environment]\nBoardIniFile=None\n";
    for (std::size_t n = 0; n < boardNames.size(); ++n)
      text += "[Board" + std::to_string(n) + "]\nBoardName=" + boardNames[n] + "\n";
    files.SetFile(ConFilePath(), text);
  }

  // What the wizard is made with; a test that puts a toolkit of its own over
  // the recording one gives services of its own.
  virtual TrimoutServices& WizardServices() { return services; }

  // Writes the file, remembers board `number`, opens the wizard's window
  // and lets its start run.
  CTrimoutDlg& Start(int number) {
    WriteConFile();
    profile.Set("Vemko", "BoardID", std::to_string(number));
    dlg = std::make_unique<CTrimoutDlg>(WizardServices());
    window = dlg->Create();
    toolkit.PumpMessages();
    return *dlg;
  }

  // The operator's way out and what the application does then: the window
  // goes with its modal loop, then the board is put back and released.
  void Exit(bool closeBox = false) {
    ASSERT_TRUE(closeBox ? toolkit.Close(window) : toolkit.Click(window, IDOK));
    ASSERT_TRUE(toolkit.IsEnded(window));
    toolkit.DestroyWindow(window);
    dlg->ReleaseBoard();
  }

  const std::string& Text(int id) const { return toolkit.Text(window, id); }
  bool Shown(int id) const { return toolkit.IsVisible(window, id); }
  bool Enabled(int id) const { return toolkit.IsEnabled(window, id); }
  bool Click(int id) { return toolkit.Click(window, id); }
  bool Next() { return Click(trimout::IDC_NEXT); }
  bool Previous() { return Click(trimout::IDC_PREVIOUS); }
  bool TestMenuEnabled() const { return toolkit.IsBarPositionEnabled(window, 3); }

  WindowId SettingsPage() const { return toolkit.WindowFor(trimout::IDD_DAC_SETTINGS); }
  WindowId AdjustPage() const { return toolkit.WindowFor(trimout::IDD_DAC_ADJUST); }
  WindowId SavePage() const { return toolkit.WindowFor(trimout::IDD_DAC_SAVE); }

  // On the settings page: the DAC and the range, as the operator clicks them.
  void Choose(int dac, int unipolar) {
    ASSERT_NE(SettingsPage(), kNoWindow);
    ASSERT_TRUE(toolkit.Click(SettingsPage(), dac == 1 ? trimout::IDC_DAC1 : trimout::IDC_DAC0));
    ASSERT_TRUE(
        toolkit.Click(SettingsPage(), unipolar == 1 ? trimout::IDC_UNIPOLAR : trimout::IDC_BIPOLAR));
  }

  bool Arrow(bool up) { return toolkit.ClickScrollArrow(AdjustPage(), trimout::IDC_SLIDER, up); }
  bool Trough(bool up) { return toolkit.ClickScrollTrough(AdjustPage(), trimout::IDC_SLIDER, up); }
  bool Drag(int position) {
    return toolkit.DragScrollThumb(AdjustPage(), trimout::IDC_SLIDER, position);
  }
  int SliderPosition() const { return toolkit.Position(AdjustPage(), trimout::IDC_SLIDER); }

  // The offset the wizard shows, as the operator reads it.
  int ShownOffset() const {
    int offset = 0;
    EXPECT_EQ(std::sscanf(Text(trimout::IDC_OFFSET_BITS).c_str(), "Offset (Bits)  =  %d", &offset), 1)
        << Text(trimout::IDC_OFFSET_BITS);
    return offset;
  }
  // The voltage the heading asks the meter to show.
  double TargetVolts() const {
    double volts = 0;
    EXPECT_EQ(std::sscanf(Text(trimout::IDC_HEADING).c_str(), "Calibrating DAC %*d at %lf volts", &volts), 1)
        << Text(trimout::IDC_HEADING);
    return volts;
  }
  double Meter(int board, int dac) { return emulator->MeterVolts(board, dac).value_or(NAN); }

  // The meter's reading at a code the board is driven to, in codes off the
  // code's nominal voltage, as a technician rounds it.
  int CodesOff(int board, int dac, int unipolar, int code) {
    const double codeVolts = (unipolar ? 10.0 : 20.0) / 65444;
    EXPECT_TRUE(emulator->DriveDac(board, dac, unipolar, code));
    return static_cast<int>(std::lround((Meter(board, dac) - code * codeVolts) / codeVolts));
  }

  // The operator at a point: clicks in the trough while the meter is more
  // than ten codes off, then on the arrows until the reading is nearest the
  // target. The slider's top raises the output.
  void AdjustMeter(int board, int dac, int unipolar) {
    const double code = (unipolar == 1 ? 10.0 : 20.0) / 65444;
    const double target = TargetVolts();
    for (int clicks = 0; std::abs(Meter(board, dac) - target) > 10 * code; ++clicks) {
      ASSERT_LT(clicks, 30) << "the slider cannot reach " << target;
      ASSERT_TRUE(Trough(Meter(board, dac) < target));
    }
    double error = Meter(board, dac) - target;
    for (int clicks = 0; error != 0; ++clicks) {
      ASSERT_LT(clicks, 30);
      const bool up = error < 0;
      ASSERT_TRUE(Arrow(up));
      const double now = Meter(board, dac) - target;
      if (now == error) break;  // the end of the slider
      if ((now < 0) != (error < 0)) {
        if (std::abs(error) < std::abs(now)) {
          ASSERT_TRUE(Arrow(!up));
        }
        break;
      }
      error = now;
    }
  }

  FakeToolkit toolkit;
  MemoryProfile profile;
  MemorySharedMemory sharedMemory;
  MemoryIniReader files;
  std::unique_ptr<emu::Emulator> emulator = emu::Emulator::InMemory();
  emu::EmulatorTransport transport{*emulator};
  ManualClock clock;
  emu::EmulatedLibrary emulatedLibrary{*emulator, files, clock};
  RecordingLibrary library{emulatedLibrary};
  std::shared_ptr<MemoryLockTable> locks = std::make_shared<MemoryLockTable>();
  MemoryInstanceLock instanceLock{locks, "KELM_DAC_CALIBRATION"};
  TrimoutServices services{
      toolkit, profile, instanceLock, library,
      BoardMenuServices{toolkit, profile, sharedMemory, files, transport, kTrimoutDiagnostics},
      clock};
  std::vector<std::string> boardNames;
  std::unique_ptr<CTrimoutDlg> dlg;
  WindowId window = kNoWindow;
};

}  // namespace kelm::test
