#include "trimin/CResultsDlg.h"

#include <array>

#include "common/frame/WindowPosition.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm {
namespace {

// Pixels between the wizard and the window first opened beside it.
constexpr int kGap = 8;

// Which header texts and columns a model shows. A null text leaves the
// header as it is; the pattern holds for both ranges' groups alike.
struct GridLayout {
  int model;
  std::array<const char*, 4> headers;
  std::array<bool, 4> columns;
};
constexpr std::array<GridLayout, 5> kGridLayouts = {{
    {7300, {"1", nullptr, nullptr, nullptr}, {true, false, false, false}},
    {7301, {"1", "2", "4", "8"}, {true, true, true, true}},
    {7302, {"1", "10", "100", "1000"}, {true, true, true, true}},
    {7303, {"1", "2", "4", "8"}, {true, true, true, true}},
    {7304, {"1", "10", "100", "1000"}, {true, true, true, false}},
}};

const GridLayout* FindLayout(int model) {
  for (const GridLayout& layout : kGridLayouts)
    if (layout.model == model) return &layout;
  return nullptr;
}

// [page on screen][status]
constexpr int kCellImages[2][3] = {
    {IDB_CELL_NOT_RUN, IDB_CELL_PASSED, IDB_CELL_FAILED},
    {IDB_CELL_CUR_NOT_RUN, IDB_CELL_CUR_PASSED, IDB_CELL_CUR_FAILED},
};

// Row r of the grid is the point of wizard page 3 - r: +10 V, 0 V, -10 V.
constexpr int PageOfRow(int row) { return 3 - row; }

constexpr bool IsUnipolarColumn(int column) { return column >= 4; }

}  // namespace

CResultsDlg::CResultsDlg(IToolkit& toolkit, IProfile& profile, CTriminDlg& mainDlg)
    : m_pMainDlg(&mainDlg), toolkit_(toolkit), profile_(profile) {
  toolkit_.CreateDialogWindow(ResultsTemplate(), *this, mainDlg.Window());
}

CResultsDlg::~CResultsDlg() {
  if (window_ != kNoWindow) toolkit_.DestroyWindow(window_);
}

bool CResultsDlg::OnInitDialog(WindowId self) {
  window_ = self;
  LayoutGrid();
  // Unless the operator has placed it, the window opens beside the wizard:
  // over it, it would hide the menu bar and take the clicks meant for it.
  const Rect wizard = toolkit_.GetWindowRect(m_pMainDlg->Window());
  MoveToRememberedPosition(toolkit_, profile_, self, IDD_RESULTS, wizard.right + kGap, wizard.top);
  return true;
}

bool CResultsDlg::OnCommand(int id) {
  if (id >= IDC_FIRST_CELL && id <= IDC_LAST_CELL) {
    OnCellClicked(id);
    return true;
  }
  if (id == IDCANCEL) {
    // The wizard deletes this object: nothing may touch it afterwards.
    m_pMainDlg->ShowResultsDialog(false);
    return true;
  }
  return false;
}

void CResultsDlg::OnDestroy() {
  RememberPosition(toolkit_, profile_, window_, IDD_RESULTS);
}

void CResultsDlg::LayoutGrid() {
  const GridLayout* layout = FindLayout(m_pMainDlg->Menu()->m_boardModel);
  for (int column = 0; column < kResultColumns; ++column) {
    const std::size_t slot = static_cast<std::size_t>(column % 4);
    if (layout != nullptr && layout->headers[slot] != nullptr)
      toolkit_.SetControlText(window_, GainHeaderId(column), layout->headers[slot]);
  }
  for (int id = IDC_FIRST_CELL; id <= IDC_LAST_CELL; ++id) toolkit_.ShowControl(window_, id, false);
  if (layout != nullptr) {
    for (int column = 0; column < kResultColumns; ++column) {
      const bool available = layout->columns[static_cast<std::size_t>(column % 4)];
      toolkit_.EnableControl(window_, GainHeaderId(column), available);
      for (int row = 0; row < kResultRows; ++row)
        toolkit_.ShowControl(window_, CellId(row, column), available);
    }
  }
  // The unipolar range has no negative point.
  for (int column = 4; column < kResultColumns; ++column)
    toolkit_.ShowControl(window_, CellId(2, column), false);
  UpdateImages();
}

void CResultsDlg::UpdateImages() {
  const CTriminDlg& wizard = *m_pMainDlg;
  for (int row = kResultRows - 1; row >= 0; --row) {
    const int page = PageOfRow(row);
    const int status = page == 1 ? wizard.statusNegative
                       : page == 2 ? wizard.statusZero
                                   : wizard.statusPositive;
    // An unknown status leaves the row as it was.
    if (status < kNotRun || status > kFailed) continue;
    const int image = kCellImages[wizard.page == page ? 1 : 0][status];
    for (int column = 0; column < kResultColumns; ++column)
      toolkit_.SetImage(window_, CellId(row, column), image);
  }
}

void CResultsDlg::OnCellClicked(int id) {
  const int n = id - IDC_FIRST_CELL;
  const int row = n / kResultColumns;
  const int column = n % kResultColumns;
  m_pMainDlg->GoToPoint(PageOfRow(row), IsUnipolarColumn(column) ? 1 : 0, column % 4);
}

}  // namespace kelm
