/*
 * Asks for the operator, the board's asset id and the room's temperature and humidity in a modal
 * dialog. Run creates the window, OnInitDialog keeps its handle and fills in the known values, and
 * OK has Typed check every field before the dialog closes. The caller gets a complete set of
 * accepted values, or none if the dialog was cancelled.
 */
#include "records/CRunDetailsDlg.h"

#include <array>

#include "common/toolkit/Format.h"
#include "records/DetailsText.h"

namespace kelm::records {
namespace {

constexpr std::uint32_t V = kVisible;
constexpr std::uint32_t T = kVisible | kTabStop;

// Rows are 16 units apart, with each edit field 2 units above its label; another row means moving
// the note and buttons down and raising the template's height of 120. The degree sign is written
// as its two UTF-8 bytes, and the literal is split after them because the C that follows is a hex
// digit and would be read as part of the escape.
constexpr std::array kRunDetailsControls = {
    ControlTemplate{IDC_DETAILS_OPERATOR_LABEL, ControlKind::Static, "&Operator:", 10, 10, 80, 8, V},
    ControlTemplate{IDC_DETAILS_OPERATOR, ControlKind::Edit, "", 92, 8, 150, 12, T | kBorder,
                    IDC_DETAILS_OPERATOR_LABEL},
    ControlTemplate{IDC_DETAILS_ASSET_LABEL, ControlKind::Static, "&Asset id:", 10, 26, 80, 8, V},
    ControlTemplate{IDC_DETAILS_ASSET, ControlKind::Edit, "", 92, 24, 150, 12, T | kBorder,
                    IDC_DETAILS_ASSET_LABEL},
    ControlTemplate{IDC_DETAILS_CELSIUS_LABEL, ControlKind::Static, "&Temperature (\xC2\xB0" "C):", 10, 42, 80, 8,
                    V},
    ControlTemplate{IDC_DETAILS_CELSIUS, ControlKind::Edit, "", 92, 40, 50, 12, T | kBorder,
                    IDC_DETAILS_CELSIUS_LABEL},
    ControlTemplate{IDC_DETAILS_HUMIDITY_LABEL, ControlKind::Static, "&Humidity (%RH):", 10, 58, 80, 8, V},
    ControlTemplate{IDC_DETAILS_HUMIDITY, ControlKind::Edit, "", 92, 56, 50, 12, T | kBorder,
                    IDC_DETAILS_HUMIDITY_LABEL},
    ControlTemplate{IDC_DETAILS_NOTE, ControlKind::Static,
                    "The records and the report of this program run carry these. The room may be left "
                    "empty when it is not known.",
                    10, 74, 232, 18, V},
    ControlTemplate{IDOK, ControlKind::DefaultPushButton, "OK", 138, 98, 50, 14, T},
    ControlTemplate{IDCANCEL, ControlKind::PushButton, "Cancel", 192, 98, 50, 14, T},
};

// %g drops trailing zeros and keeps six significant digits: 45.0 shows as "45". An unset value
// shows as an empty field, which Typed reads back as not known.
std::string Shown(const std::optional<double>& value) { return value ? Format("%g", *value) : std::string(); }

}  // namespace

const DialogTemplate& RunDetailsTemplate() {
  static const DialogTemplate t{IDD_RUN_DETAILS, "Calibration Details", 252, 120, "MS Sans Serif", 8,
                                kSystemMenu, kRunDetailsControls};
  return t;
}

CRunDetailsDlg::CRunDetailsDlg(IToolkit& toolkit, WindowId parent, RunDetailsAnswer known, int board)
    : toolkit_(toolkit), parent_(parent), known_(std::move(known)), board_(board) {}

// The loop needs window_, which OnInitDialog sets, so that callback must have run by the time
// CreateDialogWindow returns.
std::optional<RunDetailsAnswer> CRunDetailsDlg::Run() {
  toolkit_.CreateDialogWindow(RunDetailsTemplate(), *this, parent_);
  toolkit_.RunModalLoop(window_);
  return answer_;
}

bool CRunDetailsDlg::OnInitDialog(WindowId self) {
  window_ = self;
  toolkit_.SetControlText(self, IDC_DETAILS_OPERATOR, known_.operatorName);
  if (board_ >= 0) {
    toolkit_.SetControlText(self, IDC_DETAILS_ASSET_LABEL, Format("&Asset id of board %d:", board_));
    toolkit_.SetControlText(self, IDC_DETAILS_ASSET, known_.assetId);
  } else {
    // Without a board there is nothing to give an asset id to; Typed then hands back the known one
    // instead of reading this field.
    toolkit_.EnableControl(self, IDC_DETAILS_ASSET, false);
  }
  toolkit_.SetControlText(self, IDC_DETAILS_CELSIUS, Shown(known_.ambient.celsius));
  toolkit_.SetControlText(self, IDC_DETAILS_HUMIDITY, Shown(known_.ambient.humidityPercent));
  return true;
}

bool CRunDetailsDlg::OnCommand(int id) {
  switch (id) {
    case IDOK:
      // A refused field leaves answer_ empty and the dialog open with the typed text, so a Cancel
      // after it still returns nothing.
      answer_ = Typed();
      if (answer_) toolkit_.EndDialog(window_, IDOK);
      return true;
    case IDCANCEL: toolkit_.EndDialog(window_, IDCANCEL); return true;
    default: return false;
  }
}

// Returns nullopt so that Typed can show the message and give up in one statement.
std::nullopt_t CRunDetailsDlg::Refuse(const std::string& text) {
  toolkit_.MessageBox(window_, text, BoxButtons::Ok, BoxIcon::Exclamation);
  return std::nullopt;
}

// Stops at the first field refused, so the operator sees one message at a time. The asset id and
// the room may be empty, while the operator's name is checked even then.
std::optional<RunDetailsAnswer> CRunDetailsDlg::Typed() {
  RunDetailsAnswer typed;
  typed.operatorName = Trimmed(toolkit_.GetControlText(window_, IDC_DETAILS_OPERATOR));
  if (!IsDetailText(typed.operatorName))
    return Refuse("Type the operator's name: one line of at most 255 characters");
  typed.assetId = board_ >= 0 ? Trimmed(toolkit_.GetControlText(window_, IDC_DETAILS_ASSET)) : known_.assetId;
  if (!typed.assetId.empty() && !IsDetailText(typed.assetId))
    return Refuse("The asset id is one line of at most 255 characters");
  const std::string celsius = Trimmed(toolkit_.GetControlText(window_, IDC_DETAILS_CELSIUS));
  // Stores the parsed value and tests whether there is one, not its size, so a typed 0 is accepted
  // as a temperature.
  if (!celsius.empty() && !(typed.ambient.celsius = CelsiusOf(celsius)))
    return Refuse("Type the room's temperature in degrees Celsius, from -40 to 85, or leave it empty");
  const std::string humidity = Trimmed(toolkit_.GetControlText(window_, IDC_DETAILS_HUMIDITY));
  if (!humidity.empty() && !(typed.ambient.humidityPercent = HumidityOf(humidity)))
    return Refuse("Type the room's relative humidity in %, from 0 to 100, or leave it empty");
  return typed;
}

}  // namespace kelm::records
