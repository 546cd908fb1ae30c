/*
 * Turns a calibration record into pieces of markup that a page layout can place one by one.
 * ReportBlocks calls Head, RangeBlock and Closing, which build their strings from the small
 * formatters above them; PageHeader and PlotImage then serve whoever lays the pieces out. Free
 * text of the record, such as labels, names and paths, is escaped by Text where it is read, and
 * the strings made from it are joined as finished markup. No call changes the record or leaves
 * state behind for the next.
 */
#include "gui/report/ReportHtml.h"

#include <algorithm>

#include "gui/report/ReportPlot.h"
#include "records/DueDate.h"

namespace kelm::report {
namespace {

// Reads the bytes as UTF-8 and escapes the characters that markup reserves, so a label such as A<B
// shows as written instead of opening a tag. Apply it once: a second pass would escape the
// ampersands of the first.
QString Text(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// Positive values keep their sign too: 1.5 gives +1.500000.
QString Volts(double v) { return QString::asprintf("%+.6f", v); }

// Channel "ADC0" with inputConfig 1, bipolar, at gain 2 reads "ADC0, Single Ended, Bipolar, Gain
// 2".
QString RangeTitle(const records::RangeResult& r) {
  static const char* const kConfigs[] = {"", "Single Ended", "Differential", "Psuedo Differential"};
  QString title = Text(r.channel);
  // The table is indexed by the record's own number, with an unused entry at 0; a number outside 1
  // to 3 adds nothing to the title and must not reach the array.
  if (r.inputConfig >= 1 && r.inputConfig <= 3) title += QString(", ") + kConfigs[r.inputConfig];
  title += r.unipolar ? ", Unipolar" : ", Bipolar";
  // With a start position of 0, rfind can match only at the front, so this is a prefix test. A DAC
  // channel shows no gain.
  if (r.channel.rfind("ADC", 0) == 0) title += QString(", Gain %1").arg(r.gain);
  return title;
}

// U of a point; a record from before uncertainties were kept has none.
QString Expanded(double value, const char* format) {
  // Zero, a negative value and NaN all fail the test and give the dash. `format` goes straight to
  // asprintf with one double, so it must hold exactly one floating-point conversion.
  return value > 0 ? "&#177;" + QString::asprintf(format, value) : QString("&#8211;");
}

// The cells follow the order of the headings in RangeBlock, so a column added here needs its
// heading there. The class on the row is what the style sheet's tr.fail rule colours.
QString Row(const char* stage, const records::PointResult& p) {
  // The first arg call fills %1 to %4 together; each later call fills the lowest markers still
  // left, so expectedCode lands in %5, measuredCode in %6, and so on to the verdict in %13. The
  // calls therefore cannot be reordered without renumbering the markers.
  return QString("<tr class=\"%1\"><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"
                 "<td>%7</td><td>%8</td><td>&#177;%9</td><td>&#177;%10</td><td>%11</td><td>%12</td>"
                 "<td><b>%13</b></td></tr>\n")
      .arg(p.pass ? "pass" : "fail", stage, Text(p.label), Volts(p.expectedVolts))
      .arg(p.expectedCode)
      .arg(p.measuredCode)
      .arg(QString::asprintf("%+d", p.errorCodes), Volts(p.errorVolts))
      .arg(p.toleranceCodes)
      .arg(QString::asprintf("%.6f", p.toleranceVolts), Expanded(p.uncertaintyCodes, "%.2f"),
           Expanded(p.uncertaintyVolts, "%.6f"), records::Verdict(p));
}

// Whether some point's U was computed without the reference's accuracy.
bool ExcludesReference(const std::vector<records::PointResult>& points) {
  // A point without an uncertainty is passed over, since its unset flag says nothing about a U
  // that was not computed. An empty list gives false.
  return std::any_of(points.begin(), points.end(),
                     [](const records::PointResult& p) { return p.uncertaintyVolts > 0 && !p.uncertaintyIncludesReference; });
}

// One such point in either stage marks the whole range.
bool ExcludesReference(const records::RangeResult& range) {
  return ExcludesReference(range.asFound) || ExcludesReference(range.asLeft);
}

// Inserted into the markup without escaping, so any new wording must already be valid there.
constexpr const char* kExcludesReference =
    "U excludes the reference: its accuracy for this range is not set in the bench settings.";

// Each term of the range's budget once, at its largest over the points.
QString BudgetTable(const records::RangeResult& range) {
  // An empty result lets RangeBlock append this unconditionally: a range without a budget gets
  // neither heading nor table.
  if (range.budget.empty()) return {};
  QString html =
      "<p><b>Uncertainty budget</b> (standard uncertainties; U = k &#183; u<sub>c</sub>, k = 2, about 95 %)</p>\n"
      "<table class=\"budget\" width=\"100%\">\n<tr><th>Contribution</th><th>Distribution</th>"
      "<th>Standard uncertainty (V)</th></tr>\n";
  // %.3g keeps three significant digits whatever the size: 0.000123456 prints as 0.000123 and
  // 0.0000123456 as 1.23e-05.
  for (const records::Contribution& c : range.budget)
    html += QString("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
                .arg(Text(c.source), Text(c.distribution), QString::asprintf("%.3g", c.standardVolts));
  html += "</table>\n";
  if (ExcludesReference(range)) html += QString("<p>") + kExcludesReference + "</p>\n";
  return html;
}

// "23.1 &#176;C, 45 % relative humidity", with what is not known said so.
QString Environment(const records::Ambient& a) {
  // With both values missing one short phrase stands for the pair; past this line at least one is
  // known. A temperature of 23.1 alone gives "23.1 &#176;C, humidity not recorded".
  if (!a.celsius && !a.humidityPercent) return "not recorded";
  const QString temperature = a.celsius ? QString::asprintf("%.1f &#176;C", *a.celsius) : "temperature not recorded";
  const QString humidity =
      a.humidityPercent ? QString::asprintf("%.0f %% relative humidity", *a.humidityPercent) : "humidity not recorded";
  return temperature + ", " + humidity;
}

// What the program did, in words, so that the certificate names its
// procedure: the steps of a calibration or of a check alone, for inputs or
// outputs.
QString Procedure(const records::CalibrationRecord& r) {
  // One DAC range makes the whole text speak of outputs; a record with no ranges reads as inputs.
  // The wording is chosen once for the record, not for each range.
  const bool output = std::any_of(r.ranges.begin(), r.ranges.end(), [](const records::RangeResult& range) {
    return range.channel.rfind("DAC", 0) == 0;
  });
  const QString program = Text(r.program) + " " + Text(r.version) + ", ";
  const char* reading = output ? "each output driven to the point and read with the meter"
                               : "the input read at each point applied by the source, as the mean of a block of samples";
  if (r.kind == records::RecordKind::Verification)
    return program + (output ? "analog output verification" : "analog input verification") +
           ": the board checked as it stands at its negative (on a bipolar range), zero and positive points and one between each two, " +
           reading + ".";
  return program +
         (output ? "analog output calibration: as found at the negative (on a bipolar range), zero and positive points; each point "
                   "adjusted until the meter reads it, the DAC correction table computed from the points, written "
                   "to the board and read back; "
                 : "analog input calibration: as found at the negative (on a bipolar range), zero and positive reference points; the "
                   "offset and gain corrections computed from them, written to the board and read back; ") +
         "as left at the same points and one between each two, " + reading + ".";
}

// The next calibration's date, given only to a board that passed.
QString NextDue(const records::CalibrationRecord& r) {
  // The verdict is tested before the date, so a due date stored in the record of a failed board is
  // not printed.
  if (!records::Passed(r)) return "none: the board did not pass";
  return r.dueDate.empty() ? QString("not recorded") : Text(r.dueDate);
}

// The instruments are gathered before the table is started, because the same loop finds out
// whether one was overdue, which decides on the Traceability row further down.
QString Head(const records::CalibrationRecord& r) {
  const bool pass = records::Passed(r);
  // Each instrument on a line of its own with its serial and its own due
  // date; one overdue on the day of the calibration is marked in red.
  QString instruments;
  bool overdue = false;
  for (const records::Instrument& i : r.instruments) {
    QString line = Text(records::InstrumentText(i));
    // The serial is added only where the identity does not already hold it: identity
    // "METER,100,SN123" with serial SN123 stays as it is, while serial SN124 would be appended.
    // The search uses the raw strings, before escaping changes them.
    if (!i.serial.empty() && i.identity.find(i.serial) == std::string::npos) line += ", serial " + Text(i.serial);
    // An empty text means there is no due date to show, and such an instrument is not asked
    // whether it is overdue. Both calls compare with the record's own time, so a report printed
    // years later still says the same.
    if (const std::string due = records::DueText(i, r.time); !due.empty()) {
      const bool late = records::IsOverdue(i, r.time);
      // Once set, the flag stays set whatever the later instruments say.
      overdue = overdue || late;
      line += late ? "; <b style=\"color:#c80000\">" + Text(due) + "</b>" : "; " + Text(due);
    }
    // The break goes in front of a line only when one is already there, so three instruments get
    // two breaks and no trailing one.
    instruments += (instruments.isEmpty() ? "" : "<br/>") + line;
  }
  const QString verdict = records::Verdict(r);
  QString html = QString("<h1>Calibration report: %1</h1>\n")
                     .arg(pass ? verdict : "<span style=\"color:#c80000\">" + verdict + "</span>");
  html += "<table class=\"header\">\n";
  // Rows appear in the order of the calls. `value` is inserted as markup, so callers escape record
  // text first. Both markers are filled in one call, so a "%1" inside a value is not taken for a
  // marker.
  auto header = [&](const char* name, const QString& value) {
    html += QString("<tr><th>%1</th><td>%2</td></tr>\n").arg(name, value);
  };
  header("Certificate number", r.certificateNumber.empty() ? QString("not issued") : Text(r.certificateNumber));
  // The flags are printed in hexadecimal, padded with zeros to two digits: 5 becomes 0x05.
  header("Board", QString("Board %1, model %2, board level %3, option flags 0x%4")
                      .arg(r.boardIndex)
                      .arg(r.model)
                      .arg(r.boardLevel)
                      .arg(r.optionFlags, 2, 16, QChar('0')));
  // Unlike the rows that say "not recorded", this one is left out when no laboratory is named, and
  // its address is then left out with it.
  if (!r.laboratory.empty())
    header("Laboratory", Text(r.laboratory) + (r.laboratoryAddress.empty() ? "" : "<br/>" + Text(r.laboratoryAddress)));
  header("Asset id", r.assetId.empty() ? QString("not recorded") : Text(r.assetId));
  header("Kind", r.kind == records::RecordKind::Calibration ? "Calibration" : "Verification");
  // Both texts come from the same stored time, so the reader can tie the local date to UTC.
  header("Date", Text(records::LocalText(r.time)) + " (" + Text(records::UtcText(r.time)) + ")");
  header("Next calibration due", NextDue(r));
  header("Operator", Text(r.operatorName));
  header("Environment", Environment(r.ambient));
  header("Instruments", instruments.isEmpty() ? QString("not recorded") : instruments);
  // The row exists only for an overdue instrument; a report without it does not mention the
  // matter.
  if (overdue)
    header("Traceability", "<b style=\"color:#c80000\">A reference instrument was past its own calibration due "
                           "date when this calibration was made.</b>");
  header("Procedure", Procedure(r));
  header("Constants saved", r.saved ? "yes" : "no");
  header("Backup file", r.backupFile.empty() ? QString("none") : Text(r.backupFile));
  return html + "</table>\n";
}

// The heading, the points, the adjustment and the budget come back as one string, so they stay
// together when the block is placed. A stage without points adds no rows.
QString RangeBlock(const records::RangeResult& range) {
  QString html = "<h2>" + RangeTitle(range) + "</h2>\n<table class=\"points\" width=\"100%\">\n";
  // The voltage heading comes from the plot's code, so the table's column and the plot's axis
  // carry the same words.
  html += "<tr><th>Stage</th><th>Point</th><th>" + VoltsHeading(range) +
          "</th><th>Expected</th>"
          "<th>Measured</th><th>Error</th><th>Error (V)</th><th>Tolerance</th><th>Tolerance (V)</th>"
          "<th>U</th><th>U (V)</th><th>Result</th></tr>\n";
  for (const records::PointResult& p : range.asFound) html += Row("As found", p);
  for (const records::PointResult& p : range.asLeft) html += Row("As left", p);
  html += "</table>\n";
  if (!range.adjustment.empty()) {
    QString adjusted;
    // Entries are joined with semicolons, for example "Zero at code 2048, correction -3; Positive
    // at code 4000, correction +2". The sign is printed for positive corrections as well.
    for (const records::AdjustmentPoint& a : range.adjustment)
      adjusted += QString("%1%2 at code %3, correction %4")
                      .arg(adjusted.isEmpty() ? "" : "; ", Text(a.label))
                      .arg(a.code)
                      .arg(QString::asprintf("%+d", a.offsetCodes));
    html += "<p>Constants computed from: " + adjusted + "</p>\n";
  }
  return html + BudgetTable(range);
}

// The rule the verdicts above follow, and the signatures, left to be
// signed on paper.
QString Closing(const records::CalibrationRecord& record) {
  QString html = "<h2>Statement</h2>\n<p>" + Text(records::RuleStatement(record.rule)) + "</p>\n";
  // A record from before uncertainties were kept has no U to explain.
  if (std::any_of(record.ranges.begin(), record.ranges.end(),
                  [](const records::RangeResult& r) { return !r.budget.empty(); })) {
    // The paragraph opened here is closed after the next test, so the optional sentence about the
    // reference falls inside it.
    html += "<p>U is each point's expanded uncertainty (k = 2, about 95 %), in codes and volts, "
            "from the budget under its range's table.";
    if (std::any_of(record.ranges.begin(), record.ranges.end(),
                    [](const records::RangeResult& r) { return ExcludesReference(r); }))
      html += " Where a range says so, U excludes the reference.";
    html += "</p>\n";
  }
  html +=
      "<p>The results refer only to the board and ranges named in this report, at the time of "
      "calibration.</p>\n"
      "<table class=\"signatures\" width=\"100%\">\n<tr><th width=\"16%\"></th>"
      "<th width=\"42%\">Calibrated by</th><th width=\"42%\">Approved by</th></tr>\n";
  // Room to write in by hand; the signature's row twice as tall.
  for (const char* line : {"Name", "Date", "Signature"})
    html += QString("<tr><th>%1</th><td>%2</td><td>%2</td></tr>\n")
                .arg(line, QString(line) == "Signature" ? "&#160;<br/>&#160;<br/>&#160;" : "&#160;<br/>&#160;");
  return html + "</table>\n";
}

}  // namespace

// The ranges are appended in the record's order, so block i belongs to record.ranges[i]; a plot
// chosen by the same index depends on that.
ReportContent ReportBlocks(const records::CalibrationRecord& record) {
  ReportContent content;
  // The title is plain text, while laboratory and certificate are stored already escaped.
  // PageHeader relies on this difference.
  content.title = QString("Calibration report, board %1").arg(record.boardIndex);
  // No laboratory is named in the settings yet: the program issues it.
  // Without a laboratory of our settings the program stands as the issuer.
  content.laboratory = Text(record.laboratory.empty() ? record.program : record.laboratory);
  // Left empty without a number, which PageHeader takes as the sign to drop the certificate.
  if (!record.certificateNumber.empty()) content.certificate = "Certificate " + Text(record.certificateNumber);
  content.style =
      "body { font-family: sans-serif; font-size: 8pt; }\n"
      "table { border-collapse: collapse; width: 100%; }\n"
      "th, td { border: 1px solid #888; padding: 1px 4px; text-align: right; white-space: nowrap; }\n"
      "th { background: #ddd; }\n"
      "table.header th, table.header td, table.signatures th { text-align: left; }\n"
      // The procedure and the instruments are sentences: they wrap.
      "table.header td { white-space: normal; }\n"
      "div.pageheader { border-bottom: 1px solid #888; color: #444; }\n"
      "div.page { break-after: page; }\n"
      "tr.fail td { color: #c80000; }\n"
      // Thirteen columns with U: a smaller face keeps the verdict on the page.
      "table.points th, table.points td { font-size: 7pt; padding: 1px 2px; }\n";
  content.head = Head(record);
  for (const records::RangeResult& range : record.ranges) content.ranges.push_back(RangeBlock(range));
  content.closing = Closing(record);
  return content;
}

// Only the title is escaped here; issuer is already markup. Laboratory "Lab" with certificate 7
// gives "Lab &#8212; Certificate 7 &#8212; Calibration report, board 0 &#8212; Page 2 of 5".
QString PageHeader(const ReportContent& content, int page, int pages) {
  const QString issuer = content.certificate.isEmpty() ? content.laboratory
                                                       : content.laboratory + " &#8212; " + content.certificate;
  return QString("%1 &#8212; %2 &#8212; Page %3 of %4")
      .arg(issuer, content.title.toHtmlEscaped())
      .arg(page)
      .arg(pages);
}

// 560 by 280 is half of kPlotWidth by kPlotHeight, so the image keeps its proportions and has two
// of its own pixels to each layout pixel both ways. Change the sizes together, or the plot is
// stretched.
QString PlotImage(const QString& source) {
  return "<p><img src=\"" + source.toHtmlEscaped() +
         "\" width=\"560\" height=\"280\" alt=\"Error against voltage\"/></p>\n";
}

}  // namespace kelm::report
