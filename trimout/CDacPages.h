#pragma once
// The three child pages the output wizard shows in its right-hand area: the
// settings (DAC and range), the adjustment with its slider, and the save.
// Each is made anew from its template whenever the wizard enters its step
// and destroyed when the step changes; only the wizard's members outlive it.

#include <string>

#include "common/controls/CColorLabel.h"
#include "common/toolkit/Toolkit.h"

namespace kelm {

class CTrimoutDlg;

class CDacPage : public IWindowHandler {
 public:
  CDacPage(IToolkit& toolkit, const DialogTemplate& tmpl) : toolkit_(toolkit), tmpl_(tmpl) {}
  CDacPage(const CDacPage&) = delete;
  CDacPage& operator=(const CDacPage&) = delete;

  // Set once by the wizard's constructor.
  void SetWizard(CTrimoutDlg& wizard) { wizard_ = &wizard; }
  // Makes the page a child of the window; its initialisation runs meanwhile.
  WindowId Create(WindowId parent);
  WindowId Window() const { return window_; }
  bool HasWindow() const { return window_ != kNoWindow; }
  void Destroy();

  bool OnInitDialog(WindowId self) override;
  // IDOK and IDCANCEL end the page.
  bool OnCommand(int id) override;
  void OnDestroy() override;

 protected:
  IToolkit& toolkit_;
  CTrimoutDlg* wizard_ = nullptr;

 private:
  const DialogTemplate& tmpl_;
  WindowId window_ = kNoWindow;
};

// Template 131: "DAC 0" / "DAC 1" and "Bipolar" / "Unipolar".
class CDacSettingsPage final : public CDacPage {
 public:
  explicit CDacSettingsPage(IToolkit& toolkit);
  // Checks the wizard's DAC and range.
  bool OnInitDialog(WindowId self) override;
  // IDOK takes the operator's choice over, restarting the wizard when it
  // changed.
  bool OnCommand(int id) override;
  // Whether "DAC 0" is checked now.
  bool Dac0Checked() const;

 private:
  void Accept();
};

// Template 132: the slider that moves the offset of the current point.
class CDacAdjustPage final : public CDacPage {
 public:
  explicit CDacAdjustPage(IToolkit& toolkit);
  // Sets the slider up for the wizard's step and range at startOffset.
  bool OnInitDialog(WindowId self) override;
  void OnDestroy() override;
  void OnVScroll(int controlId, int code, int position) override;
  // Shows `text` in the instruction label.
  void SetText(const std::string& instruction);

  int startOffset = 0;
  CColorLabel instructionLabel;
  std::string text;
  int sliderPos = 0;
  int sliderLimit = 0;
  // The offsets at the slider's bottom and top, once the page is set up.
  int LowestOffset() const { return sliderLimit - sliderMaximum_; }
  int HighestOffset() const { return sliderLimit; }

 private:
  int sliderMaximum_ = 0;  // the range set, from 0
};

// Template 134: the Save button.
class CDacSavePage final : public CDacPage {
 public:
  explicit CDacSavePage(IToolkit& toolkit);
  bool OnCommand(int id) override;
};

}  // namespace kelm
