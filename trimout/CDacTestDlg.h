#pragma once
// The modal output test: Start runs the codes continuously, Stop pauses, Step
// writes the next code and pauses, Done ends. The codes are written by a
// worker thread (DacTestWorker); the dialog only changes the run state and
// shows the voltage of the code last written.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/controls/CColorLabel.h"
#include "common/device/AcquisitionLibrary.h"
#include "common/toolkit/Toolkit.h"
#include "platform/Clock.h"
#include "trimout/DacTestHost.h"

namespace kelm {

struct DacTestServices {
  IToolkit& toolkit;
  IAcquisitionLibrary& library;
  IClock& clock;
  DacTestState& state;
};

class CDacTestDlg final : public IWindowHandler {
 public:
  // Sets the program's test state idle.
  CDacTestDlg(const DacTestServices& services, IDacTestHost& host, WindowId owner);
  // A worker still running is ended and joined.
  ~CDacTestDlg() override;
  CDacTestDlg(const CDacTestDlg&) = delete;
  CDacTestDlg& operator=(const CDacTestDlg&) = delete;

  // Creates the window and runs it until Done, Escape or the close box.
  int DoModal();
  WindowId Window() const { return window_; }

  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;
  std::intptr_t OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
  void OnDestroy() override;

  void OnStart();
  void OnStop();
  void OnStep();
  // Done (IDOK) and Escape or the close box (IDCANCEL): the worker is told to
  // end, and the dialog ends with the result once it has.
  void OnDone(int result);

  // Label 1039 and its text.
  CColorLabel m_voltageLabel;
  std::string testVoltageText;  // under outputLock

  // Shared with the worker.
  const DacTestServices services;
  IDacTestHost& host;
  DacTestChoice choice;  // the settings page as the first Start or Step found it
  // Held while a code is written and its text handed over, and by Done when it
  // marks the test done: once Done has returned nothing more is written.
  std::mutex outputLock;
  bool windowGone = false;  // under outputLock

 private:
  void BeginTest(std::int32_t state);
  void OnWorkerUpdate();
  void OnWorkerEnded();
  // Marks the test done and wakes the worker.
  void RequestEnd();
  void JoinWorker();

  WindowId owner_;
  WindowId window_ = kNoWindow;
  std::unique_ptr<WorkerThread> worker_;
  bool workerRunning_ = false;  // until its WM_WORKER_ENDED arrives
  std::optional<int> closeResult_;  // a close waiting for the worker
};

// Body of the test's worker thread (argument: the test dialog).
void DacTestWorker(CDacTestDlg& dlg);

// The worker's first step: the wizard's output set-up takes the settings
// page's range and DAC, reallocating the output device for another DAC, and
// the device is set to the range and initialised.
void AdoptTestSettings(const DacTestChoice& choice, const DacOutputSetup& output,
                       IAcquisitionLibrary& library);

}  // namespace kelm
