#pragma once
// What the output test shares with the rest of Trimout: the program-wide run
// state between the test dialog and its worker, and the few things the test
// takes from the wizard (the settings page's choice, the output set-up it
// adopts and leaves behind, the restore of prepared constants).

#include <atomic>
#include <cstdint>

#include "platform/Clock.h"

namespace kelm {

enum TestState : std::int32_t {
  kTestIdle = 0,    // no worker started by this dialog
  kTestRun = 1,
  kTestPaused = 2,
  kTestStep = 3,    // write the next code once, then pause
  kTestDone = 4,
};

// One for the program, made at its start; each test dialog sets it idle.
struct DacTestState {
  std::atomic<std::int32_t> testState{kTestIdle};
  // Set by Done (and any other close) to end the worker.
  AutoResetEvent testEvent;
  // Set after every change of testState, so that the worker waits for one
  // instead of polling.
  AutoResetEvent stateChanged;

  void Change(std::int32_t state) {
    testState.store(state);
    stateChanged.Set();
  }
};

// The settings page's radio buttons "Bipolar" and "DAC 0".
struct DacTestChoice {
  bool bipolarChecked = true;
  bool dac0Checked = true;
};

// The wizard's output set-up, by reference: the test changes it at its start
// and the wizard keeps what the test set up.
struct DacOutputSetup {
  int& unipolar;
  int& dacNumber;
  std::int32_t& outputDevice;
  float& voltsPerBit;
  std::int32_t boardIndex;  // the board menu's m_boardIndex
};

class IDacTestHost {
 public:
  virtual ~IDacTestHost() = default;
  // UI thread: the choice the settings page shows now.
  virtual DacTestChoice SettingsChoice() = 0;
  virtual DacOutputSetup OutputSetup() = 0;
  // Puts back the board's constants if a calibration left them prepared.
  virtual void RestoreConstants() = 0;
};

}  // namespace kelm
