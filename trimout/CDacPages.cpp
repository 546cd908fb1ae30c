#include "trimout/CDacPages.h"

#include <algorithm>

#include "trimout/CTrimoutDlg.h"
#include "trimout/TrimoutTemplates.h"

namespace kelm {

using namespace trimout;

// ------------------------------------------------------------ any page

WindowId CDacPage::Create(WindowId parent) {
  toolkit_.CreateDialogWindow(tmpl_, *this, parent);
  return window_;
}

void CDacPage::Destroy() {
  // A page already gone is left alone, so closing it twice does no harm.
  if (window_ != kNoWindow) toolkit_.DestroyWindow(window_);
}

bool CDacPage::OnInitDialog(WindowId self) {
  // Stored during creation, since the rest of the initialisation and Create's return value both
  // rely on it.
  window_ = self;
  return true;
}

bool CDacPage::OnCommand(int id) {
  if (id != IDOK && id != IDCANCEL) return false;
  Destroy();
  return true;
}

void CDacPage::OnDestroy() { window_ = kNoWindow; }

// ------------------------------------------------------------ settings

CDacSettingsPage::CDacSettingsPage(IToolkit& toolkit) : CDacPage(toolkit, DacSettingsTemplate()) {}

bool CDacSettingsPage::OnInitDialog(WindowId self) {
  CDacPage::OnInitDialog(self);
  toolkit_.SetCheck(self, wizard_->unipolar == 1 ? IDC_UNIPOLAR : IDC_BIPOLAR, true);
  toolkit_.SetCheck(self, wizard_->dacNumber == 1 ? IDC_DAC1 : IDC_DAC0, true);
  return true;
}

bool CDacSettingsPage::OnCommand(int id) {
  if (id != IDOK) return CDacPage::OnCommand(id);
  Accept();
  return true;
}

bool CDacSettingsPage::Dac0Checked() const { return toolkit_.GetCheck(Window(), IDC_DAC0); }

// Reads the buttons while the window exists, and stores the choice in the wizard before the
// restart, which allocates the device from those members.
void CDacSettingsPage::Accept() {
  const int unipolar = wizard_->unipolar;
  const int dacNumber = wizard_->dacNumber;
  wizard_->unipolar = toolkit_.GetCheck(Window(), IDC_BIPOLAR) ? 0 : 1;
  wizard_->dacNumber = Dac0Checked() ? 0 : 1;
  // The restart has run when the send returns; a failing one has destroyed
  // this page already.
  if (wizard_->unipolar != unipolar || wizard_->dacNumber != dacNumber)
    toolkit_.SendMessage(wizard_->Window(), WM_BRD_CHANGED, kRestartSettingsChanged, 0);
  Destroy();
}

// ------------------------------------------------------------ adjustment

CDacAdjustPage::CDacAdjustPage(IToolkit& toolkit)
    : CDacPage(toolkit, DacAdjustTemplate()), instructionLabel(toolkit) {
  instructionLabel.EnlargeFont(3);
}

bool CDacAdjustPage::OnInitDialog(WindowId self) {
  CDacPage::OnInitDialog(self);
  instructionLabel.Attach(self, IDC_INSTRUCTION);
  // The wizard gives each point its instruction once the output is driven;
  // until then the label is empty, not the last point's.
  text.clear();
  toolkit_.SetControlText(self, IDC_INSTRUCTION, text);
  // The nominal codes lie 46 (bipolar) or 91 (unipolar) codes inside the
  // ends of the 16-bit range: the slider reaches no code beyond them.
  const bool unipolar = wizard_->unipolar == 1;
  switch (wizard_->wizardStep) {
    case 1:
      sliderLimit = 127;
      sliderMaximum_ = 173;
      break;
    case 2:
      sliderLimit = unipolar ? 254 : 127;
      sliderMaximum_ = 254;
      break;
    default:
      sliderLimit = unipolar ? 91 : 46;
      sliderMaximum_ = sliderLimit + 127;
      break;
  }
  toolkit_.SetRange(self, IDC_SLIDER, 0, sliderMaximum_, true);
  sliderPos = sliderLimit - startOffset;
  toolkit_.SetPosition(self, IDC_SLIDER, sliderPos, true);
  return true;
}

void CDacAdjustPage::OnDestroy() {
  instructionLabel.Detach();
  CDacPage::OnDestroy();
}

void CDacAdjustPage::SetText(const std::string& instruction) {
  text = instruction;
  toolkit_.SetControlText(Window(), IDC_INSTRUCTION, text);
}

// Every notification writes the output, the end of the scroll after each
// action too: the same code may go out several times in a row.
void CDacAdjustPage::OnVScroll(int controlId, int code, int position) {
  if (controlId != IDC_SLIDER) return;
  switch (code) {
    case SB_LINEUP: --sliderPos; break;
    case SB_LINEDOWN: ++sliderPos; break;
    case SB_PAGEUP: sliderPos -= 10; break;
    case SB_PAGEDOWN: sliderPos += 10; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: sliderPos = position; break;
    default: break;
  }
  // Line and page steps can run past either end, so the position is limited before it becomes an
  // offset and reaches the DAC.
  sliderPos = std::clamp(sliderPos, 0, sliderMaximum_);
  toolkit_.SetPosition(Window(), IDC_SLIDER, sliderPos, true);
  wizard_->ApplyOffset(sliderLimit - sliderPos);
}

// ------------------------------------------------------------ save

CDacSavePage::CDacSavePage(IToolkit& toolkit) : CDacPage(toolkit, DacSaveTemplate()) {}

bool CDacSavePage::OnCommand(int id) {
  if (id != IDC_SAVE) return CDacPage::OnCommand(id);
  // A successful save sends IDOK back here and destroys this window before the call returns, so
  // nothing after it may use the window.
  wizard_->SaveCalibration();
  return true;
}

}  // namespace kelm
