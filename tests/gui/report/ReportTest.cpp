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
  QStringList images, cells, headings;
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

  HtmlPage ParsedHtml() {
    HtmlPage page;
    QFile file(html);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == QLatin1String("img")) page.images << xml.attributes().value("src").toString();
      if (xml.name() == QLatin1String("td") || xml.name() == QLatin1String("h2"))
        (xml.name() == QLatin1String("td") ? page.cells : page.headings)
            << xml.readElementText(QXmlStreamReader::IncludeChildElements);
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

  if (const QString shots = qEnvironmentVariable("KELM_SCREENSHOT_DIR"); !shots.isEmpty()) {
    RunTool("pdftoppm", {"-png", "-r", "80", "-singlefile", "-f", "1", "-l", "1", pdf,
                     QDir(shots).filePath("trimin-report")});
  }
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

// An output's record: its DAC, range and codes in the PDF's table and the
// HTML's cells, in volts of the DAC's own code, with no input gain.
TEST_F(ReportTest, ADacRecordReportsTheOutputsCodesAndVolts) {
  WriteReport(records::test::DacRecord());
  const QString text = RenderedText();
  for (const char* expected :
       {"Calibration report: PASS", "Trimout 1.1", "DAC0, Bipolar", "-32722", "-32708", "+14", "+46",
        "32767", "-16361", "-5.000000", "+9.999694", "32723", "+2", "+0.000611", "0.000611"})
    EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
  EXPECT_FALSE(text.contains("Gain")) << text.toStdString();
  // The header's verdict and the five points left pass; the three found fail.
  EXPECT_EQ(text.count(QRegularExpression("\\bPASS\\b")), 6);
  EXPECT_EQ(text.count(QRegularExpression("\\bFAIL\\b")), 3);

  const HtmlPage page = ParsedHtml();
  EXPECT_EQ(page.headings, (QStringList{"DAC0, Bipolar", "Statement"}));
  EXPECT_EQ(page.images.size(), 1);
  for (const char* cell : {"-32708", "+46", "16361", "+0.000611", "\u00b12"})
    EXPECT_TRUE(page.cells.contains(QString::fromUtf8(cell))) << cell;
}

TEST_F(ReportTest, AReportThatCannotBeWrittenSaysWhere) {
  std::string error;
  const std::string missing = dir.filePath("no/such/folder/board3").toStdString();
  EXPECT_FALSE(QtReportWriter().Write(FailingRecord(), missing + ".pdf", missing + ".html", error));
  EXPECT_THAT(error, HasSubstr(missing));
}

}  // namespace
}  // namespace kelm::report
