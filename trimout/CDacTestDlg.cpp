#include "trimout/CDacTestDlg.h"

#include "trimout/DacTestTemplate.h"

namespace kelm {

using namespace trimout;

CDacTestDlg::CDacTestDlg(const DacTestServices& s, IDacTestHost& h, WindowId owner)
    : m_voltageLabel(s.toolkit), services(s), host(h), owner_(owner) {
  services.state.testState.store(kTestIdle);
}

CDacTestDlg::~CDacTestDlg() { JoinWorker(); }

int CDacTestDlg::DoModal() {
  services.toolkit.CreateDialogWindow(DacTestTemplate(), *this, owner_);
  return services.toolkit.RunModalLoop(window_);
}

bool CDacTestDlg::OnInitDialog(WindowId self) {
  window_ = self;
  m_voltageLabel.Attach(self, IDC_DAC_VOLTAGE);
  m_voltageLabel.EnlargeFont(7).SetBold(true).SetColor(kBlack);
  host.RestoreConstants();
  return true;
}

bool CDacTestDlg::OnCommand(int id) {
  switch (id) {
    case IDC_TEST_START: OnStart(); return true;
    case IDC_TEST_STOP: OnStop(); return true;
    case IDC_TEST_STEP: OnStep(); return true;
    case IDOK:
    case IDCANCEL: OnDone(id); return true;
    default: return false;
  }
}

std::intptr_t CDacTestDlg::OnMessage(unsigned msg, std::uintptr_t, std::intptr_t) {
  if (msg == WM_WORKER_UPDATE) OnWorkerUpdate();
  if (msg == WM_WORKER_ENDED) OnWorkerEnded();
  return 0;
}

void CDacTestDlg::OnDestroy() {
  m_voltageLabel.Detach();
  JoinWorker();
}

void CDacTestDlg::OnStart() { BeginTest(kTestRun); }

// Before the first Start or Step there is nothing to pause: the state stays
// idle, or the later Start would take the pause for a running worker and
// never start one.
void CDacTestDlg::OnStop() {
  if (services.state.testState.load() != kTestIdle) services.state.Change(kTestPaused);
}

void CDacTestDlg::OnStep() { BeginTest(kTestStep); }

void CDacTestDlg::BeginTest(std::int32_t state) {
  // Only the first Start or Step of a dialog starts a worker: after the
  // worker has ended the state is never idle again.
  if (services.state.testState.load() == kTestIdle) {
    services.state.testEvent.Reset();
    choice = host.SettingsChoice();
    workerRunning_ = true;
    worker_ = services.toolkit.StartWorker([this] { DacTestWorker(*this); });
  }
  services.state.Change(state);
}

void CDacTestDlg::RequestEnd() {
  {
    std::lock_guard guard(outputLock);
    // The event first: a worker that sees the state done finds it set.
    services.state.testEvent.Set();
    services.state.testState.store(kTestDone);
  }
  services.state.stateChanged.Set();
}

void CDacTestDlg::OnDone(int result) {
  RequestEnd();
  // The worker ends at once, or after the box of a failed write: the dialog
  // stays until it has, keeping the event loop running for that box.
  if (workerRunning_) {
    closeResult_ = result;
    return;
  }
  services.toolkit.EndDialog(window_, result);
}

void CDacTestDlg::OnWorkerUpdate() {
  std::string text;
  {
    std::lock_guard guard(outputLock);
    text = testVoltageText;
  }
  services.toolkit.SetControlText(window_, IDC_DAC_VOLTAGE, text);
}

void CDacTestDlg::OnWorkerEnded() {
  worker_.reset();
  workerRunning_ = false;
  if (closeResult_) services.toolkit.EndDialog(window_, *closeResult_);
}

// The window went without Done (the program is closing): the worker must not
// post to it any more.
void CDacTestDlg::JoinWorker() {
  if (!worker_) return;
  {
    std::lock_guard guard(outputLock);
    windowGone = true;
  }
  RequestEnd();
  worker_.reset();
  workerRunning_ = false;
}

}  // namespace kelm
