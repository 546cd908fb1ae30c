// The uncertainty and verdict a wizard's records give each measured point,
// from the bench settings' references and rule, against hand computations;
// what the window asks of its program run for the records.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/PrivateProfile.h"
#include "records/BoardRecords.h"
#include "records/ProgramRecords.h"
#include "records/CRunDetailsDlg.h"
#include "records/RunDetails.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/records/RecordSamples.h"
#include "tests/records/TempStore.h"

namespace kelm::records {
namespace {

// A 16-bit board's bipolar input, gain 1: 20 V over 65536 codes.
constexpr double kLsb = 20.0 / 65536.0;
const RecordRange kInput{"ADC0", 1, 0, 1};

class PointsJudged : public testing::Test {
 protected:
  PointsJudged() {
    services.settings.source.bipolar = Accuracy{20, 5, 0, Accuracy::Distribution::Normal, 2};
    services.settings.rule = DecisionRule::Guarded;
  }
  BoardRecords& Records() {
    records.SetBoard(0, 7303, BoardInfo{}, true);
    return records;
  }

  test::TempStore store;
  FixedWallClock clock{{1797623330, 0}};
  RecordServices services{store.Get(), {}, clock, "tech", "1.0", nullptr, "", "", {}, "", {}};
  kelm::test::FakeToolkit toolkit;
  BoardRecords records{services, toolkit, "Trimin"};
};

// 5 V on +/-10 V with 20 ppm of reading + 5 ppm of range at k=2, a block
// of 1000 samples spread by 0.5 codes, and the code width.
const double kReference = (20e-6 * 5.0 + 5e-6 * 10.0) / 2;  // 75 uV
const double kSpread = 0.5 * kLsb / std::sqrt(1000.0);
const double kCodeWidth = kLsb / std::sqrt(12.0);
const double kExpanded = 2 * std::sqrt(kReference * kReference + kSpread * kSpread + kCodeWidth * kCodeWidth);

TEST_F(PointsJudged, UEqualsTheHandComputationAndDecidesThePointsNearTheEdge) {
  ASSERT_NEAR(kExpanded / kLsb, 0.759, 0.001);  // well under the 2 codes of tolerance
  const struct {
    int measured;  // the expected code is 16384
    const char* simple;
    const char* guarded;
  } cases[] = {
      {16385, "PASS", "PASS"},         // 1 + 0.76 within 2
      {16386, "PASS", "CONDITIONAL"},  // at the edge: within U of it
      {16382, "PASS", "CONDITIONAL"},
      {16387, "FAIL", "FAIL"},         // 3 - 0.76 beyond 2
      {16381, "FAIL", "FAIL"},
  };
  for (const auto& c : cases) {
    for (const DecisionRule rule : {DecisionRule::Simple, DecisionRule::Guarded}) {
      services.settings.rule = rule;
      const PointResult p =
          Records().Point(kInput, "positive", 5.0, 16384, c.measured, kLsb, std::nullopt, {0.5 * kLsb, 1000});
      EXPECT_STREQ(Verdict(p), rule == DecisionRule::Simple ? c.simple : c.guarded) << c.measured;
      EXPECT_EQ(p.pass, std::string(Verdict(p)) == "PASS");
      EXPECT_NEAR(p.uncertaintyVolts, kExpanded, 1e-12);
      EXPECT_NEAR(p.uncertaintyCodes, kExpanded / kLsb, 1e-9);
      EXPECT_TRUE(p.uncertaintyIncludesReference);
    }
  }
}

TEST_F(PointsJudged, AnOutputTakesTheMetersTermsAndSaysWhenItsAccuracyIsNotSet) {
  services.settings.meter.resolutionVolts = 1e-5;
  const double lsb = 20.0 / 65444;
  const RecordRange dac{"DAC0", 0, 0, 1};
  // One typed reading: the code width and the meter's digit alone.
  PointResult p = Records().Point(dac, "zero", 0.0, 0, 0, lsb, 0.00001);
  EXPECT_NEAR(p.uncertaintyVolts, 2 * std::sqrt(lsb * lsb / 12 + 1e-10 / 12), 1e-12);
  EXPECT_FALSE(p.uncertaintyIncludesReference);

  services.settings.meter.bipolar = Accuracy{0, 0, 60e-6, Accuracy::Distribution::Rectangular, 2};
  p = Records().Point(dac, "zero", 0.0, 0, 0, lsb, 0.00001, {20e-6, 4});
  const double meter = 60e-6 / std::sqrt(3.0), spread = 20e-6 / 2;
  EXPECT_NEAR(p.uncertaintyVolts, 2 * std::sqrt(meter * meter + spread * spread + lsb * lsb / 12 + 1e-10 / 12),
              1e-12);
  EXPECT_TRUE(p.uncertaintyIncludesReference);
}

TEST_F(PointsJudged, TheRecordKeepsTheRuleAndEachTermOfTheRangesBudgetOnceAtItsLargest) {
  BoardRecords& r = Records();
  const PointResult low = r.Point(kInput, "zero", 0.0, 0, 0, kLsb, std::nullopt, {0.2 * kLsb, 1000});
  const PointResult high = r.Point(kInput, "positive", 5.0, 16384, 16386, kLsb, std::nullopt, {0.5 * kLsb, 1000});
  r.Verified(kInput, {low, high}, false, {});
  const auto record = store->Latest(0);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rule, DecisionRule::Guarded);
  EXPECT_FALSE(Passed(*record)) << "a conditional point is no pass";
  const auto& budget = record->ranges.at(0).budget;
  ASSERT_EQ(budget.size(), 3u);
  EXPECT_EQ(budget[0].source, "Reference");
  EXPECT_NEAR(budget[0].standardVolts, kReference, 1e-12);
  EXPECT_NEAR(budget[1].standardVolts, kSpread, 1e-12);
  EXPECT_NEAR(budget[2].standardVolts, kCodeWidth, 1e-12);
  EXPECT_EQ(record->ranges[0].asLeft.at(1), high);
}

// The board is next due the bench's interval after a run that leaves it
// passing (here three months, in the run's local calendar); a run that
// fails, and a save still waiting for its check, carry no date.
TEST_F(PointsJudged, APassingRunIsDueTheIntervalLaterAndAFailingOneHasNoDate) {
  services.settings.dueMonths = 3;
  clock.Set({1797623330, 60});  // 2026-12-18T20:48:50+01:00
  const struct {
    const char* what;
    int measured;  // at the zero point, within 2 codes of tolerance or not
    bool afterSave;
    const char* due;
  } cases[] = {
      {"a check that passes", 0, false, "2027-03-18"},
      {"a check that fails", 5, false, ""},
      {"a calibration that passes", 1, true, "2027-03-18"},
      {"a calibration that fails", -4, true, ""},
  };
  for (const auto& c : cases) {
    BoardRecords& r = Records();
    const PointResult p = r.Point(kInput, "zero", 0.0, 0, c.measured, kLsb);
    if (c.afterSave) {
      r.AsFound(kInput, kPointZero, p);
      r.Saved(kInput, {{"zero", 0, -c.measured}}, "", {});
      EXPECT_EQ(store->Latest(0)->dueDate, "") << c.what << ": still waiting for its check";
    }
    r.Verified(kInput, {p}, c.afterSave, {});
    const auto record = store->Latest(0);
    ASSERT_TRUE(record) << c.what;
    EXPECT_EQ(record->dueDate, c.due) << c.what;
    EXPECT_EQ(record->kind, c.afterSave ? RecordKind::Calibration : RecordKind::Verification) << c.what;
  }
}

// The automatic run's report stands for every range of its session: due
// when the first of them is, and not at all once one of them failed.
TEST_F(PointsJudged, ASessionIsDueAtItsEarliestRunsDateAndUndatedWhenOneHasNone) {
  const auto put = [&](const char* run, const char* session, const char* due) {
    CalibrationRecord r = test::FullRecord();
    r.run = run;
    r.session = session;
    r.dueDate = due;
    std::string error;
    ASSERT_TRUE(store->Put(r, true, error)) << error;
  };
  put("a-1", "a", "2027-12-18");
  put("a-2", "a", "2027-11-30");
  put("a-3", "a", "2028-01-02");
  put("b-1", "b", "2027-12-18");
  put("b-2", "b", "");
  put("b-3", "b", "2027-11-30");
  put("c-1", "c", "2027-12-18");
  EXPECT_EQ(SessionRecord(*store, 3, "a")->dueDate, "2027-11-30");
  EXPECT_EQ(SessionRecord(*store, 3, "b")->dueDate, "");
  EXPECT_EQ(SessionRecord(*store, 3, "c")->dueDate, "2027-12-18");
}

// The window's program run, in the test's private XDG folders: the bench
// settings file as the technician left it, loaded as the program loads it.
class DetailsAsked : public testing::Test {
 protected:
  DetailsAsked() {
    std::filesystem::remove_all(std::filesystem::path(BenchSettingsPath()).parent_path());
    std::filesystem::create_directories(std::filesystem::path(BenchSettingsPath()).parent_path());
  }
  void WriteSettings(const std::string& text) { std::ofstream(BenchSettingsPath()) << text; }
  static std::string SettingsText() {
    std::ifstream in(BenchSettingsPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A new program run: the settings read again, nothing asked yet.
  void StartProgram() {
    std::string error;
    IniFileReader reader;
    const std::optional<BenchSettings> settings = LoadBenchSettings(reader, BenchSettingsPath(), error);
    ASSERT_TRUE(settings) << error;
    services.settings = *settings;
    services.operatorName = "login";
    services.assetId.clear();
    services.ambient = {};
    details.emplace(writer, BenchSettingsPath());
    details->Serve(services);
  }
  // The operator's answers; each dialog's fields as it showed them are kept.
  void Answer(std::vector<std::string> fields, int button = IDOK) {
    toolkit.OnModal(IDD_RUN_DETAILS, [this, fields, button](kelm::test::FakeToolkit& tk, WindowId w) {
      shown.push_back({tk.Text(w, IDC_DETAILS_OPERATOR), tk.Text(w, IDC_DETAILS_ASSET_LABEL),
                       tk.Text(w, IDC_DETAILS_ASSET), tk.Text(w, IDC_DETAILS_CELSIUS),
                       tk.Text(w, IDC_DETAILS_HUMIDITY)});
      const int ids[] = {IDC_DETAILS_OPERATOR, IDC_DETAILS_ASSET, IDC_DETAILS_CELSIUS, IDC_DETAILS_HUMIDITY};
      for (std::size_t i = 0; i < fields.size(); ++i) tk.SetControlText(w, ids[i], fields[i]);
      EXPECT_TRUE(tk.Click(w, button));
    });
  }
  // A check alone of board `board`, which writes its record at once.
  CalibrationRecord CheckBoard(int board) {
    records.SetBoard(board, 7303, BoardInfo{}, true);
    const PointResult p = records.Point(kInput, "zero", 0.0, 0, 0, kLsb);
    records.Verified(kInput, {p}, false, kNoWindow);
    return store->Latest(board).value_or(CalibrationRecord{});
  }

  test::TempStore store;
  FixedWallClock clock{{1797623330, 0}};
  RecordServices services{store.Get(), {}, clock, "login", "1.0", nullptr, "", "", {}, "", {}};
  kelm::test::FakeToolkit toolkit;
  BoardRecords records{services, toolkit, "Trimin"};
  IniFileWriter writer;
  std::optional<RunDetails> details;
  std::vector<std::vector<std::string>> shown;
};

TEST_F(DetailsAsked, OncePerProgramRunWithTheRememberedOperatorAndTheAnswersReachRecordsAndFile) {
  WriteSettings("; the bench by the window\n[Tolerances]\nInput16Bit=2\n");
  StartProgram();
  Answer({"A. Tester", "LAB-0042", " 23.1 ", "45"});
  const CalibrationRecord first = CheckBoard(0);
  EXPECT_EQ(first.operatorName, "A. Tester");
  EXPECT_EQ(first.assetId, "LAB-0042");
  EXPECT_EQ(first.ambient, (Ambient{23.1, 45.0}));
  // The login name the first time, and nothing yet known of the board or room.
  EXPECT_EQ(shown, (std::vector<std::vector<std::string>>{{"login", "&Asset id of board 0:", "", "", ""}}));
  // Not asked again in this program run; the next record carries the same.
  const CalibrationRecord second = CheckBoard(0);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(second.operatorName, "A. Tester");
  EXPECT_EQ(second.ambient, first.ambient);
  EXPECT_EQ(SettingsText(),
            "; the bench by the window\n[Tolerances]\nInput16Bit=2\n\n[Details]\nOperator=A. Tester\n\n"
            "[Assets]\nBoard0=LAB-0042\n");

  // The next program run asks again, with the remembered name; Cancel
  // leaves the remembered details in its records.
  StartProgram();
  Answer({}, IDCANCEL);
  const CalibrationRecord next = CheckBoard(0);
  EXPECT_EQ(shown.at(1), (std::vector<std::string>{"A. Tester", "&Asset id of board 0:", "LAB-0042", "", ""}));
  EXPECT_EQ(next.operatorName, "A. Tester");
  EXPECT_EQ(next.assetId, "LAB-0042");
  EXPECT_EQ(next.ambient, Ambient{});
}

TEST_F(DetailsAsked, TheAssetIsAskedOnlyForABoardWithoutOne) {
  WriteSettings("[Assets]\nBoard2=LAB-2\n");
  StartProgram();
  const struct {
    int board;
    bool asked;
    const char* asset;
  } steps[] = {
      {0, true, "LAB-0"},   // the program run's first record
      {2, false, "LAB-2"},  // its asset id is kept
      {1, true, ""},        // none: asked, and left empty
      {1, false, ""},       // asked once in the program run
      {0, false, "LAB-0"},
  };
  std::size_t dialogs = 0;
  for (const auto& step : steps) {
    if (step.asked) Answer({"Ann", step.asset});
    const CalibrationRecord record = CheckBoard(step.board);
    dialogs += step.asked ? 1 : 0;
    EXPECT_EQ(shown.size(), dialogs) << "board " << step.board;
    EXPECT_EQ(record.assetId, step.asset) << "board " << step.board;
  }
  // Details... shows the dialog whenever it is chosen, for the open board.
  Answer({"Ann", "LAB-1"});
  records.EditDetails(kNoWindow);
  EXPECT_EQ(shown.back().at(1), "&Asset id of board 0:");
  EXPECT_EQ(SettingsText(), "[Assets]\nBoard2=LAB-2\nBoard0=LAB-1\n\n[Details]\nOperator=Ann\n");
}

TEST_F(DetailsAsked, InvalidInputIsSaidAndTheDialogStaysOpen) {
  StartProgram();
  records.SetBoard(0, 7303, BoardInfo{}, true);
  const struct {
    std::vector<std::string> fields;
    const char* box;
  } cases[] = {
      {{"", "A-1", "23", "45"}, "Type the operator's name: one line of at most 255 characters"},
      {{"Ann\tBob", "A-1", "", ""}, "Type the operator's name"},
      {{"Ann", std::string(256, 'a'), "", ""}, "The asset id is one line of at most 255 characters"},
      {{"Ann", "A-1", "-40.5", ""}, "Type the room's temperature in degrees Celsius, from -40 to 85, or leave it empty"},
      {{"Ann", "A-1", "85.1", ""}, "Type the room's temperature"},
      {{"Ann", "A-1", "23,1", ""}, "Type the room's temperature"},
      {{"Ann", "A-1", "23 C", ""}, "Type the room's temperature"},
      {{"Ann", "A-1", "", "100.5"}, "Type the room's relative humidity in %, from 0 to 100, or leave it empty"},
      {{"Ann", "A-1", "", "-1"}, "Type the room's relative humidity"},
  };
  for (const auto& c : cases) {
    toolkit.OnModal(IDD_RUN_DETAILS, [&c](kelm::test::FakeToolkit& tk, WindowId w) {
      const int ids[] = {IDC_DETAILS_OPERATOR, IDC_DETAILS_ASSET, IDC_DETAILS_CELSIUS, IDC_DETAILS_HUMIDITY};
      for (std::size_t i = 0; i < c.fields.size(); ++i) tk.SetControlText(w, ids[i], c.fields[i]);
      const std::size_t boxes = tk.BoxCount();
      ASSERT_TRUE(tk.Click(w, IDOK));
      ASSERT_EQ(tk.BoxCount(), boxes + 1);
      EXPECT_THAT(tk.Boxes().back().text, testing::StartsWith(c.box));
      EXPECT_FALSE(tk.IsEnded(w)) << c.box;
      // The edges of the ranges are rooms, and the room may stay unknown.
      tk.SetControlText(w, IDC_DETAILS_OPERATOR, "Ann");
      tk.SetControlText(w, IDC_DETAILS_ASSET, "A-1");
      tk.SetControlText(w, IDC_DETAILS_CELSIUS, "-40");
      tk.SetControlText(w, IDC_DETAILS_HUMIDITY, "");
      ASSERT_TRUE(tk.Click(w, IDOK));
      EXPECT_TRUE(tk.IsEnded(w));
    });
    records.EditDetails(kNoWindow);
    EXPECT_EQ(services.ambient, (Ambient{-40.0, std::nullopt})) << c.box;
  }
}

TEST_F(DetailsAsked, AFailedWriteIsSaidAndTheDetailsStillStandForTheRun) {
  StartProgram();
  // A folder where the settings file should be.
  std::filesystem::create_directory(BenchSettingsPath());
  Answer({"Ann", "LAB-7", "21", ""});
  const CalibrationRecord record = CheckBoard(0);
  EXPECT_EQ(record.operatorName, "Ann");
  EXPECT_EQ(record.assetId, "LAB-7");
  ASSERT_EQ(toolkit.BoxCount(), 1u);
  EXPECT_EQ(toolkit.Boxes()[0].text, "The bench settings could not be written:\n" + BenchSettingsPath() +
                                         ": is not a regular file\nThe details stand for this program run's "
                                         "records only.");
}

TEST_F(DetailsAsked, NothingIsAskedNorOfferedWithoutTheWindowsDetails) {
  services.assetId = "from the command line";
  const MenuId popup = toolkit.CreatePopupMenu();
  records.AppendMenuItems(popup);
  const CalibrationRecord record = CheckBoard(0);  // an unscripted dialog would fail the test
  EXPECT_EQ(record.assetId, "from the command line");
  for (const MenuItemState& item : toolkit.MenuItems(popup)) EXPECT_NE(item.id, ID_CAL_DETAILS);

  StartProgram();
  const MenuId withDetails = toolkit.CreatePopupMenu();
  records.AppendMenuItems(withDetails);
  EXPECT_EQ(toolkit.MenuItems(withDetails).back().id, ID_CAL_DETAILS);
  EXPECT_EQ(toolkit.MenuItems(withDetails).back().text, "&Details...");
}

}  // namespace
}  // namespace kelm::records
