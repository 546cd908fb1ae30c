/*
 * Grades measured points of one board, range by range, and turns them into stored records, reports
 * and due-date warnings. Point judges a reading and adds its uncertainty terms to the range's
 * budget, and AsFound holds such points until a save. Saved writes an incomplete record and keeps
 * a copy; Verified completes that copy when it is for the same range, and otherwise writes a
 * record of the check alone. SetBoard has to come first, since grading and records use the
 * identity and resolution it stores. Settings, store and run details are read from the shared
 * services at each call.
 */
#include "records/BoardRecords.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/toolkit/Format.h"
#include "records/Certificate.h"
#include "records/RunDetails.h"

namespace kelm::records {

// The returned function keeps a reference to `backedUp`, so that flag must outlive it. Only a
// result of 1 counts as written, and the flag is never cleared here: runs returning 1 and then 0
// leave it true.
std::function<int()> NotingBackup(std::function<int()> backup, bool& backedUp) {
  return [backup = std::move(backup), &backedUp] {
    const int written = backup();
    backedUp = backedUp || written == 1;
    return written;
  };
}

// Services and toolkit are held by reference and must outlive this object; a change made in the
// services shows up in the next record.
BoardRecords::BoardRecords(RecordServices& services, IToolkit& toolkit, std::string program)
    : services_(services), toolkit_(toolkit), program_(std::move(program)) {}

// Dropping saved_ keeps a later check from completing the previous board's record. warned_ stays,
// so a board opened again in the same program run is not warned of twice.
void BoardRecords::SetBoard(int index, int model, const BoardInfo& info, bool highResolution) {
  boardIndex_ = index;
  model_ = model;
  info_ = info;
  highResolution_ = highResolution;
  asFound_.clear();
  budgets_.clear();
  saved_.reset();
  if (services_.details) services_.details->TakeBoard(services_, index);
}

// The error in volts comes from the meter's reading when there is one, else from the codes: 2003
// measured for 2000 expected at 0.005 V per code is 3 codes, or 0.015 V.
PointResult BoardRecords::Point(const RecordRange& range, const char* label, double volts, int expectedCode,
                                int measuredCode, double voltsPerCode,
                                std::optional<double> measuredVolts, ReadingSpread spread) {
  // Only the point it was noted for takes it, whatever comes of it.
  if (measuredVolts && nextSpread_) spread = *nextSpread_;
  nextSpread_.reset();
  PointResult p;
  p.label = label;
  p.expectedVolts = volts;
  p.expectedCode = expectedCode;
  p.measuredCode = measuredCode;
  p.errorCodes = measuredCode - expectedCode;
  p.measuredVolts = measuredVolts;
  p.errorVolts = measuredVolts ? *measuredVolts - volts : p.errorCodes * voltsPerCode;
  // rfind with position 0 is a prefix test: "DAC1" takes the output tolerance, "ADC0" the one for
  // the board's input resolution.
  p.toleranceCodes = range.channel.rfind("DAC", 0) == 0
                         ? services_.settings.outputCodes
                         : services_.settings.InputToleranceCodes(highResolution_);
  p.toleranceVolts = p.toleranceCodes * voltsPerCode;
  const bool output = range.channel.rfind("DAC", 0) == 0;
  const ReferenceAccuracy& reference = output ? services_.settings.meter : services_.settings.source;
  // The range's full scale for a "ppm of range" term: the half span of a
  // bipolar range (32768 or 2048 input codes, 32722 DAC codes), the whole
  // span of a unipolar one.
  const int halfSpanCodes = output ? 32722 : highResolution_ ? 32768 : 2048;
  // For a 12-bit input at 0.005 V per code, the bipolar range term is 0.005 * 2048 = 10.24 V; a
  // unipolar range at 0.0025 V per code doubles the half span and comes to 10.24 V as well.
  BudgetInputs inputs;
  inputs.reference = reference.ForRange(range.unipolar != 0);
  inputs.readingVolts = measuredVolts ? *measuredVolts : volts;
  inputs.rangeVolts = voltsPerCode * halfSpanCodes * (range.unipolar ? 2 : 1);
  inputs.spreadVolts = spread.standardDeviationVolts;
  inputs.readings = spread.count;
  inputs.codeWidthVolts = voltsPerCode;
  // Only a meter reads the point; an input's source is set, not read.
  inputs.meterResolutionVolts = output ? reference.resolutionVolts : 0.0;
  // The errors and tolerances above have to be filled in before Judge gets the point.
  const Uncertainty u = PointUncertainty(inputs);
  Judge(p, u, services_.settings.rule);
  AddToBudget(budgets_[range], u.contributions);
  return p;
}

// The first point of a range makes room for all three, so points may arrive in any order; a slot
// not measured keeps an empty label, by which Saved skips it. Measuring a point again replaces its
// earlier result.
void BoardRecords::AsFound(const RecordRange& range, RecordPoint point, const PointResult& result) {
  std::vector<PointResult>& points = asFound_[range];
  if (points.size() <= static_cast<std::size_t>(point)) points.resize(kPointPositive + 1);
  points[static_cast<std::size_t>(point)] = result;
}

// Builds a record with exactly one range, which is why the other methods go straight to ranges[0].
// The operator, asset id and room are copied as they stand now, so they must be asked for before
// this call.
CalibrationRecord BoardRecords::NewRecord(RecordKind kind, const RecordRange& range) const {
  CalibrationRecord r;
  r.time = services_.wallClock.Now();
  // The run id is made from the time, so the time is set first.
  r.run = NewRunId(r.time);
  r.kind = kind;
  r.boardIndex = boardIndex_;
  r.model = model_;
  r.boardLevel = info_.boardLevel;
  r.optionFlags = info_.optionFlags;
  // The board info is kept byte by byte in memory order, two hex digits each, so a byte of 10 is
  // written as "0A". Reading it as unsigned char keeps bytes above 127 from turning negative in
  // the format.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&info_);
  for (std::size_t i = 0; i < sizeof info_; ++i) r.boardInfoHex += Format("%02X", bytes[i]);
  r.program = program_;
  r.version = services_.version;
  r.operatorName = services_.operatorName;
  r.session = services_.session;
  r.instruments = RunInstruments();
  r.laboratory = services_.settings.laboratory;
  r.laboratoryAddress = services_.settings.laboratoryAddress;
  r.assetId = services_.assetId;
  r.ambient = services_.ambient;
  r.rule = services_.settings.rule;
  RangeResult rr;
  rr.channel = range.channel;
  rr.inputConfig = range.inputConfig;
  rr.unipolar = range.unipolar;
  rr.gain = range.gain;
  r.ranges.push_back(rr);
  return r;
}

void BoardRecords::Saved(const RecordRange& range, const std::vector<AdjustmentPoint>& adjustment,
                         const std::string& backupFile, WindowId owner) {
  // Asked first, because NewRecord copies the answers.
  AskDetails(owner);
  CalibrationRecord r = NewRecord(RecordKind::Calibration, range);
  // Points never measured in this run (the unipolar range has no negative
  // point) have no as-found figures.
  if (auto found = asFound_.find(range); found != asFound_.end())
    for (const PointResult& p : found->second)
      if (!p.label.empty()) r.ranges[0].asFound.push_back(p);
  r.ranges[0].adjustment = adjustment;
  r.ranges[0].budget = budgets_[range];
  r.backupFile = backupFile;
  r.saved = true;
  // The points now belong to this record; left here, they would be taken as found by the next save
  // of the range too.
  asFound_.erase(range);
  // In progress until its as-left points complete it.
  Append(r, false, owner);
  // Kept even if the write failed, so that Verified can still write the whole record. It replaces
  // an earlier save that was never checked.
  saved_ = r;
}

// A completed record is the saved one with its run id unchanged and its time moved to the check.
// Without a matching save a new record is made, with the same points as found and as left.
void BoardRecords::Verified(const RecordRange& range, const std::vector<PointResult>& asLeft,
                            bool afterSave, WindowId owner) {
  CalibrationRecord r;
  if (afterSave && SavedIs(range)) {
    r = *saved_;
    r.time = services_.wallClock.Now();
  } else {
    AskDetails(owner);
    r = NewRecord(RecordKind::Verification, range);
    r.ranges[0].asFound = asLeft;  // a check finds the board as it leaves it
  }
  r.ranges[0].asLeft = asLeft;
  AddToBudget(r.ranges[0].budget, budgets_[range]);
  budgets_.erase(range);
  // Only a record with a save can be marked worse; a check alone changed nothing on the board.
  r.ranges[0].madeWorse = MadeWorse(r.ranges[0].asFound, asLeft) && r.saved;
  // Dropped even when this check was of another range, so a save can be completed only by the very
  // next check.
  saved_.reset();
  Append(r, true, owner);
}

// Channel, configuration, polarity and gain must all agree: a save at gain 1 is not completed by a
// check of the same channel at gain 2.
bool BoardRecords::SavedIs(const RecordRange& range) const {
  if (!saved_) return false;
  const RangeResult& saved = saved_->ranges[0];
  return RecordRange{saved.channel, saved.inputConfig, saved.unipolar, saved.gain} == range;
}

std::vector<PointResult> BoardRecords::SavedAsFound(const RecordRange& range) const {
  return SavedIs(range) ? saved_->ranges[0].asFound : std::vector<PointResult>{};
}

// Takes the record by value, so the due date set here does not reach the caller's copy. A missing
// store or a failed write is only told to the operator; the caller carries on either way.
void BoardRecords::Append(CalibrationRecord record, bool complete, WindowId owner) {
  // The board is next due from a run that leaves it passing; one that fails
  // leaves it due now, which no date says.
  if (complete && Passed(record)) record.dueDate = LocalDate(AddMonths(record.time, services_.settings.dueMonths));
  std::string error;
  if (!services_.store)
    error = services_.storeError;
  else if (services_.store->Put(record, complete, error))
    return;
  Say(owner, "The calibration record could not be written:\n" + error);
}

// Without a store the state is worked out from no calibration at all, as for a board without a
// passing record.
DueState BoardRecords::Due(int boardIndex) const {
  return DueStateOf(services_.store ? services_.store->LastPassing(boardIndex) : std::nullopt,
                    services_.settings.dueMonths);
}

std::string BoardRecords::SummaryNote(int boardIndex) const {
  const DueState state = Due(boardIndex);
  if (!state.lastCalibration) return "Last Calibration = None Recorded\nCalibration Due = Unknown";
  return "Last Calibration = " + LocalDate(*state.lastCalibration) +
         "\nCalibration Due = " + LocalDate(*state.due);
}

// Instruments found by an automatic run replace those of the settings altogether; the two lists
// are never merged. With only a meter due date set and no meter typed, the settings' list gains
// one "Meter" entry carrying that date.
std::vector<Instrument> BoardRecords::RunInstruments() const {
  if (!services_.instruments.empty()) return services_.instruments;
  std::vector<Instrument> instruments = services_.settings.instruments;
  for (const char* role : {"Source", "Meter"}) {
    const std::string& due = services_.settings.DueOf(role);
    const bool typed = std::any_of(instruments.begin(), instruments.end(),
                                   [role](const Instrument& i) { return i.role == role; });
    if (!due.empty() && !typed) instruments.push_back({role, "", "", "", "", "", "(not identified)", due});
  }
  return instruments;
}

// The three warnings are independent, and one call may show them all.
void BoardRecords::WarnIfPastDue(WindowId owner) {
  if (!services_.store && !toldNoStore_) {
    // Once per program run, before anything is calibrated without a record.
    toldNoStore_ = true;
    Say(owner, services_.storeError + "\nThe calibration goes on without records.");
  }
  if (!toldOverdue_) {
    // Once per program run as well: the record and its report keep saying so.
    std::string overdue;
    // The flag is set only when something was overdue, so an instrument whose date passes while
    // the program runs is still reported at a later call.
    const WallTime now = services_.wallClock.Now();
    for (const Instrument& i : RunInstruments())
      if (IsOverdue(i, now)) overdue += "\n" + OverdueText(i);
    if (!overdue.empty()) {
      toldOverdue_ = true;
      Say(owner, "A reference instrument is past its own calibration due date:" + overdue +
                     "\nIts readings are not traceable; the record and the report say so.");
    }
  }
  // The index is -1 until SetBoard has been called. A board enters warned_ only once it is found
  // past due, so until then each call looks again.
  if (boardIndex_ < 0 || warned_.count(boardIndex_) != 0) return;
  const DueState state = Due(boardIndex_);
  if (!IsPastDue(state, services_.wallClock.Now())) return;
  warned_.insert(boardIndex_);
  Say(owner, Format("Board %d is past its calibration due date (%s).\nLast calibration: %s",
                    boardIndex_, LocalDate(*state.due).c_str(),
                    LocalDate(*state.lastCalibration).c_str()));
}

void BoardRecords::Say(WindowId owner, const std::string& text) {
  toolkit_.MessageBox(owner, text, BoxButtons::Ok, BoxIcon::Exclamation);
}

std::optional<CalibrationRecord> BoardRecords::Latest(int boardIndex) const {
  return services_.store ? services_.store->Latest(boardIndex) : std::nullopt;
}

void BoardRecords::Report(int boardIndex, WindowId owner) {
  const auto latest = Latest(boardIndex);
  // Latest returns a record only when there is a store, so the store can be used below without
  // another check.
  if (!latest || !services_.reportWriter) {
    Say(owner, Format("No calibration record of board %d yet", boardIndex));
    return;
  }
  FileDialogRequest request;
  request.open = false;
  request.title = "Save Calibration Report";
  request.filter = "PDF Files (*.pdf)|*.pdf||";
  request.defaultExtension = "pdf";
  request.initialName = Format("board%d-%s.pdf", latest->boardIndex, LocalDate(latest->time).c_str());
  request.overwritePrompt = true;
  const std::optional<std::string> chosen = toolkit_.FileDialog(request);
  if (!chosen) return;
  // The extension is taken off and put back so that both files share one stem: "board3.pdf" and
  // "board3" both give board3.pdf and board3.html.
  std::string stem = *chosen;
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".pdf") == 0) stem.resize(stem.size() - 4);
  const std::string pdf = stem + ".pdf", html = stem + ".html";
  std::string error, why;
  toolkit_.BeginWaitCursor();
  // Numbered once the technician has chosen where the report goes: one given
  // up issues nothing.
  CalibrationRecord record = *latest;
  // The number goes into a copy of the record. The report is written whatever comes of the
  // numbering, and `why` is passed on to the closing message.
  NumberCertificate(*services_.store, {*latest}, services_.settings.certificatePrefix, record, why);
  const bool written = services_.reportWriter->Write(record, pdf, html, error);
  toolkit_.EndWaitCursor();
  if (written)
    toolkit_.MessageBox(owner,
                        "Report written:\n" + pdf + "\n" + html + "\n" + CertificateLine(record.certificateNumber, why),
                        BoxButtons::Ok, BoxIcon::Information);
  else
    Say(owner, "The report could not be written:\n" + error);
}

void BoardRecords::AppendMenuItems(MenuId calibrationPopup) {
  toolkit_.AppendMenuSeparator(calibrationPopup);
  toolkit_.AppendMenuItem(calibrationPopup, ID_CAL_VERIFY, "&Verify...");
  toolkit_.AppendMenuItem(calibrationPopup, ID_CAL_REPORT, "Re&port...");
  // Offered only where there is something to ask the details with; EditDetails does nothing
  // otherwise.
  if (services_.details) toolkit_.AppendMenuItem(calibrationPopup, ID_CAL_DETAILS, "&Details...");
}

void BoardRecords::AskDetails(WindowId owner) {
  if (services_.details) services_.details->AskIfNeeded(toolkit_, services_, boardIndex_, owner);
}

void BoardRecords::EditDetails(WindowId owner) {
  if (services_.details) services_.details->Ask(toolkit_, services_, boardIndex_, owner);
}

}  // namespace kelm::records
