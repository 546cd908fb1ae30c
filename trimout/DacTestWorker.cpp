// The output test's worker: it walks the codes as testState says, holding
// each code of a run for two to three seconds. It never polls: it waits on
// the clock and on the state's change event, so a paused test costs nothing
// and Stop, Step and Done reach it at once.

#include <chrono>

#include "trimout/CDacTestDlg.h"
#include "trimout/DacRange.h"
#include "trimout/DacTestSequence.h"

namespace kelm {
namespace {

// The hold is counted in whole seconds from t0, read before the code is
// written, so a code stays on the output between two and three seconds.
constexpr std::chrono::seconds kHoldSeconds{3};

constexpr int kDaModeCode = 2;

class Walk {
 public:
  explicit Walk(CDacTestDlg& dlg)
      : dlg_(dlg), state_(dlg.services.state), clock_(dlg.services.clock),
        output_(dlg.host.OutputSetup()) {}

  void Run() {
    AdoptTestSettings(dlg_.choice, output_, dlg_.services.library);
    unipolar_ = output_.unipolar;
    const auto codes = TestSequence(unipolar_);
    for (;;) {
      if (!Pass(codes)) return;
      // Done also sets the event; the look clears it.
      if (state_.testEvent.TryWait()) return;
    }
  }

 private:
  // One pass from the first code; false when a write failed.
  bool Pass(std::span<const std::int32_t> codes) {
    std::size_t i = 0;
    while (i < codes.size()) {
      const auto t0 = std::chrono::floor<std::chrono::seconds>(clock_.Now());
      std::int32_t s = state_.testState.load();
      if (s == kTestRun) {
        if (!Write(codes[i])) return false;
        s = Hold(t0 + kHoldSeconds);
        ++i;
      }
      if (s == kTestStep) {
        if (i == codes.size()) i = 0;
        if (!Write(codes[i])) return false;
        // A Stop, Start or Done pressed meanwhile stands.
        std::int32_t expected = kTestStep;
        state_.testState.compare_exchange_strong(expected, kTestPaused);
        ++i;
      } else if (s == kTestDone) {
        return true;
      } else if (s != kTestRun) {
        clock_.WaitUntil(IClock::kNever, state_.stateChanged);
      }
    }
    return true;
  }

  // Until the deadline, or until a button other than Start ends the hold at
  // once; the state that ended it.
  std::int32_t Hold(IClock::Duration deadline) {
    for (;;) {
      const bool changed = clock_.WaitUntil(deadline, state_.stateChanged);
      const std::int32_t s = state_.testState.load();
      if (!changed || s != kTestRun) return s;
    }
  }

  // The text goes to the dialog before the code is written. False, after
  // the box, when the library did not take the code.
  bool Write(std::int32_t code) {
    std::int32_t result;
    {
      std::lock_guard guard(dlg_.outputLock);
      if (state_.testState.load() == kTestDone || dlg_.windowGone) return true;
      dlg_.testVoltageText = TestVoltageText(code, unipolar_);
      dlg_.services.toolkit.PostMessage(dlg_.Window(), WM_WORKER_UPDATE, 0, 0);
      result = dlg_.services.library.QX_SetDaOutput(output_.outputDevice, double(code), kDaModeCode);
    }
    if (result == 1) return true;
    dlg_.services.toolkit.MessageBox(dlg_.Window(), "DacTestBackgroundLoop, QX_SetDaOutput error",
                                     BoxButtons::Ok, BoxIcon::None);
    return false;
  }

  CDacTestDlg& dlg_;
  DacTestState& state_;
  IClock& clock_;
  const DacOutputSetup output_;
  int unipolar_ = 0;
};

}  // namespace

void AdoptTestSettings(const DacTestChoice& choice, const DacOutputSetup& output,
                       IAcquisitionLibrary& library) {
  output.unipolar = choice.bipolarChecked ? 0 : 1;
  // The library's results are not examined: a failed allocation shows up as
  // a failed write.
  if (choice.dac0Checked && output.dacNumber == 1) {
    library.QX_ReleaseDevice(output.outputDevice);
    output.outputDevice = library.QX_AllocateDevice("DAC0", output.boardIndex);
    output.dacNumber = 0;
  } else if (!choice.dac0Checked && output.dacNumber != 1) {
    library.QX_ReleaseDevice(output.outputDevice);
    output.outputDevice = library.QX_AllocateDevice("DAC1", output.boardIndex);
    output.dacNumber = 1;
  }
  // So that the wizard's texts fit the range the test has set up.
  output.voltsPerBit = VoltsPerBitOf(output.unipolar);
  library.QX_SetDataOffset(output.outputDevice, output.unipolar == 1 ? "UNIPOLAR" : "BIPOLAR");
  library.QX_InitDevice(output.outputDevice);
}

void DacTestWorker(CDacTestDlg& dlg) {
  Walk(dlg).Run();
  std::lock_guard guard(dlg.outputLock);
  if (!dlg.windowGone) dlg.services.toolkit.PostMessage(dlg.Window(), WM_WORKER_ENDED, 0, 0);
}

}  // namespace kelm
