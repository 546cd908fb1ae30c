#pragma once
// The small window beside the wizard that shows, for every range, gain slot
// and calibration point, whether the point has not run, passed or failed, and
// highlights the row of the page on screen. A click on a cell takes the wizard
// to that point. It owns no calibration data: it reads the wizard's.

#include "common/toolkit/Toolkit.h"
#include "platform/Profile.h"

namespace kelm {

class CTriminDlg;

class CResultsDlg final : public IWindowHandler {
 public:
  // Creates the window, owned by the wizard's; ShowResultsDialog shows it.
  CResultsDlg(IToolkit& toolkit, IProfile& profile, CTriminDlg& mainDlg);
  ~CResultsDlg() override;
  CResultsDlg(const CResultsDlg&) = delete;
  CResultsDlg& operator=(const CResultsDlg&) = delete;

  WindowId Window() const { return window_; }

  // Headers and visible cells for the open board's model, then the images.
  void LayoutGrid();
  // The images of all cells from the wizard's statuses and page.
  void UpdateImages();
  void OnCellClicked(int id);

  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;
  void OnDestroy() override;

  CTriminDlg* m_pMainDlg;

 private:
  IToolkit& toolkit_;
  IProfile& profile_;
  WindowId window_ = kNoWindow;
};

}  // namespace kelm
