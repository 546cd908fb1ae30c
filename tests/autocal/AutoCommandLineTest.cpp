/*
 * Checks how ParseAutoCommandLine turns a program's arguments into a plan or into an error text,
 * and which arguments MentionsAutomaticRun recognises. Two tables hold one whole line per case,
 * which Words splits before the parser sees it: one table compares the fields of the result, the
 * other the beginning of the error. The operator, asset and room test passes ready-made argument
 * lists instead, because a name with a space in it would not survive that split. The tests share
 * no state and can run in any order.
 */
#include "autocal/AutoCommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelm::autocal {
namespace {

// Splits at white space only and knows no quotes: "--operator A. Tech" would come out as three
// words. An empty value can therefore be written in a table only with an equals sign, as in
// "--con=".
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(AutoCommandLineTest, GoodLinesBecomeThePlan) {
  using Ints = std::vector<int>;
  // A row may leave out the last two fields, which then expect false; the overdue row has to spell
  // out json as false to reach the field after it.
  const struct {
    AutoProgram program;
    const char* line;
    int board;
    // Empty lists are expected where the option is absent. Otherwise the order of the line is
    // kept, not sorted: "unipolar,bipolar" becomes {1, 0}, with bipolar as 0 and unipolar as 1,
    // and "8,1,4" stays {8, 1, 4}.
    Ints ranges, gains, dacs;
    const char *source, *meter, *report, *conFile;
    bool json = false;
    bool allowOverdue = false;
  } cases[] = {
      {AutoProgram::Trimin, "--auto --board 3", 3, {}, {}, {}, "", "", "", ""},
      {AutoProgram::Trimout, "--json --auto --board 2", 2, {}, {}, {}, "", "", "", "", true},
      {AutoProgram::Trimin,
       "--board=0 --auto --ranges unipolar,bipolar --gains 8,1,4 --source TCPIP::127.0.0.1::5025::SOCKET "
       "--meter TCPIP::bench-dmm::INSTR --report /tmp/r/board0.PDF --con /etc/kelm/bench.con",
       0, {1, 0}, {8, 1, 4}, {}, "TCPIP::127.0.0.1::5025::SOCKET", "TCPIP::bench-dmm::INSTR", "/tmp/r/board0.PDF",
       "/etc/kelm/bench.con"},
      {AutoProgram::Trimin, "--auto --board 0 --json --gains 1", 0, {}, {1}, {}, "", "", "", "", true},
      {AutoProgram::Trimin, "--auto --board 255 --gains=1000,100", 255, {}, {1000, 100}, {}, "", "", "", ""},
      {AutoProgram::Trimout, "--auto --board 1 --dacs 1 --ranges=bipolar", 1, {0}, {}, {1}, "", "", "", ""},
      {AutoProgram::Trimout, "--allow-overdue-reference --auto --board 1", 1, {}, {}, {}, "", "", "", "", false, true},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::optional<AutoCommandLine> parsed = ParseAutoCommandLine(c.program, Words(c.line), error);
    // Ends the whole test at the first refused line, since the checks below dereference the
    // result.
    ASSERT_TRUE(parsed) << c.line << ": " << error;
    EXPECT_EQ(parsed->plan.board, c.board) << c.line;
    EXPECT_EQ(parsed->plan.ranges, c.ranges) << c.line;
    EXPECT_EQ(parsed->plan.gains, c.gains) << c.line;
    EXPECT_EQ(parsed->plan.dacs, c.dacs) << c.line;
    EXPECT_EQ(parsed->plan.sourceResource, c.source) << c.line;
    EXPECT_EQ(parsed->plan.meterResource, c.meter) << c.line;
    EXPECT_EQ(parsed->plan.reportPath, c.report) << c.line;
    EXPECT_EQ(parsed->conFile, c.conFile) << c.line;
    EXPECT_EQ(parsed->json, c.json) << c.line;
    EXPECT_EQ(parsed->plan.allowOverdueReference, c.allowOverdue) << c.line;
  }
}

// Every refusal starts with the argument at fault and says what is wrong.
TEST(AutoCommandLineTest, BadLinesNameTheArgumentAndWhy) {
  const struct {
    AutoProgram program;
    // A std::string, unlike in the table of good lines, because the last row joins its text at run
    // time; a pointer into that temporary would dangle once the table is built.
    std::string line;
    // Only the start of the message, so a row may stop early: "--source: " pins the argument and
    // leaves the reason open. A value that begins with a dash is told from a missing one: "--board
    // -1" complains about "-1", while "--board --ranges" says that a value is needed.
    const char* error;
  } cases[] = {
      {AutoProgram::Trimin, "--board 1", "--board: needs --auto"},
      {AutoProgram::Trimin, "--auto", "--board: is missing"},
      {AutoProgram::Trimin, "--auto --board", "--board: needs a value"},
      {AutoProgram::Trimin, "--auto --board --ranges bipolar", "--board: needs a value"},
      {AutoProgram::Trimin, "--auto --board 256", "--board: \"256\" is no board number"},
      {AutoProgram::Trimin, "--auto --board 2x", "--board: \"2x\" is no board number"},
      {AutoProgram::Trimin, "--auto --board -1", "--board: \"-1\" is no board number"},
      {AutoProgram::Trimin, "--auto --board 1 --board 2", "--board: is given twice"},
      {AutoProgram::Trimin, "--auto=yes --board 1", "--auto: takes no value"},
      {AutoProgram::Trimin, "--auto --board 1 --json=yes", "--json: takes no value"},
      {AutoProgram::Trimout, "--auto --board 1 --json --json", "--json: is given twice"},
      {AutoProgram::Trimin, "--json --board 1", "--json: needs --auto"},
      {AutoProgram::Trimin, "--auto --board 1 --allow-overdue-reference=yes", "--allow-overdue-reference: takes no value"},
      {AutoProgram::Trimin, "--auto --board 1 --ranges bipolar,", "--ranges: \"\" is not bipolar or unipolar"},
      {AutoProgram::Trimin, "--auto --board 1 --ranges Bipolar", "--ranges: \"Bipolar\" is not bipolar"},
      {AutoProgram::Trimin, "--auto --board 1 --ranges bipolar,bipolar", "--ranges: \"bipolar\" is listed twice"},
      {AutoProgram::Trimin, "--auto --board 1 --gains 1,3", "--gains: \"3\" is not 1, 2, 4, 8"},
      {AutoProgram::Trimin, "--auto --board 1 --dacs 0", "--dacs: is for trimout"},
      {AutoProgram::Trimout, "--auto --board 1 --gains 1", "--gains: is for trimin"},
      {AutoProgram::Trimout, "--auto --board 1 --dacs 2", "--dacs: \"2\" is not 0 or 1"},
      {AutoProgram::Trimin, "--auto --board 1 --source 127.0.0.1:5025", "--source: "},
      {AutoProgram::Trimin, "--auto --board 1 --meter TCPIP::h;rm::5025::SOCKET", "--meter: "},
      {AutoProgram::Trimin, "--auto --board 1 --report out.html", "--report: \"out.html\" must name a .pdf file"},
      {AutoProgram::Trimin, "--auto --board 1 --report /tmp/.pdf", "--report: \"/tmp/.pdf\" must name a .pdf"},
      {AutoProgram::Trimin, "--auto --board 1 --con=", "--con: needs a file name"},
      {AutoProgram::Trimin, "--auto --board 1 -platform xcb", "-platform: is not an option"},
      {AutoProgram::Trimin, "--auto --board 1 extra", "extra: is not an option"},
      {AutoProgram::Trimin, "--auto --board 1 --ambient 23.1,", "--ambient: \"23.1,\" is not CELSIUS[,HUMIDITY]: a relative"},
      {AutoProgram::Trimin, "--auto --board 1 --ambient 86", "--ambient: \"86\" is not CELSIUS[,HUMIDITY]: a temperature"},
      {AutoProgram::Trimin, "--auto --board 1 --ambient 23,101", "--ambient: \"23,101\" is not"},
      {AutoProgram::Trimin, "--auto --board 1 --ambient 23C", "--ambient: \"23C\" is not"},
      {AutoProgram::Trimout, "--auto --board 1 --ambient=nan", "--ambient: \"nan\" is not"},
      {AutoProgram::Trimin, "--auto --board 1 --operator=", "--operator: needs one line of text"},
      {AutoProgram::Trimin, "--auto --board 1 --asset=" + std::string(256, 'a'), "--asset: needs one line"},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so a refusal that sets no message fails here instead of matching the
    // text of the row before.
    std::string error;
    EXPECT_FALSE(ParseAutoCommandLine(c.program, Words(c.line), error)) << c.line;
    EXPECT_THAT(error, testing::StartsWith(c.error)) << c.line;
  }
}

// The run's identity as the records and the report carry it; a humidity is
// optional, a temperature is not.
TEST(AutoCommandLineTest, TheOperatorAssetAndRoomAreTaken) {
  std::string error;
  // Covers both ways to give a value, as the next argument and after an equals sign.
  const std::optional<AutoCommandLine> full = ParseAutoCommandLine(
      AutoProgram::Trimin, {"--auto", "--board", "0", "--operator", "A. Tech", "--asset=LAB-0042", "--ambient", "23.1,45"},
      error);
  ASSERT_TRUE(full) << error;
  EXPECT_EQ(full->operatorName, "A. Tech");
  EXPECT_EQ(full->assetId, "LAB-0042");
  // The number after the comma is the humidity. Without one the field is expected empty rather
  // than 0, which would read as a measured value.
  EXPECT_EQ(full->ambient, (records::Ambient{23.1, 45.0}));
  const std::optional<AutoCommandLine> cold =
      ParseAutoCommandLine(AutoProgram::Trimout, {"--auto", "--board", "0", "--ambient=-5.5"}, error);
  ASSERT_TRUE(cold) << error;
  EXPECT_EQ(cold->ambient, (records::Ambient{-5.5, std::nullopt}));
  EXPECT_EQ(cold->operatorName, "");
}

// One option is enough, even without --auto and with its value attached, as in "--board=2". A line
// that forgot --auto thus still counts as an automatic run, although ParseAutoCommandLine refuses
// it.
TEST(AutoCommandLineTest, OnlyOurOptionsMakeARunWithoutAWindow) {
  EXPECT_FALSE(MentionsAutomaticRun({"-platform", "offscreen", "--style=fusion"}));
  EXPECT_TRUE(MentionsAutomaticRun({"-platform", "offscreen", "--board=2"}));
  EXPECT_TRUE(MentionsAutomaticRun({"--auto"}));
  EXPECT_TRUE(MentionsAutomaticRun({"--json"}));
}

}  // namespace
}  // namespace kelm::autocal
