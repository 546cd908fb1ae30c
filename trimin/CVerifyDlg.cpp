/*
 * Walks the operator through a list of points and turns a measured block for each into a graded
 * table row. The size of results_ is the progress: it is the index of the point on screen, and the
 * check is complete when it equals the size of points_. Measure starts a worker, which posts
 * WM_VERIFY_BLOCK_DONE; BlockDone then grades on the window's side and calls ShowPrompt for the
 * next point. While block_ is set the worker may be writing samples_, so the buffer is read after
 * block_ is dropped.
 */
#include "trimin/CVerifyDlg.h"

#include <array>

#include "common/toolkit/Format.h"

namespace kelm {
namespace {

constexpr std::uint32_t V = kVisible;

constexpr std::array kVerifyControls = {
    ControlTemplate{IDC_VERIFY_PROMPT, ControlKind::Static, "", 10, 10, 200, 20, V},
    ControlTemplate{IDC_VERIFY_MEASURE, ControlKind::DefaultPushButton, "&Measure", 220, 10, 56, 14,
                    V | kTabStop},
    ControlTemplate{IDC_VERIFY_TABLE, ControlKind::Table, "", 10, 36, 266, 76, V},
    ControlTemplate{IDC_VERIFY_VERDICT, ControlKind::Static, "", 10, 118, 200, 8, V},
    ControlTemplate{IDOK, ControlKind::PushButton, "&Close", 226, 116, 50, 14, V | kTabStop},
};

}  // namespace

const DialogTemplate& VerifyTemplate() {
  static const DialogTemplate t{IDD_VERIFY, "Verify", 286, 136, "MS Sans Serif", 8, kSystemMenu,
                                kVerifyControls};
  return t;
}

CVerifyDlg::CVerifyDlg(IToolkit& toolkit, WindowId parent, std::string caption,
                       std::vector<VerifyPoint> points, const AcquisitionSetup& setup,
                       AcquireBlock acquire, Grade grade, std::vector<records::PointResult> asFound)
    : toolkit_(toolkit),
      parent_(parent),
      caption_(std::move(caption)),
      points_(std::move(points)),
      setup_(setup),
      acquire_(std::move(acquire)),
      grade_(std::move(grade)),
      asFound_(std::move(asFound)) {}

CVerifyDlg::~CVerifyDlg() { block_.reset(); }

// OnInitDialog has to run inside CreateDialogWindow, since it sets the window_ that the modal loop
// is given. Completion is judged by counting results: closing after 3 of 5 points gives nullopt.
std::optional<std::vector<records::PointResult>> CVerifyDlg::Run() {
  toolkit_.CreateDialogWindow(VerifyTemplate(), *this, parent_);
  toolkit_.RunModalLoop(window_);
  if (results_.size() != points_.size()) return std::nullopt;
  return results_;
}

bool CVerifyDlg::OnInitDialog(WindowId self) {
  window_ = self;
  toolkit_.SetWindowText(self, caption_);
  table_ = "Point\tApplied V\tExpected\tMeasured\tError\tResult";
  toolkit_.SetControlText(self, IDC_VERIFY_TABLE, table_);
  ShowPrompt();
  return true;
}

bool CVerifyDlg::OnCommand(int id) {
  switch (id) {
    case IDC_VERIFY_MEASURE: Measure(); return true;
    case IDOK:
    case IDCANCEL: Close(); return true;
    default: return false;
  }
}

std::intptr_t CVerifyDlg::OnMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t) {
  if (msg == WM_VERIFY_BLOCK_DONE) BlockDone(static_cast<int>(static_cast<std::intptr_t>(wParam)));
  return 0;
}

void CVerifyDlg::ShowPrompt() {
  if (results_.size() == points_.size()) {
    toolkit_.SetControlText(window_, IDC_VERIFY_PROMPT, "Verification complete");
    toolkit_.SetControlText(window_, IDC_VERIFY_VERDICT, records::CheckVerdict(asFound_, results_));
    toolkit_.EnableControl(window_, IDC_VERIFY_MEASURE, false);
    return;
  }
  const VerifyPoint& p = points_[results_.size()];
  toolkit_.SetControlText(
      window_, IDC_VERIFY_PROMPT,
      Format("Point %d of %d: apply %+.6f volts to Channel 0,\nthen click Measure",
             static_cast<int>(results_.size()) + 1, static_cast<int>(points_.size()), p.volts));
}

void CVerifyDlg::Measure() {
  // A set block_ means a block is in flight, and a second one would write into the same samples_.
  // The size test keeps points_[results_.size()] in range for BlockDone.
  if (block_ || results_.size() == points_.size()) return;
  toolkit_.EnableControl(window_, IDC_VERIFY_MEASURE, false);
  toolkit_.EnableControl(window_, IDOK, false);
  toolkit_.BeginWaitCursor();
  setup_.samples = samples_.data();
  setup_.sampleCount = static_cast<std::uint32_t>(samples_.size());
  // acquire_ gets a copy of setup_, so the fields it changes stay with that block, while the
  // samples pointer in the copy still leads to samples_.
  block_ = toolkit_.StartWorker([this] {
    AcquisitionSetup setup = setup_;
    const int result = acquire_(setup);
    toolkit_.PostMessage(window_, WM_VERIFY_BLOCK_DONE,
                         static_cast<std::uintptr_t>(static_cast<std::intptr_t>(result)), 0);
  });
}

void CVerifyDlg::BlockDone(int result) {
  // This comes first because a set block_ makes Measure return early and makes Close wait.
  block_.reset();
  toolkit_.EndWaitCursor();
  // Closed while the block was taken: the point is not shown any more.
  if (closeAsked_) {
    toolkit_.EndDialog(window_, IDOK);
    return;
  }
  toolkit_.EnableControl(window_, IDOK, true);
  toolkit_.EnableControl(window_, IDC_VERIFY_MEASURE, true);
  if (result != 0) {
    // The failure has been shown; the point can be measured again.
    toolkit_.MessageBox(window_, Format("Unable to make measurements\nError = %d", result),
                        BoxButtons::Ok, BoxIcon::Exclamation);
    return;
  }
  const int mean = AverageBlock(samples_, setup_.unipolar, setup_.boardModel);
  // The low 16 bits are read by range: 0xFFF0 is 65520 when unipolar and -16 when bipolar, the
  // same reading the wizard gives the expected codes.
  const int measured = setup_.unipolar ? static_cast<int>(static_cast<std::uint16_t>(mean))
                                       : static_cast<int>(static_cast<std::int16_t>(mean));
  const VerifyPoint& point = points_[results_.size()];
  const records::PointResult r =
      grade_(point, measured, BlockStandardDeviation(samples_, setup_.unipolar, setup_.boardModel));
  // Adding the result is what moves the check on to the next point, so it comes before ShowPrompt.
  // A failed block returns above and leaves the same point on screen.
  results_.push_back(r);
  table_ += Format("\n%s\t%+.6f\t%d\t%d\t%+d\t%s", r.label.c_str(), r.expectedVolts, r.expectedCode,
                   r.measuredCode, r.errorCodes, records::Verdict(r));
  toolkit_.SetControlText(window_, IDC_VERIFY_TABLE, table_);
  ShowPrompt();
}

void CVerifyDlg::Close() {
  // The block in flight ends first: the window goes once it is in (Escape,
  // the close box, or the program told to end).
  if (block_) {
    closeAsked_ = true;
    return;
  }
  // The dialog code is IDOK for Escape and Close alike, as Run looks at results_ instead.
  toolkit_.EndDialog(window_, IDOK);
}

}  // namespace kelm
