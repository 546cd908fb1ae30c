#include "gui/report/ReportHtml.h"

namespace kelm::report {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

QString Volts(double v) { return QString::asprintf("%+.6f", v); }

QString RangeTitle(const records::RangeResult& r) {
  static const char* const kConfigs[] = {"", "Single Ended", "Differential", "Psuedo Differential"};
  QString title = Text(r.channel);
  if (r.inputConfig >= 1 && r.inputConfig <= 3) title += QString(", ") + kConfigs[r.inputConfig];
  title += r.unipolar ? ", Unipolar" : ", Bipolar";
  if (r.channel.rfind("ADC", 0) == 0) title += QString(", Gain %1").arg(r.gain);
  return title;
}

QString Row(const char* stage, const records::PointResult& p) {
  return QString("<tr class=\"%1\"><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td>"
                 "<td>%7</td><td>%8</td><td>&#177;%9</td><td>&#177;%10</td><td><b>%11</b></td></tr>\n")
      .arg(p.pass ? "pass" : "fail", stage, Text(p.label), Volts(p.expectedVolts))
      .arg(p.expectedCode)
      .arg(p.measuredCode)
      .arg(QString::asprintf("%+d", p.errorCodes), Volts(p.errorVolts))
      .arg(p.toleranceCodes)
      .arg(QString::asprintf("%.6f", p.toleranceVolts), records::Verdict(p.pass));
}

}  // namespace

QString ReportHtml(const records::CalibrationRecord& r,
                   const std::function<QString(std::size_t range)>& plotSource) {
  const bool pass = records::Passed(r);
  QString instruments;
  for (const records::Instrument& i : r.instruments)
    instruments += (instruments.isEmpty() ? "" : "; ") + Text(records::InstrumentText(i));
  QString html =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
      "<meta charset=\"utf-8\"/>\n<title>Calibration report, board " +
      QString::number(r.boardIndex) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; font-size: 8pt; }\n"
      "table { border-collapse: collapse; width: 100%; }\n"
      "th, td { border: 1px solid #888; padding: 1px 4px; text-align: right; white-space: nowrap; }\n"
      "th { background: #ddd; }\n"
      "table.header th, table.header td { text-align: left; }\n"
      "tr.fail td { color: #c80000; }\n"
      "</style>\n</head>\n<body>\n";
  html += QString("<h1>Calibration report: %1</h1>\n")
              .arg(pass ? "PASS" : "<span style=\"color:#c80000\">FAIL</span>");
  html += "<table class=\"header\">\n";
  auto header = [&](const char* name, const QString& value) {
    html += QString("<tr><th>%1</th><td>%2</td></tr>\n").arg(name, value);
  };
  header("Board", QString("Board %1, model %2, board level %3, option flags 0x%4")
                      .arg(r.boardIndex)
                      .arg(r.model)
                      .arg(r.boardLevel)
                      .arg(r.optionFlags, 2, 16, QChar('0')));
  header("Kind", r.kind == records::RecordKind::Calibration ? "Calibration" : "Verification");
  header("Date", Text(records::LocalText(r.time)) + " (" + Text(records::UtcText(r.time)) + ")");
  header("Operator", Text(r.operatorName));
  header("Instruments", instruments.isEmpty() ? QString("not recorded") : instruments);
  header("Program", Text(r.program) + " " + Text(r.version));
  header("Constants saved", r.saved ? "yes" : "no");
  header("Backup file", r.backupFile.empty() ? QString("none") : Text(r.backupFile));
  html += "</table>\n";
  for (std::size_t i = 0; i < r.ranges.size(); ++i) {
    const records::RangeResult& range = r.ranges[i];
    html += "<h2>" + RangeTitle(range) + "</h2>\n<table>\n";
    html += "<tr><th>Stage</th><th>Point</th><th>Applied (V)</th><th>Expected</th>"
            "<th>Measured</th><th>Error</th><th>Error (V)</th><th>Tolerance</th><th>Tolerance (V)</th>"
            "<th>Result</th></tr>\n";
    for (const records::PointResult& p : range.asFound) html += Row("As found", p);
    for (const records::PointResult& p : range.asLeft) html += Row("As left", p);
    html += "</table>\n";
    if (!range.adjustment.empty()) {
      QString adjusted;
      for (const records::AdjustmentPoint& a : range.adjustment)
        adjusted += QString("%1%2 at code %3, correction %4")
                        .arg(adjusted.isEmpty() ? "" : "; ", Text(a.label))
                        .arg(a.code)
                        .arg(QString::asprintf("%+d", a.offsetCodes));
      html += "<p>Constants computed from: " + adjusted + "</p>\n";
    }
    html += "<p><img src=\"" + plotSource(i).toHtmlEscaped() +
            "\" width=\"560\" height=\"280\" alt=\"Error against applied voltage\"/></p>\n";
  }
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace kelm::report
