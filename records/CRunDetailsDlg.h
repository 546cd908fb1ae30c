#pragma once
// Calibration > Details..., and what the window asks before a board's first
// record: who calibrates, the board's asset id and the room. Invalid input
// is said in a box and the dialog stays open; Cancel gives nothing.

#include <optional>
#include <string>

#include "common/toolkit/DialogTemplate.h"
#include "common/toolkit/Toolkit.h"
#include "records/CalibrationRecord.h"

namespace kelm::records {

inline constexpr int IDD_RUN_DETAILS = 6140;
inline constexpr int IDC_DETAILS_OPERATOR_LABEL = 6141;
inline constexpr int IDC_DETAILS_OPERATOR = 6142;
inline constexpr int IDC_DETAILS_ASSET_LABEL = 6143;
inline constexpr int IDC_DETAILS_ASSET = 6144;
inline constexpr int IDC_DETAILS_CELSIUS_LABEL = 6145;
inline constexpr int IDC_DETAILS_CELSIUS = 6146;
inline constexpr int IDC_DETAILS_HUMIDITY_LABEL = 6147;
inline constexpr int IDC_DETAILS_HUMIDITY = 6148;
inline constexpr int IDC_DETAILS_NOTE = 6149;

const DialogTemplate& RunDetailsTemplate();

struct RunDetailsAnswer {
  std::string operatorName;
  std::string assetId;  // empty: not known
  Ambient ambient;
  bool operator==(const RunDetailsAnswer&) const = default;
};

class CRunDetailsDlg final : public IWindowHandler {
 public:
  // `known` fills the fields; `board` names the board whose asset id is
  // asked, -1 when no board is open (the field is then disabled).
  CRunDetailsDlg(IToolkit& toolkit, WindowId parent, RunDetailsAnswer known, int board);

  // What the operator gave, every text trimmed; none for Cancel.
  std::optional<RunDetailsAnswer> Run();

  bool OnInitDialog(WindowId self) override;
  bool OnCommand(int id) override;

 private:
  // The fields as typed, or none after a box saying what is wrong.
  std::optional<RunDetailsAnswer> Typed();
  std::nullopt_t Refuse(const std::string& text);

  IToolkit& toolkit_;
  WindowId parent_;
  WindowId window_ = kNoWindow;
  RunDetailsAnswer known_;
  int board_;
  std::optional<RunDetailsAnswer> answer_;
};

}  // namespace kelm::records
