// The fault matrix of the input wizard: each operator session (a calibration
// saved twice, one abandoned by Exit or by a board change, a Restore from a
// .cal file) runs once untouched to learn every driver request and library
// call it makes, then once more for each of those calls with exactly that
// call failing. Whatever fails, the operator is never told "saved" for a
// failed save or left with a backup that a failed request cut short; a save
// that does report success leaves exactly the new constants in EEPROM and in
// RAM; and at the end RAM holds EEPROM in working form, EEPROM the old or the
// new constants, unless the operator was shown a failure. Every box is one of
// the program's failure texts.
//
// The live display worker is left out: how many blocks it takes before it is
// stopped depends on thread timing, and it does not touch the constants.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/board/BoardModels.h"
#include "common/device/CCalMenu.h"
#include "common/device/CalFile.h"
#include "common/device/CalibrationImage.h"
#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/SharedMemory.h"
#include "tests/emulator/TempFolder.h"
#include "tests/fake/FakeToolkit.h"
#include "tests/trimin/faults/FaultInjection.h"
#include "trimin/CTriminDlg.h"
#include "trimin/TriminTemplates.h"

namespace kelm {
namespace {

using test::FaultPlan;
using test::FaultTarget;
using Words = emu::CalibrationWords;

constexpr const char* kDiagnostics = "/diagnostics";
constexpr int kTableWords = 768;
constexpr const char* kBackupQuestion =
    "Warning: Do you want to backup existing\ncalibration constants before continuing?";

struct BoardKind {
  const char* name;
  int model;
  bool variantV;
};
constexpr BoardKind k7300{"7300", 7300, false};
constexpr BoardKind k7301{"7301", 7301, false};
constexpr BoardKind k7301V{"7301V", 7301, true};
constexpr BoardKind k7303V{"7303V", 7303, true};

enum class Session { Save, Exit, BoardChange, CalRestore };

struct MatrixCase {
  Session session;
  BoardKind board;
  int range;       // 0 bipolar, 1 unipolar
  int gainButton;  // 0: gain 1, 1: gain 2
};

std::string NameOf(const MatrixCase& c) {
  static const char* const sessions[] = {"Save", "Exit", "BoardChange", "CalRestore"};
  std::string name = std::string(sessions[static_cast<int>(c.session)]) + "_" + c.board.name;
  if (c.session != Session::CalRestore)
    name += std::string(c.range ? "_Unipolar" : "_Bipolar") + (c.gainButton ? "_Gain2" : "_Gain1");
  return name;
}
void PrintTo(const MatrixCase& c, std::ostream* os) { *os << NameOf(c); }
std::string CaseName(const testing::TestParamInfo<MatrixCase>& info) { return NameOf(info.param); }

// A board left by earlier calibrations: programmed tables in both halves,
// gain offsets; RAM holds the same in working form.
Words StoredBefore() {
  Words w{};
  for (int i = 0; i < kTableWords; ++i)
    w[i] = (0x1000u + 7u * static_cast<std::uint32_t>(i)) << 16 |
           (0x0102u + 3u * static_cast<std::uint32_t>(i));
  for (int j = 0; j < kGainOffsetCount; ++j)
    w[kTableWords + j] = j % 4 == 0 ? 0 : static_cast<std::uint32_t>(-j);
  return w;
}

// What a .cal file restores: other words in every place.
std::vector<std::uint32_t> FileWords(bool highResolution) {
  std::vector<std::uint32_t> words;
  const int table = highResolution ? kTableWords : 256;
  for (int i = 0; i < table; ++i)
    words.push_back((0x2000u + 5u * static_cast<std::uint32_t>(i)) << 16 |
                    (0x0A00u + 11u * static_cast<std::uint32_t>(i)));
  for (int j = 0; j < kGainOffsetCount; ++j) words.push_back(static_cast<std::uint32_t>(3 * j - 9));
  return words;
}

Words WorkingFormOf(const Words& stored) {
  Words ram = stored;
  for (int i = 0; i < kTableWords; ++i) ram[i] = WorkingForm(stored[i]);
  return ram;
}

// The parts of the area a board applies: every ADC half and gain offset, the
// DAC halves of the two DAC tables on a "-V" board. The other high halves
// mean nothing, and the emulated EEPROM keeps its own there when an ADC
// block carries others (a file's).
Words Applied(Words words, bool variantV) {
  for (int i = 0; i < kTableWords; ++i)
    words[i] &= variantV && i < 512 ? 0xFFFFFFFFu : 0x0000FFFFu;
  return words;
}

// Offsets and gain errors that every point reads, no noise: a session
// measures the same codes every time it gets that far.
emu::BoardDescription Description(const BoardKind& b) {
  emu::BoardDescription d;
  d.model = b.model;
  d.variantV = b.variantV;
  d.boardLevel = 17;
  d.timeScale = 0;
  const bool high = b.model >= 7303;
  for (int g = 0; g < emu::kGainIndices; ++g) {
    d.adcOffsetCodes[0][g] = (high ? 40.0 : 6.0) + g;
    d.adcOffsetCodes[1][g] = (high ? 30.0 : 5.0) + g;
  }
  d.adcGainError = {high ? 0.0025 : 0.006, high ? -0.002 : -0.0025};
  d.adcNoiseCodes = 0;
  return d;
}

bool IsFailureText(const std::string& text) {
  static const auto known = testing::MatchesRegex(
      "ADC EEPROM Calibration (Write|Read) Failed|"
      "ADC EEPROM Calibration Restore Failed, Reboot the PC|"
      "Cannot open device driver|"
      "Unable to save constants\nError = [1-9][0-9]*|"
      "Unable to make measurements\nError = -?[0-9]+|"
      "VEMKO Error -?[0-9]+ from QX_[A-Za-z]+|"
      "A Backgound data buffer 10 second timeout occured|"
      "Cannot Create File File|Error Writing File|Cannot Open File|ErrorReading File");
  return testing::Value(text, known);
}

// Measurement threads start from a Calibrate click; every other worker is
// the live display, whose calls the plan must not count.
class MatrixToolkit final : public test::FakeToolkit {
 public:
  bool measuring = false;
  std::unique_ptr<WorkerThread> StartWorker(std::function<void()> body) override {
    if (measuring) return FakeToolkit::StartWorker(std::move(body));
    return FakeToolkit::StartWorker([body = std::move(body)] {
      FaultPlan::CountThisThread(false);
      body();
    });
  }
};

// What a run must match: learnt from the untouched run of the same session.
struct Expected {
  Words old;
  std::optional<Words> saved;  // the EEPROM a successful save leaves
};

// One Trimin on emulated boards 0 and 1, its driver and library behind the
// fault plan.
class SessionRun {
 public:
  SessionRun(const MatrixCase& c, const std::string& folder, std::optional<FaultTarget> target)
      : case_(c), plan_(std::move(target)), backupPath_(folder + "/backup.cal"),
        restorePath_(folder + "/restore.cal") {
    std::filesystem::remove(backupPath_);
    for (int n = 0; n < 2; ++n) {
      EXPECT_TRUE(emulator_->CreateBoard(n, Description(c.board)));
      EXPECT_TRUE(emulator_->SetEeprom(n, StoredBefore()));
      EXPECT_TRUE(emulator_->SetRam(n, WorkingFormOf(StoredBefore())));
    }
    const std::string conFile =
        std::string(kDiagnostics) + "/" + DefaultConFileName(c.board.model, c.board.variantV);
    const bool high = c.board.model >= 7303;
    const std::string name = "Pci" + std::to_string(c.board.model) + (high ? "HR" : "MF") +
                             (c.board.variantV ? "-V" : "");
    files_.SetFile(conFile, "[Environment]\nBoardIniFile=None\n[Board0]\nBoardName=" + name +
                                "\n[Board1]\nBoardName=" + name + "\n");
    profile_.Set("Vemko", "ConFile", conFile);
    profile_.Set("Vemko", "BoardID", "0");
    plan_.OnFire([this] {
      fired_ = true;
      firePhase_ = phase_;
      boxesAtFire_ = toolkit_.BoxCount();
      backupDoneAtFire_ = dlg_ ? dlg_->backupDone : 0;
    });
    // The first backup question of a save is answered Yes with a file; asked
    // again (the backup failed) it is cancelled.
    toolkit_.AnswerQuestions([this](const std::string& text) {
      EXPECT_EQ(text, kBackupQuestion);
      if (askedThisSave_) return IDCANCEL;
      askedThisSave_ = true;
      toolkit_.ExpectFileDialog(backupPath_);
      return IDYES;
    });
  }

  std::map<std::string, int> Counts() const { return plan_.Counts(); }
  const test::FakeToolkit& Toolkit() const { return toolkit_; }
  emu::Emulator& Emulator() { return *emulator_; }

  // Plays the session and checks the run against `expected`; the untouched
  // run passes none and fills it in.
  void Play(Expected& expected, bool learning) {
    dlg_ = std::make_unique<CTriminDlg>(services_);
    dlg_->Create();
    if (case_.session == Session::CalRestore) {
      RestoreFile();
    } else if (Prepare() && MeasurePoints()) {
      if (case_.session == Session::Save) {
        Save(expected, learning);
        Save(expected, learning);
      } else if (case_.session == Session::BoardChange) {
        phase_ = "board change";
        EXPECT_TRUE(toolkit_.ChooseMenuItem(Window(), ID_BRD_BOARD_FIRST + 1));
        EXPECT_TRUE(toolkit_.PumpUntil([&] { return dlg_->acq.boardIndex == 1; }));
        CheckBoard(expected);
      }
    }
    phase_ = "exit";
    EXPECT_TRUE(toolkit_.Click(Window(), IDOK));
    EXPECT_TRUE(toolkit_.PumpUntil([&] { return toolkit_.IsEnded(Window()); }));

    if (learning) {
      EXPECT_EQ(FailureBoxes(0), 0u) << "the untouched run shows no failure";
      if (case_.session == Session::CalRestore) expected.saved = emulator_->Eeprom(0);
      EXPECT_EQ(expected.saved.has_value(),
                case_.session == Session::Save || case_.session == Session::CalRestore);
    } else {
      EXPECT_TRUE(fired_) << "the failure was never injected: the session changed";
    }
    for (const test::RecordedBox& box : toolkit_.Boxes())
      EXPECT_TRUE(box.text == kBackupQuestion || IsFailureText(box.text)) << box.text;
    CheckBoard(expected);
  }

 private:
  WindowId Window() const { return dlg_->Window(); }
  bool Enabled(int id) const { return toolkit_.IsEnabled(Window(), id); }

  std::size_t FailureBoxes(std::size_t from) const {
    const std::vector<test::RecordedBox> boxes = toolkit_.Boxes();
    std::size_t n = 0;
    for (std::size_t i = from; i < boxes.size(); ++i) n += boxes[i].text != kBackupQuestion;
    return n;
  }
  bool FailureShown() const { return fired_ && FailureBoxes(boxesAtFire_) > 0; }

  // Board 0 after an abandon or at the end: RAM in step with EEPROM, and
  // EEPROM the old or the new constants, or the operator has been told.
  void CheckBoard(const Expected& expected) {
    if (FailureShown()) return;
    const Words eeprom = emulator_->Eeprom(0);
    const bool v = case_.board.variantV;
    EXPECT_EQ(Applied(emulator_->Ram(0), v), Applied(WorkingFormOf(eeprom), v))
        << "RAM out of step, nothing shown; failed in " << firePhase_;
    EXPECT_TRUE(eeprom == expected.old || (expected.saved && eeprom == *expected.saved))
        << "EEPROM neither old nor new, nothing shown; failed in " << firePhase_;
  }

  // Range and gain as the session wants them; false when the wizard did not
  // get that far.
  bool Prepare() {
    if (dlg_->page != 0 || !Enabled(IDC_NEXT)) return false;
    if (case_.range == 1 && !toolkit_.Click(Window(), IDC_UNIPOLAR)) return false;
    if (case_.gainButton == 1 && !toolkit_.Click(Window(), IDC_GAIN2)) return false;
    return dlg_->acq.unipolar == case_.range;
  }

  bool Next(int page) {
    if (!toolkit_.Click(Window(), IDC_NEXT)) return false;
    return toolkit_.PumpUntil([&] { return dlg_->page == page; });
  }

  int Status() const {
    const int page = dlg_->page;
    return page == 1 ? dlg_->statusNegative : page == 2 ? dlg_->statusZero : dlg_->statusPositive;
  }

  // Every point of the range (one for an abandon) with the prompted voltage;
  // false when one did not pass.
  bool MeasurePoints() {
    phase_ = "measurement";
    const std::vector<int> pages = case_.range == 1 ? std::vector<int>{2, 3}
                                                    : std::vector<int>{1, 2, 3};
    const std::size_t count = case_.session == Session::Save ? pages.size() : 1;
    for (std::size_t i = 0; i < count; ++i) {
      if (!Next(pages[i])) return false;
      const std::string& prompt = toolkit_.Text(Window(), IDC_TOP_LABEL);
      double volts = 0;
      EXPECT_EQ(std::sscanf(prompt.c_str(), "Apply %lf", &volts), 1) << prompt;
      if (prompt.find("Milivolts") != std::string::npos) volts /= 1000;
      EXPECT_TRUE(emulator_->SetSourceVolts(0, volts));
      toolkit_.measuring = true;
      const bool clicked = toolkit_.Click(Window(), IDC_CALIBRATE);
      toolkit_.measuring = false;
      if (!clicked || !toolkit_.PumpUntil([&] { return Enabled(IDC_CALIBRATE); })) return false;
      if (Status() != kPassed) return false;
    }
    return count == 1 || Next(4);
  }

  // Save on page 4 (from page 0 after an earlier save, without measuring
  // again, as the statuses allow).
  void Save(Expected& expected, bool learning) {
    for (int i = 0; i < 4 && dlg_->page != 4; ++i)
      if (!toolkit_.Click(Window(), IDC_NEXT)) return;
    toolkit_.PumpMessages();
    if (dlg_->page != 4 || !Enabled(IDC_CALIBRATE)) return;
    phase_ = "save";
    askedThisSave_ = false;
    const bool firedBefore = fired_;
    EXPECT_TRUE(toolkit_.Click(Window(), IDC_CALIBRATE));
    toolkit_.PumpMessages();
    phase_ = "after save";
    const bool saved = dlg_->page == 0 && dlg_->restorePending == 0;
    if (fired_ && !firedBefore) {
      EXPECT_FALSE(saved) << "saved after a failed request of the save";
      if (backupDoneAtFire_ == 0) {
        EXPECT_EQ(dlg_->backupDone, 0) << "a failed backup counts";
      }
      EXPECT_GT(FailureBoxes(boxesAtFire_), 0u);
    }
    if (!saved) return;
    if (learning && !expected.saved) expected.saved = emulator_->Eeprom(0);
    ASSERT_TRUE(expected.saved);
    EXPECT_EQ(emulator_->Eeprom(0), *expected.saved) << "saved, but EEPROM holds other constants";
    const bool v = case_.board.variantV;
    EXPECT_EQ(Applied(emulator_->Ram(0), v), Applied(WorkingFormOf(*expected.saved), v))
        << "saved, but RAM differs";
  }

  void RestoreFile() {
    if (!toolkit_.IsBarPositionEnabled(Window(), dlg_->Menu()->m_calMenuPos)) return;
    phase_ = "restore";
    toolkit_.ExpectFileDialog(restorePath_);
    EXPECT_TRUE(toolkit_.ChooseMenuItem(Window(), ID_RESTORE_CAL));
    toolkit_.PumpMessages();
  }

  MatrixCase case_;
  FaultPlan plan_;
  std::string backupPath_, restorePath_;
  MatrixToolkit toolkit_;
  MemoryProfile profile_;
  MemorySharedMemory sharedMemory_;
  MemoryIniReader files_;
  std::unique_ptr<emu::Emulator> emulator_ = emu::Emulator::InMemory();
  emu::EmulatorTransport boardTransport_{*emulator_};
  test::FaultingTransport transport_{boardTransport_, plan_};
  ManualClock clock_;
  emu::EmulatedLibrary boardLibrary_{*emulator_, files_, clock_};
  test::FaultingLibrary library_{boardLibrary_, plan_};
  std::shared_ptr<MemoryLockTable> locks_ = std::make_shared<MemoryLockTable>();
  MemoryInstanceLock instanceLock_{locks_, "KELM_CALIBRATION"};
  TriminServices services_{
      toolkit_, profile_, instanceLock_, library_, clock_,
      BoardMenuServices{toolkit_, profile_, sharedMemory_, files_, transport_, kDiagnostics},
      [](const BoardMenuServices& s, CalibrationTarget& dialog) {
        return std::make_unique<CCalMenu>(s, dialog);
      }};
  std::unique_ptr<CTriminDlg> dlg_;

  std::string phase_ = "opening";
  bool fired_ = false;
  std::string firePhase_;
  std::size_t boxesAtFire_ = 0;
  int backupDoneAtFire_ = 0;
  bool askedThisSave_ = false;
};

// Thousands of backups each flush their file to the disk: in memory, where
// the machine has a folder there, that costs nothing.
std::filesystem::path ScratchBase() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

class FaultMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrix, NoFailedRequestPassesForSuccessOrLeavesTheBoardOutOfStepUnseen) {
  emu::test::TempFolder folder(ScratchBase());
  ASSERT_FALSE(folder.Path().empty());
  const MatrixCase& c = GetParam();
  ASSERT_TRUE(CalFileWriter(folder.Path() + "/restore.cal").Write(FileWords(c.board.model >= 7303)));

  Expected expected{StoredBefore(), std::nullopt};
  std::map<std::string, int> counts;
  {
    SessionRun untouched(c, folder.Path(), std::nullopt);
    untouched.Play(expected, true);
    counts = untouched.Counts();
  }
  ASSERT_FALSE(HasFailure()) << "the untouched session must pass first";

  int cases = 0;
  for (const auto& [kind, count] : counts)
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE(kind + " #" + std::to_string(n) + " of " + std::to_string(count));
      SessionRun run(c, folder.Path(), FaultTarget{kind, n});
      run.Play(expected, false);
      ++cases;
      if (HasFailure()) return;  // the first broken case tells enough
    }
  RecordProperty("cases", cases);
  std::printf("%d cases\n", cases);
}

// A single failure is taken up by the restore's retry; a word that fails
// twice stays out of step, is shown once with the restore's message, and
// every other word still goes back.
TEST(RestoreWordFaults, AWordThatFailsTwiceIsShownOnceAndTheOthersAreWritten) {
  const struct {
    Session session;
    int wordsFromTheEnd;  // the word's place among the session's last word writes
    const char* text;
  } cases[] = {
      // The exit's restore ends with the 768 table words.
      {Session::Exit, 768, "ADC EEPROM Calibration Restore Failed, Reboot the PC"},
      // The file's restore writes the 768 table words, then the 8 offsets.
      {Session::CalRestore, 776, "ADC EEPROM Calibration Write Failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    emu::test::TempFolder folder(ScratchBase());
    ASSERT_TRUE(CalFileWriter(folder.Path() + "/restore.cal").Write(FileWords(true)));
    const MatrixCase session{c.session, k7303V, 0, 0};
    Expected expected{StoredBefore(), std::nullopt};
    int writes = 0;
    {
      SessionRun untouched(session, folder.Path(), std::nullopt);
      untouched.Play(expected, true);
      writes = untouched.Counts()["WriteCalibrationWord"];
    }
    // Table word 0, on its first write and on the retry.
    SessionRun run(session, folder.Path(),
                   FaultTarget{"WriteCalibrationWord", writes - c.wordsFromTheEnd + 1, 2});
    run.Play(expected, false);
    std::vector<std::string> texts;
    for (const test::RecordedBox& box : run.Toolkit().Boxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, std::vector<std::string>{c.text});
    const Words ram = Applied(run.Emulator().Ram(0), true);
    const Words stored = Applied(WorkingFormOf(run.Emulator().Eeprom(0)), true);
    EXPECT_NE(ram[0], stored[0]);
    EXPECT_TRUE(std::equal(ram.begin() + 1, ram.end(), stored.begin() + 1));
  }
}

std::vector<MatrixCase> AllCases() {
  std::vector<MatrixCase> cases;
  for (Session s : {Session::Save, Session::Exit, Session::BoardChange})
    for (const BoardKind& b : {k7301, k7301V, k7303V, k7300})
      for (int range : {0, 1})
        for (int gain : {0, 1})
          if (gain == 0 || b.model != 7300) cases.push_back({s, b, range, gain});
  for (const BoardKind& b : {k7301, k7301V, k7303V, k7300})
    cases.push_back({Session::CalRestore, b, 0, 0});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Trimin, FaultMatrix, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
}  // namespace kelm
