/*
 * Carries the operator's answers into the RecordServices, where they count at once, and into the
 * bench settings in memory and on disk. Serve and TakeBoard fill the services from what is
 * remembered, AskIfNeeded decides whether Ask shows the dialog, and Ask hands the answers to
 * Remember. What has been asked is kept in the object, so one object should serve the whole
 * program run.
 */
#include "records/RunDetails.h"

#include "records/CRunDetailsDlg.h"

namespace kelm::records {

RunDetails::RunDetails(IPrivateProfileWriter& writer, std::string settingsPath)
    : writer_(writer), path_(std::move(settingsPath)) {}

void RunDetails::Serve(RecordServices& services) {
  services.details = this;
  if (!services.settings.rememberedOperator.empty()) services.operatorName = services.settings.rememberedOperator;
}

void RunDetails::TakeBoard(RecordServices& services, int board) {
  const auto asset = services.settings.assets.find(board);
  // A board without an asset id clears the field, or the id of the board opened before would go
  // into this one's records.
  services.assetId = asset != services.settings.assets.end() ? asset->second : std::string();
}

void RunDetails::AskIfNeeded(IToolkit& toolkit, RecordServices& services, int board, WindowId owner) {
  // Once board 0 has been asked about, board 1 without an asset id still brings up the dialog,
  // while board 2 with one in the settings does not; a negative board is never a reason to ask a
  // second time.
  if (asked_ && (board < 0 || boardsAsked_.count(board) != 0 || services.settings.assets.count(board) != 0))
    return;
  Ask(toolkit, services, board, owner);
}

void RunDetails::Ask(IToolkit& toolkit, RecordServices& services, int board, WindowId owner) {
  // Cancelled or not, the question is not put again in this program run:
  // Details... is there to change the answers.
  asked_ = true;
  if (board >= 0) boardsAsked_.insert(board);
  CRunDetailsDlg dialog(toolkit, owner, {services.operatorName, board >= 0 ? services.assetId : "", services.ambient},
                        board);
  const std::optional<RunDetailsAnswer> answer = dialog.Run();
  if (!answer) return;
  services.operatorName = answer->operatorName;
  services.ambient = answer->ambient;
  if (board >= 0) services.assetId = answer->assetId;
  std::string error;
  // The services already hold the answers here, so a failed write costs only the remembering.
  if (!Remember(services.settings, answer->operatorName, board, answer->assetId, error))
    toolkit.MessageBox(owner,
                       "The bench settings could not be written:\n" + error +
                           "\nThe details stand for this program run's records only.",
                       BoxButtons::Ok, BoxIcon::Exclamation);
}

bool RunDetails::Remember(BenchSettings& settings, const std::string& operatorName, int board,
                          const std::string& assetId, std::string& error) {
  bool written = true;
  if (operatorName != settings.rememberedOperator) {
    written = writer_.WriteString(path_, kDetailsSection, kOperatorKey, operatorName, error);
    settings.rememberedOperator = operatorName;
  }
  if (board < 0) return written;
  const auto known = settings.assets.find(board);
  // An unknown board compares as empty text, so a blank answer for it writes nothing.
  if (assetId == (known != settings.assets.end() ? known->second : std::string())) return written;
  // The first failure is the one said.
  std::string assetError;
  // The write stands before `&& written`, so the asset id is written even when the operator's name
  // failed.
  if (!writer_.WriteString(path_, kAssetsSection, AssetKey(board), assetId, assetError) && written) {
    written = false;
    error = assetError;
  }
  // Erased rather than kept empty, because AskIfNeeded takes an entry's presence to mean that the
  // board has an asset id.
  if (assetId.empty())
    settings.assets.erase(board);
  else
    settings.assets[board] = assetId;
  return written;
}

}  // namespace kelm::records
