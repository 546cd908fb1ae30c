// The two ways a run without a window tells what it does: the lines for a
// person as they always read, and JSON Lines that stay one whole object a
// line whatever the texts hold and whichever thread tells them.

#include "gui/programs/RunOutput.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelm {
namespace {

using autocal::AutoOutcome;
using testing::ElementsAre;

// One run's worth of what the run, the toolkit and the program tell: a
// plan, a step with its point, a box and a backup, a failure, a signal and
// a report, ending as a point failure.
void TellARun(RunOutput& output, const std::string& boxText) {
  output.Planned({"Trimin", 0, "TCPIP::127.0.0.1::5025::SOCKET", "", "/r/board0.pdf", {"Bipolar, gain 1"}, 3});
  output.Progress(0, 3);
  output.Say("Connecting to the bench instruments");
  output.Step(1, 3, "Bipolar, gain 1: negative point, offset 12 codes: PASSED");
  output.Point(1, 3, {"Bipolar, gain 1", "calibration", "negative", {{"appliedVolts", -10.0}, {"offsetCodes", 12}}, true});
  output.Answered("Trimin: " + boxText, boxText, BoxButtons::YesNoCancel, IDYES);
  output.FileChosen("Backup of the stored constants: /b/board0.cal", "Backup Calibration Constants", "/b/board0.cal");
  output.BoxAnswered("No board", BoxButtons::Ok, BoxIcon::Stop, IDOK);
  output.Problem("Trimin: Voltage out of range");
  output.Signalled(15);
  output.Notice("The report's HTML will replace /r/board0.html");
  output.ReportWritten("/r/board0.pdf", "/r/board0.html", true, "KL-000042");
  output.Finished(AutoOutcome::PointFailed, "Trimin: Voltage out of range");
  output.PrintOutcome();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(RunOutputTest, TheTextForAPersonReadsAsItAlwaysHas) {
  std::ostringstream out, err;
  TextRunOutput output("Trimin", "trimin", out, err);
  TellARun(output, "Warning: backup?");
  EXPECT_THAT(Lines(out.str()),
              ElementsAre("[0/3] Connecting to the bench instruments",
                          "[0/3] Bipolar, gain 1: negative point, offset 12 codes: PASSED",
                          "[1/3] Trimin: Warning: backup?", "[1/3] Backup of the stored constants: /b/board0.cal",
                          "Trimin: No board [OK]", "Trimin: signal 15: stopping, the board is put back",
                          "The report's HTML will replace /r/board0.html",
                          "Report written: /r/board0.pdf and /r/board0.html (it replaced the file of that name)",
                          "Certificate number: KL-000042"));
  EXPECT_THAT(Lines(err.str()), ElementsAre("[1/3] Trimin: Voltage out of range",
                                            "Point failed (exit code 1): Trimin: Voltage out of range"));
  EXPECT_EQ(output.Outcome(), AutoOutcome::PointFailed);
}

// A box's text with a line break and bytes that are no UTF-8 (a board's or
// an instrument's answer) still makes one line that parses.
TEST(RunOutputTest, JsonLinesAreWholeObjectsWithTheirTypesAndTheOutcomeLast) {
  std::ostringstream out, err;
  JsonRunOutput output("Trimin", "trimin", out, err);
  TellARun(output, "Warning: backup\nexisting? \xff\xfe");
  std::vector<nlohmann::json> objects;
  std::vector<std::string> types;
  for (const std::string& line : Lines(out.str())) {
    objects.push_back(nlohmann::json::parse(line));
    types.push_back(objects.back()["type"]);
  }
  EXPECT_THAT(types, ElementsAre("plan", "message", "step", "point", "box", "file", "box", "problem", "signal",
                                 "message", "report", "outcome"));
  EXPECT_EQ(objects[0]["meter"], nullptr);
  EXPECT_EQ(objects[0]["targets"], nlohmann::json({"Bipolar, gain 1"}));
  EXPECT_EQ(objects[2]["index"], 1);
  EXPECT_EQ(objects[2]["total"], 3);
  EXPECT_EQ(objects[3]["values"], nlohmann::json({{"appliedVolts", -10.0}, {"offsetCodes", 12}}));
  EXPECT_TRUE(objects[3]["values"]["offsetCodes"].is_number_integer());
  EXPECT_EQ(objects[3]["verdict"], "pass");
  EXPECT_EQ(objects[4]["text"], "Warning: backup\nexisting? \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(objects[4]["answer"], "Yes");
  EXPECT_EQ(objects[6]["buttons"], "OK");
  EXPECT_EQ(objects[10]["replacedHtml"], true);
  EXPECT_EQ(objects[10]["certificateNumber"], "KL-000042");
  EXPECT_EQ(objects[11]["exitCode"], 1);
  EXPECT_EQ(objects[11]["outcome"], "point-failed");
  // Standard error is the same as without --json.
  EXPECT_THAT(Lines(err.str()), ElementsAre("[1/3] Trimin: Voltage out of range",
                                            "Point failed (exit code 1): Trimin: Voltage out of range"));
}

// A checked point's three verdicts, as a script reads them.
TEST(RunOutputTest, APointsVerdictIsPassFailOrConditional) {
  const struct {
    bool pass, conditional;
    const char* verdict;
  } cases[] = {{true, false, "pass"}, {false, false, "fail"}, {false, true, "conditional"}};
  for (const auto& c : cases) {
    std::ostringstream out, err;
    JsonRunOutput output("Trimin", "trimin", out, err);
    autocal::AutoPoint point{"Bipolar, gain 1", "as-left", "zero", {{"errorCodes", 2}}, c.pass};
    point.conditional = c.conditional;
    output.Point(1, 3, point);
    EXPECT_EQ(nlohmann::json::parse(Lines(out.str()).at(0))["verdict"], c.verdict);
  }
}

// A run that cannot begin ends with its outcome object too; a person reads
// only the problem, as without --json.
TEST(RunOutputTest, ARunThatCannotBeginStillEndsWithItsOutcome) {
  std::ostringstream out, err, textOut, textErr;
  JsonRunOutput json("Trimin", "trimin", out, err);
  json.NotRun("--con: /x.con: no such file");
  const nlohmann::json outcome = nlohmann::json::parse(out.str());
  EXPECT_EQ(outcome["type"], "outcome");
  EXPECT_EQ(outcome["exitCode"], 2);
  EXPECT_EQ(outcome["summary"], "--con: /x.con: no such file");
  TextRunOutput text("Trimin", "trimin", textOut, textErr);
  text.NotRun("--con: /x.con: no such file");
  EXPECT_EQ(textOut.str(), "");
  EXPECT_EQ(textErr.str(), "trimin: --con: /x.con: no such file\n");
  EXPECT_THAT(Lines(err.str()), ElementsAre("trimin: --con: /x.con: no such file",
                                            "Not run (exit code 2): --con: /x.con: no such file"));
}

// A driver that cannot close the board, as a board taken away under the
// run leaves it.
class CloseFails final : public IDriverTransport {
 public:
  DeviceHandle Open(const std::string&) override { return 7; }
  bool Close(DeviceHandle, std::uint32_t& systemError) override {
    systemError = 6;
    return false;
  }
  bool DeviceControl(DeviceHandle, std::uint32_t, void*, std::uint32_t) override { return true; }
};

// With --json standard output holds only objects: the driver's console line
// becomes a problem object there; without, it stays on standard output.
TEST(RunOutputTest, AFailedCloseOfTheDriverIsAProblemObjectInJsonAndAConsoleLineOtherwise) {
  CloseFails transport;
  std::ostringstream out, err;
  JsonRunOutput json("Trimin", "trimin", out, err);
  json.Progress(2, 5);
  testing::internal::CaptureStdout();
  CloseBoardDevice(transport, 7, json.Console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(lines[0]),
            nlohmann::json({{"type", "problem"}, {"text", "ERROR: CloseHandle returns 6."}}));
  EXPECT_THAT(Lines(err.str()), ElementsAre("[2/5] ERROR: CloseHandle returns 6."));

  std::ostringstream textOut, textErr;
  TextRunOutput text("Trimin", "trimin", textOut, textErr);
  testing::internal::CaptureStdout();
  CloseBoardDevice(transport, 7, text.Console());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: CloseHandle returns 6.\n");
  EXPECT_EQ(textOut.str() + textErr.str(), "");
}

// Boxes are told on whichever thread asked them: lines never mix.
TEST(RunOutputTest, JsonLinesFromSeveralThreadsStayWhole) {
  std::ostringstream out, err;
  JsonRunOutput output("Trimin", "trimin", out, err);
  const std::string text(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) output.BoxAnswered(text, BoxButtons::Ok, BoxIcon::None, IDOK);
    });
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 400u);
  for (const std::string& line : lines) EXPECT_EQ(nlohmann::json::parse(line)["text"], text);
}

}  // namespace
}  // namespace kelm
