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

class ReportTest : public kelm::test::GuiTest {
 protected:
  void WriteReport(const records::CalibrationRecord& record) {
    std::string error;
    ASSERT_TRUE(QtReportWriter().Write(record, pdf.toStdString(), html.toStdString(), error)) << error;
  }

  QTemporaryDir dir;
  QString pdf = dir.filePath("board3.pdf");
  QString html = dir.filePath("board3.html");
};

TEST_F(ReportTest, ThePdfRendersAndItsTableCarriesTheNumbersAndVerdicts) {
  WriteReport(FailingRecord());
  RunTool("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", pdf, dir.filePath("page")});
  const QStringList pages = QDir(dir.path()).entryList({"page*.png"});
  ASSERT_EQ(pages.size(), 1);
  const QImage page(dir.filePath(pages.front()));
  ASSERT_FALSE(page.isNull());
  EXPECT_LT(page.width(), page.height());  // an upright A4 page

  const QString text = RunTool("pdftotext", {"-layout", pdf, "-"});
  for (const char* expected :
       {"Calibration report: FAIL", "Board 3, model 7301", "2026-12-18T20:48:50+01:00", "tech",
        "Source: bench source 1", "Trimin 1.1", "/home/tech/Board3 7301.cal", "-2014", "+12",
        "2011", "2004", "+5"})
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
  QFile file(html);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QStringList images, cells;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == QLatin1String("img"))
      images << xml.attributes().value("src").toString();
    if (xml.isStartElement() && xml.name() == QLatin1String("td")) cells << xml.readElementText(
        QXmlStreamReader::IncludeChildElements);
  }
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at line " << xml.lineNumber();
  ASSERT_EQ(images.size(), 1);
  const QString prefix = "data:image/png;base64,";
  ASSERT_TRUE(images[0].startsWith(prefix));
  const QImage plot = QImage::fromData(QByteArray::fromBase64(images[0].mid(prefix.size()).toLatin1()), "PNG");
  EXPECT_FALSE(plot.isNull());
  EXPECT_TRUE(cells.contains("-2014"));
  EXPECT_TRUE(cells.contains("FAIL"));
  // Text of the record is text in the page, never markup.
  records::CalibrationRecord hostile = FailingRecord();
  hostile.operatorName = "<script>alert(1)</script>";
  WriteReport(hostile);
  QFile again(html);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_FALSE(again.readAll().contains("<script>"));
}

TEST_F(ReportTest, AReportThatCannotBeWrittenSaysWhere) {
  std::string error;
  const std::string missing = dir.filePath("no/such/folder/board3").toStdString();
  EXPECT_FALSE(QtReportWriter().Write(FailingRecord(), missing + ".pdf", missing + ".html", error));
  EXPECT_THAT(error, HasSubstr(missing));
}

}  // namespace
}  // namespace kelm::report
