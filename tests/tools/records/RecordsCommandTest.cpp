// kelm-records against a store of its own: what each command prints, its
// exit code, and the command lines it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "records/RecordFile.h"
#include "tests/records/RecordSamples.h"
#include "tests/records/RecordingReportWriter.h"
#include "tests/records/TempStore.h"
#include "tools/records/RecordsCommand.h"

namespace kelm::records {
namespace {

using testing::HasSubstr;
using testing::Not;

// Every test starts from the same three runs and works on the command function directly, with text
// streams in place of the console and a fixed clock in place of the time of day.
class RecordsCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    // Board 3 calibrated on 2026-12-18, board 5 on 2027-12-20; board 6 only failed.
    Put(test::FullRecord());
    CalibrationRecord later = test::FullRecord();
    later.run = "run-5";
    later.boardIndex = 5;
    later.operatorName = "Smith, J.";  // a comma: quoted in CSV
    // 367 days after 2026-12-18 is 2027-12-20, one day before the fixture's clock. Board 5 is
    // therefore not due while board 3 is.
    later.time.unixSeconds += 367 * 86400;
    Put(later);
    CalibrationRecord failed = test::FullRecord();
    failed.run = "run-6";
    failed.boardIndex = 6;
    // One failing as-left point is enough to make the whole run a FAIL, which leaves board 6
    // without a passing calibration.
    failed.ranges[0].asLeft[0].pass = false;
    Put(failed);
  }
  void Put(const CalibrationRecord& r) {
    std::string error;
    ASSERT_TRUE(store->Put(r, true, error)) << error;
  }
  // Both streams are emptied first, so a check sees the output of the latest command only. A test
  // that needs an earlier text has to copy it before the next call.
  int Run(const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    return RunRecordsCommand(args, services, out, err);
  }

  test::TempStore store;
  // A year and three days after board 3's calibration.
  FixedWallClock clock{{test::FullRecord().time.unixSeconds + 368 * 86400, 60}};
  test::RecordingReportWriter writer;
  // These services refer to the store, the clock and the writer, so they are declared after them:
  // members are built in order of declaration and destroyed in reverse. The 12 is the calibration
  // interval in months, which turns 2026-12-18 into a due date of 2027-12-18, and "KL-" starts
  // each certificate number.
  RecordsCommandServices services{[this](std::string&) -> IRecordStore* { return store.Get(); }, clock, 12,
                                  [this]() -> IReportWriter* { return &writer; }, "KL-"};
  std::ostringstream out, err;
};

TEST_F(RecordsCommandTest, ListFiltersByBoardDateAndDue) {
  ASSERT_EQ(Run({"list"}), kRecordsOk);
  EXPECT_EQ(out.str(),
            "1797623330-4242\tboard 3\t7301\tcalibration\t2026-12-18T20:48:50+01:00\tTrimin\tPASS\n"
            "run-5\tboard 5\t7301\tcalibration\t2027-12-20T20:48:50+01:00\tTrimin\tPASS\n"
            "run-6\tboard 6\t7301\tcalibration\t2026-12-18T20:48:50+01:00\tTrimin\tFAIL\n");
  ASSERT_EQ(Run({"list", "--board", "5"}), kRecordsOk);
  EXPECT_EQ(out.str(), "run-5\tboard 5\t7301\tcalibration\t2027-12-20T20:48:50+01:00\tTrimin\tPASS\n");
  ASSERT_EQ(Run({"list", "--since", "2027-01-01"}), kRecordsOk);
  EXPECT_THAT(out.str(), HasSubstr("run-5"));
  EXPECT_THAT(out.str(), Not(HasSubstr("run-6")));
  // The clock stands at 2027-12-21. Board 3 was due on 2027-12-18 and is listed. Board 5 has a
  // year left, and board 6 has no passing run from which a due date could follow.
  ASSERT_EQ(Run({"list", "--due"}), kRecordsOk);
  EXPECT_EQ(out.str(), "1797623330-4242\tboard 3\t7301\tcalibration\t2026-12-18T20:48:50+01:00\tTrimin\tPASS\n");
}

TEST_F(RecordsCommandTest, ShowPrintsEveryPointAndTheInstruments) {
  ASSERT_EQ(Run({"show", "run-5"}), kRecordsOk);
  EXPECT_THAT(out.str(), HasSubstr("Operator: Smith, J.\n"));
  EXPECT_THAT(out.str(), HasSubstr("Instrument: Meter: KELM EMU,DMM-7,SN0042,1.0.3 at TCPIP::127.0.0.1::5026::SOCKET"));
  // One code is 0.0048828125 V here, so -2000 codes make -9.765625 V.
  EXPECT_THAT(out.str(), HasSubstr("as found negative: expected -2000 (-9.765625 V), measured -2014"));
  // The adjusted code is the correction in 12-bit two's complement: 4096 - 11 = 4085.
  EXPECT_THAT(out.str(), HasSubstr("adjusted zero: code 4085, correction -11"));
  // An unknown run is a failure and not a usage error, since the command line itself was well
  // formed.
  EXPECT_EQ(Run({"show", "no-such-run"}), kRecordsFailed);
  EXPECT_THAT(err.str(), HasSubstr("no run no-such-run"));
}

// A run judged by guarded acceptance and numbered: what a certificate
// holds, as show prints it.
CalibrationRecord CertifiedRecord() {
  CalibrationRecord r = test::JudgedRecord();
  r.run = "run-c";
  r.time.unixSeconds += 400 * 86400;  // after every other run
  r.certificateNumber = "KL-000042";
  // The run falls on 2028-01-22, 400 days after the sample's date, so this due date is one year
  // later. The same day decides which instrument below counts as overdue.
  r.dueDate = "2029-01-22";
  r.ambient = {23.1, std::nullopt};
  r.instruments[0].calibrationDue = "2027-01-10";  // overdue on the day of the run
  r.instruments[1].calibrationDue = "2028-06-30";
  return r;
}

TEST_F(RecordsCommandTest, ShowPrintsWhatACertificateStatesOfTheRun) {
  Put(CertifiedRecord());
  ASSERT_EQ(Run({"show", "run-c"}), kRecordsOk);
  // The text is copied because the next Run in this test empties the stream.
  const std::string shown = out.str();
  // Most of these start with a newline, which ties them to the beginning of a printed line. The
  // point "between" has an error of one code against a tolerance of one, so adding U takes it past
  // the limit and it cannot pass; the error alone does not exceed the limit, so it is conditional
  // and not failed.
  for (const char* line : {
           "\nBoard: 3, model 7301, board level 17, option flags 1\nAsset id: LAB-0042\nProgram: Trimin 1.1\n",
           "\nLaboratory: Bench Lab\nAddress: 1 Test Street, Testtown\n",
           "\nEnvironment: 23.1 \u00b0C, humidity not recorded\n",
           "\nInstrument: Source: bench source 1 (calibration due 2027-01-10, OVERDUE)\n",
           "\nInstrument: Meter: KELM EMU,DMM-7,SN0042,1.0.3 at TCPIP::127.0.0.1::5026::SOCKET "
           "(serial SN0042, calibration due 2028-06-30)\n",
           "\nDecision rule: guarded acceptance: a point passes when its error plus U is within the tolerance",
           "\nCertificate number: KL-000042\nDue date: 2029-01-22\n",
           // Guarded acceptance left a point undecided and failed none.
           "\nResult: CONDITIONAL\n",
           // U where it was kept, in volts and codes, and the verdict under the rule.
           "    as left between: expected -1000 (-4.882813 V), measured -1001, error -1 (-0.0048828125 V), "
           "tolerance 1, U 0.00024 V (0.79 codes), CONDITIONAL\n",
           "    as left zero: expected 0 (0 V), measured 0, error 0 (0 V), tolerance 1, PASS\n",
           "    budget Reference: normal, k=2, standard uncertainty 7.5e-05 V\n"
           "    budget Spread of readings: s/sqrt(n), n=1000, standard uncertainty 5e-06 V\n",
       })
    EXPECT_THAT(shown, HasSubstr(line));

  // What an older record does not hold is said so.
  ASSERT_EQ(Run({"show", "run-6"}), kRecordsOk);
  EXPECT_THAT(out.str(), HasSubstr("\nCertificate number: not issued\nDue date: none\n"));
  // Emptying these fields gives a record without the optional facts, and show must print a dash or
  // "not recorded" for them instead of dropping the line.
  CalibrationRecord bare = test::FullRecord();
  bare.run = "run-bare";
  bare.assetId.clear();
  bare.laboratory.clear();
  bare.laboratoryAddress.clear();
  bare.ambient = {};
  Put(bare);
  ASSERT_EQ(Run({"show", "run-bare"}), kRecordsOk);
  EXPECT_THAT(out.str(), HasSubstr("\nAsset id: -\n"));
  EXPECT_THAT(out.str(), HasSubstr("\nLaboratory: -\nAddress: -\nEnvironment: not recorded\n"));
}

TEST_F(RecordsCommandTest, ExportWritesOneCsvRowPerPointOrTheRunsAsJsonLines) {
  ASSERT_EQ(Run({"export", "--format", "csv", "--since", "2027-06-01"}), kRecordsOk);
  std::istringstream csv(out.str());
  std::vector<std::string> rows;
  for (std::string row; std::getline(csv, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 1u + 3u + 5u);  // the header, run-5's points as found and as left
  EXPECT_THAT(rows[0], HasSubstr("run,session,board,model,kind,"));
  // The name contains a comma, so it must be in quotes or the later columns would shift by one.
  // The UTC column reads 19:48 where the list command shows 20:48+01:00.
  EXPECT_THAT(rows[1], HasSubstr("run-5,,5,7301,calibration,Trimin,1.1,\"Smith, J.\",2027-12-20T19:48:50Z,"));
  EXPECT_THAT(rows[1], HasSubstr(",as found,negative,-2000,-9.765625,-2014,,-14,"));

  // The columns U, the certificate and the due date added, after those a
  // reader of older exports knows: U empty where it was not kept.
  Put(CertifiedRecord());
  ASSERT_EQ(Run({"export", "--format", "csv", "--since", "2028-01-01"}), kRecordsOk);
  std::istringstream certified(out.str());
  rows.clear();
  for (std::string row; std::getline(certified, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 1u + 3u + 5u);
  // Rows are split at the newline alone, so the carriage return of each CSV line end is still
  // attached and belongs to the expected text.
  EXPECT_EQ(rows[0],
            "run,session,board,model,kind,program,version,operator,utc,local,saved,result,channel,input_config,"
            "unipolar,gain,stage,label,expected_code,expected_volts,measured_code,measured_volts,error_codes,"
            "error_volts,tolerance_codes,tolerance_volts,verdict,u_volts,u_codes,u_includes_reference,"
            "certificate_number,due_date\r");
  // Rows 1 to 3 hold the points as found and rows 4 to 8 those as left, so row 5 is the second
  // as-left point. Matching up to the line end also pins the new columns to the last places.
  EXPECT_THAT(rows[5], testing::EndsWith(",as left,between,-1000,-4.882813,-1001,,-1,-0.0048828125,1,0.0048828125,"
                                         "CONDITIONAL,0.00024,0.79,1,KL-000042,2029-01-22\r"));
  EXPECT_THAT(rows[6], testing::EndsWith(",as left,zero,0,0,0,,0,0,1,0.0048828125,PASS,,,,KL-000042,2029-01-22\r"));

  ASSERT_EQ(Run({"export", "--format", "jsonl"}), kRecordsOk);
  std::istringstream lines(out.str());
  std::vector<CalibrationRecord> runs;
  // value() throws when a line does not read back as a record, so a broken line fails the test and
  // cannot pass unnoticed.
  for (std::string line; std::getline(lines, line);) runs.push_back(FromJsonLine(line).value());
  EXPECT_EQ(runs, store->Runs({}));
}

TEST_F(RecordsCommandTest, ImportTakesAFileInAndReportsWhatItSkipped) {
  CalibrationRecord r = test::FullRecord();
  r.run = "run-9";
  r.boardIndex = 9;
  const std::string file = store.Folder() + "/board9.jsonl";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the import opens it. Its second line is cut off in the middle; the import reports it by line
  // number, skips it and still succeeds.
  std::ofstream(file) << ToJsonLine(r) << "\n{\"torn\n";
  ASSERT_EQ(Run({"import", file}), kRecordsOk);
  EXPECT_EQ(out.str(), "1 runs imported from " + file + "\n");
  EXPECT_THAT(err.str(), HasSubstr("board9.jsonl:2: not a whole record, skipped"));
  EXPECT_EQ(store.Runs(9), std::vector<CalibrationRecord>{r});
  EXPECT_EQ(Run({"import", store.Folder() + "/missing.jsonl"}), kRecordsFailed);
}

TEST_F(RecordsCommandTest, DueExitsOneWhileABoardIsPastDue) {
  EXPECT_EQ(Run({"due"}), kRecordsPastDue);
  EXPECT_EQ(out.str(),
            "board 3\tlast 2026-12-18\tdue 2027-12-18\tPAST DUE\n"
            "board 5\tlast 2027-12-20\tdue 2028-12-20\n"
            "board 6\tno passing calibration recorded\n");
  // With the clock back on the day of board 3's calibration nothing is past due. Board 6 still has
  // no passing run, which shows that this alone does not change the exit code.
  clock.Set(test::FullRecord().time);
  EXPECT_EQ(Run({"due"}), kRecordsOk);
}

TEST_F(RecordsCommandTest, ReportWritesThePdfAndTheHtmlBesideItWithTheRunsCertificateNumber) {
  ASSERT_EQ(Run({"report", "run-5", "--pdf", "/reports/b5.pdf"}), kRecordsOk);
  ASSERT_EQ(writer.written.size(), 1u);
  EXPECT_EQ(writer.written[0].run, "run-5");
  EXPECT_EQ(writer.written[0].certificateNumber, "KL-000001");
  EXPECT_EQ(writer.paths[0], "/reports/b5.pdf /reports/b5.html");
  EXPECT_EQ(out.str(), "Report written: /reports/b5.pdf and /reports/b5.html\nCertificate number: KL-000001\n");
  // The failed write must not use up a number. The next report of run-5 still carries KL-000001,
  // and run-6 gets KL-000002 straight after it.
  writer.succeed = false;
  EXPECT_EQ(Run({"report", "run-5", "--pdf", "/reports/b5.pdf"}), kRecordsFailed);
  EXPECT_THAT(err.str(), HasSubstr("disk full"));

  // Written again, it is the same certificate; another run's is the next.
  writer.succeed = true;
  ASSERT_EQ(Run({"report", "run-5", "--pdf", "/reports/b5.pdf"}), kRecordsOk);
  EXPECT_THAT(out.str(), HasSubstr("Certificate number: KL-000001\n"));
  ASSERT_EQ(Run({"report", "run-6", "--pdf", "/reports/b6.pdf"}), kRecordsOk);
  EXPECT_EQ(writer.written.back().certificateNumber, "KL-000002");
  // The number is read back from the store, since it has to be kept with the run for a later
  // report to repeat it.
  EXPECT_EQ(store->Run("run-6")->certificateNumber, "KL-000002");

  // A calibration still waiting for its as-left points is reported unnumbered.
  CalibrationRecord saved = test::FullRecord();
  saved.run = "run-7";
  saved.ranges[0].asLeft.clear();
  std::string error;
  ASSERT_TRUE(store->Put(saved, false, error)) << error;
  ASSERT_EQ(Run({"report", "run-7", "--pdf", "/reports/b7.pdf"}), kRecordsOk);
  EXPECT_EQ(writer.written.back().certificateNumber, "");
  EXPECT_THAT(out.str(), HasSubstr("Certificate number: not issued, run run-7 has no as-left points yet\n"));
}

TEST_F(RecordsCommandTest, CommandLinesThatMeanNothingAreRefused) {
  // Not all of these are misspelt. February 30 has the right form but is no date, "--format"
  // belongs to export and not to list, and a report path must end in .pdf because the name of the
  // HTML file is derived from it.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"list", "--board", "x"},
      {"list", "--board", "256"},
      {"list", "--since", "2027-02-30"},
      {"list", "--since", "yesterday"},
      {"list", "--format", "csv"},
      {"list", "extra"},
      {"show"},
      {"export"},
      {"export", "--format", "xml"},
      {"import"},
      {"report", "run-5"},
      {"report", "run-5", "--pdf", "out.png"},
      {"due", "--board"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(Run(args), kRecordsUsage) << testing::PrintToString(args);
    EXPECT_THAT(err.str(), HasSubstr("Try 'kelm-records --help'")) << testing::PrintToString(args);
  }
}

TEST_F(RecordsCommandTest, AStoreThatCannotBeOpenedIsReported) {
  // Run hands over services at each call, so replacing this member is enough to make the next
  // command meet a store that cannot be opened. The null pointer tells the command to print the
  // error text.
  services.store = [](std::string& error) -> IRecordStore* {
    error = "The calibration records cannot be kept in /x: it is a symbolic link.";
    return nullptr;
  };
  EXPECT_EQ(Run({"list"}), kRecordsFailed);
  EXPECT_THAT(err.str(), HasSubstr("it is a symbolic link"));
}

}  // namespace
}  // namespace kelm::records
