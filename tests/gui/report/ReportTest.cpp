// The report of a record as a reader gets it: the PDF rendered and its text
// extracted by poppler's tools, the HTML parsed and its plot decoded. With
// KELM_SCREENSHOT_DIR set, the first page is also saved there as a picture.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "gui/report/ReportDocument.h"
#include "gui/report/ReportWriter.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/records/RecordSamples.h"

namespace kelm::report {
namespace {

using testing::HasSubstr;

// The sample record with a check that failed at its last point.
records::CalibrationRecord FailingRecord() {
  records::CalibrationRecord r = records::test::FullRecord();
  r.ranges[0].asLeft.back() = records::test::Point("positive", 9.765137, 1999, 2004, false);
  return r;
}

QString RunTool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
  EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                   << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

// What a reader of the HTML finds: the images' sources, the table cells and
// the headings, once the page has parsed.
struct HtmlPage {
  QStringList images, cells, headings, columnHeadings, pageHeaders;
};

class ReportTest : public kelm::test::GuiTest {
 protected:
  void WriteReport(const records::CalibrationRecord& record) {
    std::string error;
    ASSERT_TRUE(QtReportWriter().Write(record, pdf.toStdString(), html.toStdString(), error)) << error;
  }

  // The PDF's text, once its first page has rendered as one upright page.
  QString RenderedText() {
    RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", pdf, dir.filePath("page")});
    const QStringList pages = QDir(dir.path()).entryList({"page*.png"});
    EXPECT_EQ(pages.size(), 1);
    const QImage page(pages.isEmpty() ? QString() : dir.filePath(pages.front()));
    EXPECT_FALSE(page.isNull());
    EXPECT_LT(page.width(), page.height());  // an upright A4 page
    return RunTool("pdftotext", {"-layout", pdf, "-"});
  }

  int PageCount() {
    const QString info = RunTool("pdfinfo", {pdf});
    return QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
  }

  QString PageText(int page) {
    return RunTool("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
  }

  HtmlPage ParsedHtml() {
    HtmlPage page;
    QFile file(html);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == QLatin1String("img")) page.images << xml.attributes().value("src").toString();
      QStringList* into = xml.name() == QLatin1String("td")   ? &page.cells
                          : xml.name() == QLatin1String("h2") ? &page.headings
                          : xml.name() == QLatin1String("th") ? &page.columnHeadings
                          : xml.attributes().value("class") == QLatin1String("pageheader") ? &page.pageHeaders
                                                                                            : nullptr;
      if (into) *into << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
    return page;
  }

  QTemporaryDir dir;
  QString pdf = dir.filePath("board3.pdf");
  QString html = dir.filePath("board3.html");
};

TEST_F(ReportTest, ThePdfRendersAndItsTableCarriesTheNumbersAndVerdicts) {
  WriteReport(FailingRecord());
  const QString text = RenderedText();
  for (const char* expected :
       {"Calibration report: FAIL", "Board 3, model 7301", "2026-12-18T20:48:50+01:00", "tech",
        "Source: bench source 1", "Trimin 1.1", "/home/tech/Board3 7301.cal", "-2014", "+12",
        "2011", "2004", "+5", "negative at code 2082, correction +15"})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
  // Eight rows pass (none as found, every as-left point but the last) and
  // the rest fail: three as found, one as left.
  EXPECT_EQ(text.count(QRegularExpression("\\bPASS\\b")), 4);
  EXPECT_EQ(text.count(QRegularExpression("\\bFAIL\\b")), 5);
}

TEST_F(ReportTest, TheHtmlParsesAndCarriesItsPlotInline) {
  WriteReport(FailingRecord());
  const HtmlPage page = ParsedHtml();
  ASSERT_EQ(page.images.size(), 1);
  const QString prefix = "data:image/png;base64,";
  ASSERT_TRUE(page.images[0].startsWith(prefix));
  const QImage plot =
      QImage::fromData(QByteArray::fromBase64(page.images[0].mid(prefix.size()).toLatin1()), "PNG");
  EXPECT_FALSE(plot.isNull());
  EXPECT_TRUE(page.cells.contains("-2014"));
  EXPECT_TRUE(page.cells.contains("FAIL"));
  // Text of the record is text in the page, never markup.
  records::CalibrationRecord hostile = FailingRecord();
  hostile.operatorName = "<script>alert(1)</script>";
  WriteReport(hostile);
  QFile again(html);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_FALSE(again.readAll().contains("<script>"));
}

// The certificate's number, the laboratory, the board's asset id, the
// operator, the room, the procedure and the next due date, in the PDF and in
// the HTML's cells; what was not given is said so.
TEST_F(ReportTest, TheIdentityTableCarriesWhatACertificateNames) {
  records::CalibrationRecord r = records::test::FullRecord();
  r.operatorName = "A. Tech";
  r.certificateNumber = "KL-000042";
  r.dueDate = "2027-12-18";
  WriteReport(r);
  const QString text = RenderedText().simplified();
  const QString cells = ParsedHtml().cells.join("\n");
  for (const char* expected : {"KL-000042", "LAB-0042", "A. Tech", "23.1 \u00b0C, 45 % relative humidity", "Bench Lab",
                               "1 Test Street, Testtown", "2027-12-18", "Trimin 1.1, analog input calibration",
                               "read back; as left at the same points"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_TRUE(cells.contains(QString::fromUtf8(expected))) << expected << "\n" << cells.toStdString();
  }
  // The laboratory and the certificate head every page, with its number
  // (poppler may read "fi" as its ligature).
  for (const QString& header : ParsedHtml().pageHeaders)
    EXPECT_TRUE(header.contains("Bench Lab") && header.contains("Certificate KL-000042") && header.contains("Page "))
        << header.toStdString();
  EXPECT_TRUE(PageText(1).simplified().contains(QRegularExpression(QString::fromUtf8(
      "^Bench Lab \u2014 Certi(fi|\ufb01)cate KL-000042 \u2014 Calibration report, board 3 \u2014 Page 1 of 1"))))
      << PageText(1).toStdString();

  r = FailingRecord();
  r.assetId.clear();
  r.ambient = {21.0, std::nullopt};
  r.kind = records::RecordKind::Verification;
  WriteReport(r);
  const QString cellsWithout = ParsedHtml().cells.join("\n");
  for (const char* expected : {"not issued", "not recorded", "21.0 \u00b0C, humidity not recorded",
                               "none: the board did not pass", "analog input verification"})
    EXPECT_TRUE(cellsWithout.contains(QString::fromUtf8(expected))) << expected << "\n" << cellsWithout.toStdString();
  for (const QString& header : ParsedHtml().pageHeaders) EXPECT_FALSE(header.contains("Certificate")) << header.toStdString();
}

// Each reference instrument with its serial and its own due date, in the
// PDF and in the HTML's cells; one past its date on the day of the record
// (2026-12-18) is marked, and the report says the calibration was made
// with it. A record with references in date says nothing of the kind.
TEST_F(ReportTest, EachInstrumentCarriesItsSerialAndDueDateAndAnOverdueOneIsMarked) {
  records::CalibrationRecord r = FailingRecord();
  r.instruments[0].serial = "C-1";  // typed beside the free text
  r.instruments[0].calibrationDue = "2026-12-17";
  const char* const overdue = "A reference instrument was past its own calibration due date";
  WriteReport(r);
  const QString text = RenderedText().simplified();
  for (const char* expected : {"Source: bench source 1, serial C-1; calibration due 2026-12-17, OVERDUE",
                               "SN0042", "calibration due 2027-06-30", overdue})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("2027-06-30, OVERDUE"));
  const QString cells = ParsedHtml().cells.join("\n");
  for (const char* expected : {"serial C-1; calibration due 2026-12-17, OVERDUE", "KELM EMU,DMM-7,SN0042,1.0.3",
                               "calibration due 2027-06-30", overdue})
    EXPECT_TRUE(cells.contains(expected)) << expected << "\n" << cells.toStdString();

  r.instruments[0].calibrationDue = "2026-12-18";
  WriteReport(r);
  EXPECT_FALSE(RenderedText().simplified().contains(overdue));
  EXPECT_FALSE(ParsedHtml().cells.join("\n").contains("OVERDUE"));
}

// A record judged by guarded acceptance without the source's accuracy: U at
// each point in codes and volts, a point left conditional, the range's
// budget, the rule stated and the reference said to be left out of U.
TEST_F(ReportTest, UAtEachPointTheBudgetAndTheGuardedRuleAreInThePdfAndTheHtml) {
  records::CalibrationRecord r = records::test::FullRecord();
  r.rule = records::DecisionRule::Guarded;
  r.ranges[0].budget = {{"Spread of readings", "s/sqrt(n), n=1000", 0.000108}, {"Code width", "rectangular", 0.00141}};
  for (auto* points : {&r.ranges[0].asFound, &r.ranges[0].asLeft})
    for (records::PointResult& p : *points) {
      p.uncertaintyVolts = 0.002828;
      p.uncertaintyCodes = 0.58;
    }
  records::PointResult& edge = r.ranges[0].asLeft[1];
  edge.pass = false;
  edge.conditional = true;
  r.certificateNumber = "KL-000042";
  WriteReport(r);
  // The documentation's picture of a certificate's page.
  if (const QString shots = qEnvironmentVariable("KELM_SCREENSHOT_DIR"); !shots.isEmpty())
    RunTool("pdftoppm", {"-png", "-r", "80", "-singlefile", "-f", "1", "-l", "1", pdf, QDir(shots).filePath("trimin-report")});
  QString text = RenderedText();
  for (int n = 2; n <= PageCount(); ++n) text += PageText(n);
  for (const char* expected :
       {"Calibration report: CONDITIONAL", "U (V)", "\u00b10.58", "\u00b10.002828", "CONDITIONAL", "Uncertainty budget", "Spread of readings",
        "s/sqrt(n), n=1000", "0.000108", "Code width", "0.00141", "Decision rule: guarded acceptance",
        "U excludes the reference"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("simple acceptance"));
  // Every one of the eight points carries its U.
  EXPECT_EQ(text.count(QString::fromUtf8("\u00b10.002828")), 8);

  const HtmlPage page = ParsedHtml();
  EXPECT_EQ(page.cells.count(QString::fromUtf8("\u00b10.58")), 8);
  EXPECT_EQ(page.cells.count(QString::fromUtf8("\u00b10.002828")), 8);
  for (const char* cell : {"CONDITIONAL", "Spread of readings", "0.000108", "rectangular"})
    EXPECT_TRUE(page.cells.contains(cell)) << cell;
  for (const char* heading : {"U", "U (V)", "Contribution", "Standard uncertainty (V)"})
    EXPECT_TRUE(page.columnHeadings.contains(heading)) << heading;
  EXPECT_EQ(page.headings.back(), "Statement");
  QFile file(html);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray all = file.readAll();
  EXPECT_TRUE(all.contains("Decision rule: guarded acceptance"));
  EXPECT_TRUE(all.contains("U excludes the reference"));
}

// An output's record: its DAC, range and codes in the PDF's table and the
// HTML's cells, in volts of the DAC's own code, with no input gain.
TEST_F(ReportTest, ADacRecordReportsTheOutputsCodesAndVolts) {
  WriteReport(records::test::DacRecord());
  const QString text = RenderedText();
  for (const char* expected :
       {"Calibration report: PASS", "Trimout 1.1", "DAC0, Bipolar", "Output (V)", "Error against output voltage", "-32722", "-32708", "+14", "+46",
        "32767", "-16361", "-5.000000", "+9.999694", "32723", "+2", "+0.000611", "0.000611"})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("Gain")) << text.toStdString();
  EXPECT_FALSE(text.contains("Applied")) << text.toStdString();
  // The header's verdict and the five points left pass; the three found fail.
  EXPECT_EQ(text.count(QRegularExpression("\\bPASS\\b")), 6);
  EXPECT_EQ(text.count(QRegularExpression("\\bFAIL\\b")), 3);

  const HtmlPage page = ParsedHtml();
  EXPECT_EQ(page.headings, (QStringList{"DAC0, Bipolar", "Statement"}));
  EXPECT_EQ(page.images.size(), 1);
  EXPECT_TRUE(page.columnHeadings.contains("Output (V)"));
  EXPECT_FALSE(page.columnHeadings.contains("Applied (V)"));
  for (const char* cell : {"-32708", "+46", "16361", "+0.000611", "\u00b12"})
    EXPECT_TRUE(page.cells.contains(QString::fromUtf8(cell))) << cell;
}

TEST_F(ReportTest, AReportThatCannotBeWrittenSaysWhere) {
  std::string error;
  const std::string missing = dir.filePath("no/such/folder/board3").toStdString();
  EXPECT_FALSE(QtReportWriter().Write(FailingRecord(), missing + ".pdf", missing + ".html", error));
  EXPECT_THAT(error, HasSubstr(missing));
}

// Sixteen ranges of one board, each titled differently.
records::CalibrationRecord ManyRanges() {
  records::CalibrationRecord r = records::test::FullRecord();
  const records::RangeResult sample = r.ranges[0];
  r.ranges.clear();
  for (int config : {1, 2})
    for (int unipolar : {0, 1})
      for (int gain : {1, 2, 4, 8}) {
        records::RangeResult range = sample;
        range.inputConfig = config;
        range.unipolar = unipolar;
        range.gain = gain;
        r.ranges.push_back(range);
      }
  return r;
}

// The sample's laboratory issues it.
QString Header(int page, int pages) {
  return QString::fromUtf8("Bench Lab \u2014 Calibration report, board 3 \u2014 Page %1 of %2").arg(page).arg(pages);
}

// Every page says which of how many it is; a range's table and its plot
// share a page; the statement of the rule and the signatures end the last.
TEST_F(ReportTest, PagesAreNumberedAndEachPlotStaysWithItsTable) {
  const records::CalibrationRecord record = ManyRanges();
  WriteReport(record);
  const int pages = PageCount();
  ASSERT_GT(pages, 2);
  // poppler may read "ff" as its ligature.
  const QRegularExpression title("ADC0, [^,]+, (Bipolar|Unipolar), Gain \\d");
  int titles = 0;
  for (int n = 1; n <= pages; ++n) {
    SCOPED_TRACE(n);
    const QString text = PageText(n);
    EXPECT_TRUE(text.contains(Header(n, pages))) << text.toStdString();
    EXPECT_EQ(text.count(title), text.count("Error against applied voltage")) << text.toStdString();
    titles += text.count(title);
  }
  EXPECT_EQ(titles, int(record.ranges.size()));
  const QString last = PageText(pages);
  for (const char* expected : {"Statement", "Decision rule: simple acceptance: a point passes when its error is within the tolerance.",
                               "Calibrated by", "Approved by", "Name", "Date", "Signature"})
    EXPECT_TRUE(last.contains(expected)) << expected << "\n" << last.toStdString();

  // The HTML file has the same pages with the same headers.
  const HtmlPage page = ParsedHtml();
  QStringList headers;
  for (int n = 1; n <= pages; ++n) headers << Header(n, pages);
  EXPECT_EQ(page.pageHeaders, headers);
  EXPECT_EQ(page.images.size(), record.ranges.size());
  EXPECT_EQ(page.headings.size(), record.ranges.size() + 1);
  EXPECT_EQ(page.headings.back(), "Statement");
  for (const char* heading : {"Calibrated by", "Approved by", "Name", "Date", "Signature"})
    EXPECT_TRUE(page.columnHeadings.contains(heading)) << heading;
  QFile file(html);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("simple acceptance: a point passes when its error is within the tolerance"));
}

// The plot's voltage axis runs over the range's span, labelled at both ends.
TEST_F(ReportTest, ThePlotSpansTheRangeItself) {
  struct Case {
    const char* channel;
    int unipolar, gain;
    QStringList ticks;
  };
  const Case cases[] = {
      {"ADC0", 0, 1, {"-10", "-5", "0", "5", "10"}},
      {"ADC0", 1, 1, {"0", "2", "4", "6", "8", "10"}},
      {"ADC0", 0, 8, {"-1.25", "-1.00", "-0.75", "-0.50", "-0.25", "0.00", "0.25", "0.50", "0.75", "1.00", "1.25"}},
      {"ADC0", 1, 100, {"0.00", "0.02", "0.04", "0.06", "0.08", "0.10"}},
      {"DAC0", 1, 1, {"0", "2", "4", "6", "8", "10"}},
      {"DAC1", 0, 1, {"-10", "-5", "0", "5", "10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channel << " unipolar " << c.unipolar << " gain " << c.gain);
    records::CalibrationRecord record = records::test::FullRecord();
    record.ranges[0].channel = c.channel;
    record.ranges[0].inputConfig = c.channel[0] == 'D' ? 0 : 2;
    record.ranges[0].unipolar = c.unipolar;
    record.ranges[0].gain = c.gain;
    WriteReport(record);
    const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
    bool found = false;
    for (const QString& line : text.split('\n'))
      found = found || line.split(' ', Qt::SkipEmptyParts) == c.ticks;
    EXPECT_TRUE(found) << c.ticks.join(' ').toStdString() << "\n" << text.toStdString();
  }
}

// The report the programs write on their worker is the one drawn here on
// the test's own thread.
TEST_F(ReportTest, TheWorkerWritesTheReportDrawnOnTheCallersThread) {
  const records::CalibrationRecord record = ManyRanges();
  WriteReport(record);
  const std::optional<RenderedReport> here = RenderReport(record);
  ASSERT_TRUE(here);
  QFile written(html);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), here->html);
  const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
  QFile direct(dir.filePath("direct.pdf"));
  ASSERT_TRUE(direct.open(QIODevice::WriteOnly));
  direct.write(here->pdf);
  direct.close();
  EXPECT_EQ(RunTool("pdftotext", {"-layout", direct.fileName(), "-"}), text);
}

// Progress counts up to its total, one step a range and one for the
// layout; a stop asked for at any step ends the drawing there.
TEST_F(ReportTest, ProgressCountsEachStepAndAStopEndsTheDrawingThere) {
  records::CalibrationRecord record = records::test::FullRecord();
  record.ranges = {record.ranges[0], record.ranges[0], record.ranges[0]};
  std::vector<std::pair<int, int>> steps;
  ASSERT_TRUE(RenderReport(record, [&](int done, int total) {
    steps.emplace_back(done, total);
    return true;
  }));
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  for (int stopAt : {1, 2, 4}) {
    int calls = 0;
    EXPECT_FALSE(RenderReport(record, [&](int done, int) {
      ++calls;
      return done < stopAt;
    })) << stopAt;
    EXPECT_EQ(calls, stopAt);
  }
}

}  // namespace
}  // namespace kelm::report
