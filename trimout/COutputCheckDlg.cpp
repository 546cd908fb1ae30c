/*
 * Walks the technician through a list of output points, one meter reading at a time. Initialising
 * the dialog drives the first point; after that, each accepted reading is graded, added to the
 * table and followed by the next drive. The results vector doubles as the progress counter: its
 * size is the index of the point now on the output, and when it equals the number of points the
 * check is complete. Run judges success by that same count.
 */
#include "trimout/COutputCheckDlg.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "common/toolkit/Format.h"

namespace kelm {
namespace {

constexpr std::uint32_t V = kVisible;

constexpr std::array kOutputCheckControls = {
    ControlTemplate{IDC_CHECK_PROMPT, ControlKind::Static, "", 10, 10, 200, 28, V},
    ControlTemplate{IDC_CHECK_READING, ControlKind::Edit, "", 220, 10, 56, 12, V | kBorder | kTabStop,
                    IDC_CHECK_PROMPT},
    ControlTemplate{IDC_CHECK_RECORD, ControlKind::DefaultPushButton, "&Record", 220, 26, 56, 14,
                    V | kTabStop},
    ControlTemplate{IDC_CHECK_TABLE, ControlKind::Table, "", 10, 44, 266, 68, V},
    ControlTemplate{IDC_CHECK_VERDICT, ControlKind::Static, "", 10, 118, 200, 8, V},
    ControlTemplate{IDOK, ControlKind::PushButton, "&Close", 226, 116, 50, 14, V | kTabStop},
};

// The reading as typed: a number of volts and nothing else.
std::optional<double> Volts(const std::string& text) {
  char* end = nullptr;
  // strtod stops at the first character that is no part of the number, and the loop then steps
  // over blanks and a unit: "-9.99969 V" gives -9.99969, while "5x" leaves the x and is refused
  // below.
  const double value = std::strtod(text.c_str(), &end);
  while (end && (*end == ' ' || *end == 'V' || *end == 'v')) ++end;
  // strtod also reads "inf" and "nan" as numbers, hence the isfinite test before a value can reach
  // the grading.
  if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

const DialogTemplate& OutputCheckTemplate() {
  static const DialogTemplate t{IDD_OUTPUT_CHECK, "Verify", 286, 136, "MS Sans Serif", 8,
                                kSystemMenu, kOutputCheckControls};
  return t;
}

COutputCheckDlg::COutputCheckDlg(IToolkit& toolkit, WindowId parent, std::string caption,
                                 std::vector<OutputPoint> points, Drive drive, Grade grade,
                                 std::vector<records::PointResult> asFound)
    : toolkit_(toolkit),
      parent_(parent),
      caption_(std::move(caption)),
      points_(std::move(points)),
      drive_(std::move(drive)),
      grade_(std::move(grade)),
      asFound_(std::move(asFound)) {}

std::optional<std::vector<records::PointResult>> COutputCheckDlg::Run() {
  toolkit_.CreateDialogWindow(OutputCheckTemplate(), *this, parent_);
  toolkit_.RunModalLoop(window_);
  // The modal loop's result is not consulted, as Close ends with IDOK even halfway: two readings
  // out of three points return nothing.
  if (results_.size() != points_.size()) return std::nullopt;
  return results_;
}

bool COutputCheckDlg::OnInitDialog(WindowId self) {
  window_ = self;
  toolkit_.SetWindowText(self, caption_);
  table_ = "Point\tCode\tExpected V\tMeter V\tError\tResult";
  toolkit_.SetControlText(self, IDC_CHECK_TABLE, table_);
  NextPoint();
  return true;
}

bool COutputCheckDlg::OnCommand(int id) {
  switch (id) {
    case IDC_CHECK_RECORD: Record(); return true;
    case IDOK:
    case IDCANCEL: toolkit_.EndDialog(window_, IDOK); return true;
    default: return false;
  }
}

// With 2 of 3 results held, this drives points_[2] and prompts "Point 3 of 3".
void COutputCheckDlg::NextPoint() {
  toolkit_.SetControlText(window_, IDC_CHECK_READING, "");
  if (results_.size() == points_.size()) {
    toolkit_.SetControlText(window_, IDC_CHECK_PROMPT, "Verification complete");
    toolkit_.SetControlText(window_, IDC_CHECK_VERDICT, records::CheckVerdict(asFound_, results_));
    toolkit_.EnableControl(window_, IDC_CHECK_RECORD, false);
    toolkit_.EnableControl(window_, IDC_CHECK_READING, false);
    return;
  }
  const OutputPoint& p = points_[results_.size()];
  // Driven before the prompt is written, since the prompt states that the output is already at the
  // code. On failure the results stay short, so Run returns none.
  if (!drive_(p.code)) {
    toolkit_.EndDialog(window_, IDCANCEL);
    return;
  }
  toolkit_.SetControlText(
      window_, IDC_CHECK_PROMPT,
      Format("Point %d of %d: the output is at code %d (%+.6f volts).\nType the meter's reading "
             "in volts, then click Record",
             static_cast<int>(results_.size()) + 1, static_cast<int>(points_.size()), p.code, p.volts));
}

void COutputCheckDlg::Record() {
  // Keeps a Record command arriving after the last point from indexing past the end of points_.
  if (results_.size() == points_.size()) return;
  const std::optional<double> reading = Volts(toolkit_.GetControlText(window_, IDC_CHECK_READING));
  if (!reading) {
    toolkit_.MessageBox(window_, "Type the meter's reading in volts, such as -9.99969",
                        BoxButtons::Ok, BoxIcon::Exclamation);
    return;
  }
  const OutputPoint& point = points_[results_.size()];
  const records::PointResult r = grade_(point, *reading);
  // Must precede NextPoint, which picks the point by the new size.
  results_.push_back(r);
  table_ += Format("\n%s\t%d\t%+.6f\t%+.6f\t%+d\t%s", r.label.c_str(), point.code, r.expectedVolts,
                   *reading, r.errorCodes, records::Verdict(r));
  toolkit_.SetControlText(window_, IDC_CHECK_TABLE, table_);
  NextPoint();
}

}  // namespace kelm
