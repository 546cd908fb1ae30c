// What the wizard asks of the board's calibration area: the requests of the
// prepare, the save and the restore per model, DAC and range, the table
// arithmetic's refusals, and every failure with the state it leaves.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/device/DriverRequests.h"
#include "tests/trimin/RequestLog.h"
#include "tests/trimout/TrimoutFixture.h"
#include "trimout/DacConstants.h"

namespace kelm {
namespace {

using namespace trimout;
using test::StoredBefore;
using test::Summary;
using test::Words;
using test::WorkingFormOf;
using testing::ElementsAre;
using testing::ElementsAreArray;

class TrimoutConstantsTest : public test::TrimoutFixture {
 protected:
  void Open(int model) {
    AddBoard(0, test::DacBoard(model));
    Start(0);
  }
  // From the settings page to the first point of the DAC and range.
  void FirstPoint(int dac, int unipolar) {
    Choose(dac, unipolar);
    emulator->ClearLog();
    ASSERT_TRUE(Next());
  }
  void ToSavePage() {
    while (dlg->wizardStep != 4) ASSERT_TRUE(Next());
  }
  void Save(int answer = IDNO) {
    toolkit.ExpectBox(answer);
    ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  }
  std::vector<std::string> Requests() { return Summary(emulator->Log()); }
  // What the operator was told since box `first`, the backup questions left out.
  std::vector<std::string> BoxesFrom(std::size_t first) const {
    std::vector<std::string> texts;
    const auto boxes = toolkit.Boxes();
    for (std::size_t b = first; b < boxes.size(); ++b)
      if (boxes[b].buttons == BoxButtons::Ok) texts.push_back(boxes[b].text);
    return texts;
  }
  // RAM in step with EEPROM: nothing prepared is left behind.
  void ExpectRamAsStored() {
    EXPECT_EQ(emulator->Ram(0), WorkingFormOf(emulator->Eeprom(0)));
  }
};

struct SequenceCase {
  const char* name;
  int model, dac, unipolar;
  std::vector<std::string> prepare, save, restore;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class RequestSequenceTest : public TrimoutConstantsTest,
                            public testing::WithParamInterface<SequenceCase> {};

// Entering the first point, saving, and abandoning a second calibration by
// Exit: the exact requests, and RAM back in step with EEPROM after each.
TEST_P(RequestSequenceTest, PrepareSaveAndRestoreSendTheRequestsOfTheModelDacAndRange) {
  const SequenceCase& c = GetParam();
  Open(c.model);
  FirstPoint(c.dac, c.unipolar);
  EXPECT_EQ(Requests(), c.prepare);
  ASSERT_TRUE(Arrow(true));
  ToSavePage();
  emulator->ClearLog();
  Save();
  EXPECT_EQ(Requests(), c.save);
  ExpectRamAsStored();
  // Every ADC half of EEPROM is as it was.
  const Words eeprom = emulator->Eeprom(0);
  for (int i = 0; i < kTableWordCount; ++i)
    ASSERT_EQ(eeprom[i] & 0xFFFFu, StoredBefore()[i] & 0xFFFFu) << i;

  ASSERT_TRUE(Next());
  ASSERT_TRUE(Arrow(false));
  emulator->ClearLog();
  Exit();
  EXPECT_EQ(Requests(), c.restore);
  ExpectRamAsStored();
}

const std::vector<std::string> kSaveDac0 = {"WriteDac0Table 1024", "write 1000x256",
                                            "ReadDac0Table 1024", "read 1000x256"};
const std::vector<std::string> kSaveDac1 = {"WriteDac1Table 1024", "write 1400x256",
                                            "ReadDac1Table 1024", "read 1400x256"};

INSTANTIATE_TEST_SUITE_P(
    Boards, RequestSequenceTest,
    testing::Values(
        SequenceCase{"Pci7303HRVDac0Bipolar", 7303, 0, 0,
                     {"ReadAdcTable 3072", "write 1000x768", "ReadDac0Table 1024", "ReadDac1Table 1024",
                      "write 1000x128"},
                     kSaveDac0,
                     {"ReadAdcTable 3072", "write 1000x768", "ReadDac0Table 1024", "write 1000x256"}},
        SequenceCase{"Pci7304HRVDac1Unipolar", 7304, 1, 1,
                     {"GetBoardInfo 148", "ReadAdcTable 3072", "write 1000x768", "ReadDac0Table 1024", "ReadDac1Table 1024",
                      "write 1600x128"},
                     kSaveDac1,
                     {"ReadAdcTable 3072", "write 1000x768", "ReadDac1Table 1024", "write 1400x256"}},
        SequenceCase{"Pci7301MFVDac0Unipolar", 7301, 0, 1,
                     {"GetBoardInfo 148", "ReadAdcTable 1024", "write 1000x256", "ReadDac0Table 1024", "ReadDac1Table 1024",
                      "write 1200x128"},
                     kSaveDac0,
                     {"ReadAdcTable 1024", "write 1000x256", "ReadDac0Table 1024", "write 1000x256"}},
        // Behind the 1024-byte block DAC 1's words take their low halves
        // from RAM before they are written.
        SequenceCase{"Pci7302MFVDac1Bipolar", 7302, 1, 0,
                     {"GetBoardInfo 148", "ReadAdcTable 1024", "write 1000x256", "ReadDac0Table 1024", "ReadDac1Table 1024",
                      "read 1400x256", "write 1400x128"},
                     kSaveDac1,
                     {"ReadAdcTable 1024", "write 1000x256", "ReadDac1Table 1024", "read 1400x256",
                      "write 1400x256"}},
        // Model 7300, a 12-bit board, moves the 3072-byte block here.
        SequenceCase{"Pci7300Dac0Bipolar", 7300, 0, 0,
                     {"ReadAdcTable 3072", "write 1000x768", "ReadDac0Table 1024", "ReadDac1Table 1024",
                      "write 1000x128"},
                     kSaveDac0,
                     {"ReadAdcTable 3072", "write 1000x768", "ReadDac0Table 1024", "write 1000x256"}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// A DAC 1 bipolar save changes only the high halves of words 256 to 383.
TEST_F(TrimoutConstantsTest, ASaveChangesOnlyTheDacHalvesOfItsRange) {
  Open(7303);
  FirstPoint(1, 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Arrow(true));
  ToSavePage();
  Save();
  const Words before = StoredBefore(), after = emulator->Eeprom(0);
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= 256 && i < 384) {
      ASSERT_EQ(after[i] & 0xFFFFu, before[i] & 0xFFFFu) << i;
    } else {
      ASSERT_EQ(after[i], before[i]) << i;
    }
  }
  EXPECT_NE(after[256], before[256]);
}

TEST(DacEntriesTest, ADenominatorOfZeroOrBelowRefusesTheTable) {
  // The denominators are (B + O+) / 256 and (B + O-) / 256 bipolar, (B + O+) / 256 unipolar.
  EXPECT_FALSE(ComputeDacEntries({0, 0, 0}, 0, kRangeBipolar));
  EXPECT_FALSE(ComputeDacEntries({-40, 0, 10}, -10, kRangeBipolar));
  EXPECT_FALSE(ComputeDacEntries({0, 0, -5}, 4, kRangeUnipolar));
  EXPECT_TRUE(ComputeDacEntries({0, 0, 0}, 32721, kRangeBipolar));
  // Offsets of zero: the +1 and -1 of the slopes stay below one code.
  const auto entries = ComputeDacEntries({0, 0, 0}, 32721, kRangeBipolar);
  EXPECT_EQ((*entries)[127], 0);  // trunc(127 / (32721 / 256)) = trunc(0.9936)
  EXPECT_EQ((*entries)[255], 0);  // trunc(127 / (128 - 46 / 256))
  // Truncated toward zero, then masked to eight bits.
  const auto uni = ComputeDacEntries({0, 4, -4}, 65444, kRangeUnipolar);
  EXPECT_EQ((*uni)[0], 4);
  EXPECT_EQ((*uni)[255], 0xFD);  // trunc(4 - 255 * 8 / 255.625) = trunc(-3.98) = -3
}

// A save the arithmetic refuses writes nothing and says so.
TEST_F(TrimoutConstantsTest, ARefusedSlopeEndsTheSaveBeforeAnyRequest) {
  Open(7303);
  FirstPoint(0, 0);
  ToSavePage();
  dlg->pointBaseCode = 0;  // the +10 V point's code would never be this
  emulator->ClearLog();
  const std::size_t boxes = toolkit.BoxCount();
  Save();
  EXPECT_THAT(BoxesFrom(boxes), ElementsAre("Unable to save constants\nError = 3"));
  EXPECT_TRUE(emulator->Log().empty());
  EXPECT_EQ(dlg->restorePending, 1);
  EXPECT_EQ(dlg->wizardStep, 4);
}

struct FailureCase {
  const char* name;
  std::uint32_t code;
  emu::FaultMode mode;
  int when;  // 0 entering the point, 1 the save, 2 the exit
  std::vector<std::string> boxes;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public TrimoutConstantsTest, public testing::WithParamInterface<FailureCase> {};

// Each failing request of a calibration of DAC 0 on a 16-bit board: what the
// operator is told, and that "saved" never follows a failure, the save is
// refused after a failed prepare, and leaving puts RAM back.
TEST_P(FailureTest, EveryFailureIsToldAndNothingIsLeftPrepared) {
  const FailureCase& c = GetParam();
  Open(7303);
  Choose(0, 0);
  const std::size_t boxes = toolkit.BoxCount();
  if (c.when == 0) {
    ASSERT_TRUE(emulator->FailRequest(0, c.code, c.mode));
  }
  ASSERT_TRUE(Next());
  EXPECT_EQ(dlg->restorePending, 1);
  ASSERT_TRUE(Arrow(true));
  ToSavePage();
  if (c.when == 1) {
    ASSERT_TRUE(emulator->FailRequest(0, c.code, c.mode));
  }
  if (c.when == 2) {
    Save();
    ASSERT_TRUE(Next());
    ASSERT_TRUE(emulator->FailRequest(0, c.code, c.mode));
    Exit();
    EXPECT_EQ(BoxesFrom(boxes), c.boxes);
    return;
  }
  toolkit.ExpectBox(IDNO);
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  EXPECT_EQ(BoxesFrom(boxes), c.boxes);
  const bool saved = dlg->wizardStep == 0;
  const bool refused = std::any_of(c.boxes.begin(), c.boxes.end(), [](const std::string& box) {
    return box.rfind("Unable to save", 0) == 0;
  });
  EXPECT_EQ(saved, !refused) << "saved only when no failure ended it";
  EXPECT_EQ(dlg->restorePending, saved ? 0 : 1);
  if (!saved) {
    EXPECT_EQ(Text(IDC_PROMPT),
              "Warning: Saving will overwrite the previous calibration constants stored in on-board RAM!")
        << "never \"saved\" after a failure";
  }
  ASSERT_TRUE(emulator->ClearFaults(0));
  Exit();
  ExpectRamAsStored();
}

constexpr auto kOnce = emu::FaultMode::Once;
// What follows a failure after the block reached EEPROM.
constexpr const char* kStoredAnyway =
    "Stored constants: the new table of DAC 0 is in EEPROM.\nWorking constants: not confirmed.\n"
    "Saving again is safe: it stores the same table and loads it into on-board RAM.";
constexpr auto kAlways = emu::FaultMode::Always;

INSTANTIATE_TEST_SUITE_P(
    Requests, FailureTest,
    testing::Values(
        // The prepare: a failed ADC read writes no ADC word and goes on.
        FailureCase{"PrepareAdcRead", IOCTL_READ_ADC_TABLE, kOnce, 0,
                    {"DAC EEPROM Calibration Restore Failed, Reboot the PC"}},
        // A prepare that stopped is tried again at the next point ...
        FailureCase{"PrepareDac0ReadOnce", IOCTL_READ_DAC0_TABLE, kOnce, 0,
                    {"DAC0 EEPROM Calibration Restore Failed, Reboot the PC"}},
        // ... and a board never prepared is not saved to.
        FailureCase{"PrepareDac1ReadAlways", IOCTL_READ_DAC1_TABLE, kAlways, 0,
                    {"DAC1 EEPROM Calibration Restore Failed, Reboot the PC",
                     "DAC1 EEPROM Calibration Restore Failed, Reboot the PC",
                     "DAC1 EEPROM Calibration Restore Failed, Reboot the PC",
                     "Unable to save constants\nError = 5"}},
        FailureCase{"SaveBlockWrite", IOCTL_WRITE_DAC0_TABLE, kOnce, 1,
                    {"DAC0 EEPROM Calibration Write Failed", "Unable to save constants\nError = 1"}},
        FailureCase{"SaveBlockReadBack", IOCTL_READ_DAC0_TABLE, kOnce, 1,
                    {"DAC0 EEPROM Calibration Read Failed", "Unable to save constants\nError = 2", kStoredAnyway}},
        FailureCase{"SaveWordWrite", IOCTL_WRITE_CAL_WORD, kOnce, 1,
                    {"Unable to save constants\nError = 4", kStoredAnyway}},
        FailureCase{"SaveWordRead", IOCTL_READ_CAL_WORD, kOnce, 1,
                    {"Unable to save constants\nError = 4", kStoredAnyway}},
        FailureCase{"RestoreAdcRead", IOCTL_READ_ADC_TABLE, kOnce, 2,
                    {"DAC EEPROM Calibration Restore Failed, Reboot the PC"}},
        FailureCase{"RestoreDacRead", IOCTL_READ_DAC0_TABLE, kOnce, 2,
                    {"DAC0 EEPROM Calibration Restore Failed, Reboot the PC"}},
        FailureCase{"RestoreWordWrite", IOCTL_WRITE_CAL_WORD, kAlways, 2,
                    {"DAC EEPROM Calibration Restore Failed, Reboot the PC",
                     "DAC0 EEPROM Calibration Restore Failed, Reboot the PC"}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A save whose block reached EEPROM before a word or the read-back failed:
// the operator reads what the board holds, the restore stays due, and the
// second Save, which the box calls safe, stores the same table with RAM in
// step.
TEST_F(TrimoutConstantsTest, ASaveThatFailedAfterTheBlockWriteIsSavedAgainSafely) {
  for (const std::uint32_t code : {IOCTL_WRITE_CAL_WORD, IOCTL_READ_DAC0_TABLE, IOCTL_READ_CAL_WORD}) {
    SCOPED_TRACE(code);
    Open(7301);
    FirstPoint(0, 0);
    ASSERT_TRUE(Arrow(true));
    ToSavePage();
    ASSERT_TRUE(emulator->FailRequest(0, code, emu::FaultMode::Once));
    Save();
    ASSERT_EQ(dlg->wizardStep, 4);
    EXPECT_EQ(dlg->restorePending, 1);
    EXPECT_EQ(toolkit.Boxes().back().text, kStoredAnyway);
    const Words stored = emulator->Eeprom(0);
    EXPECT_NE(stored, StoredBefore()) << "the new table is in EEPROM";
    Save();
    EXPECT_EQ(dlg->wizardStep, 0);
    EXPECT_EQ(emulator->Eeprom(0), stored);
    ExpectRamAsStored();
    Exit();
    dlg.reset();
  }
}

// After a failed ADC read the image's low halves are not the board's: an
// earlier prepare may have left them in working form. None of them is
// written; the DAC words keep RAM's own input halves.
TEST_F(TrimoutConstantsTest, AFailedAdcReadWritesNoInputHalfEvenAfterAnEarlierPrepare) {
  Open(7303);
  FirstPoint(0, 0);
  ASSERT_TRUE(Arrow(true));
  ToSavePage();
  Save();
  ExpectRamAsStored();
  // The image now holds working forms; a second calibration's prepare fails
  // to read the ADC block.
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_READ_ADC_TABLE, emu::FaultMode::Once));
  emulator->ClearLog();
  ASSERT_TRUE(Next());
  EXPECT_EQ(Requests(), (std::vector<std::string>{"ReadAdcTable 3072", "ReadDac0Table 1024",
                                                  "ReadDac1Table 1024", "read 1000x256",
                                                  "write 1000x128"}));
  const Words ram = emulator->Ram(0), stored = WorkingFormOf(emulator->Eeprom(0));
  for (int i = 0; i < kTableWordCount; ++i) ASSERT_EQ(ram[i] & 0xFFFFu, stored[i] & 0xFFFFu) << i;
  // The calibration goes on and saves; RAM is in step afterwards.
  ASSERT_TRUE(Arrow(false));
  ToSavePage();
  Save();
  EXPECT_EQ(dlg->wizardStep, 0);
  ExpectRamAsStored();
}

// Cancel in the backup question saves nothing: leaving then puts the
// stored constants back.
TEST_F(TrimoutConstantsTest, ACancelledSaveLeavesTheRestoreDue) {
  Open(7301);
  FirstPoint(0, 0);
  ASSERT_TRUE(Arrow(true));
  ToSavePage();
  emulator->ClearLog();
  Save(IDCANCEL);
  EXPECT_EQ(dlg->wizardStep, 4);
  EXPECT_EQ(dlg->restorePending, 1);
  EXPECT_TRUE(emulator->Log().empty());
  Exit(true);
  EXPECT_EQ(emulator->Eeprom(0), StoredBefore());
  ExpectRamAsStored();
}

// Yes with a file that cannot be made is no backup: the question comes again.
TEST_F(TrimoutConstantsTest, ABackupThatCouldNotBeWrittenAsksAgain) {
  Open(7303);
  FirstPoint(1, 0);
  ToSavePage();
  toolkit.ExpectBox(IDYES);
  toolkit.ExpectFileDialog("/no/such/folder/dac.cal");
  toolkit.ExpectBox(testing::HasSubstr("Cannot Create File"), IDOK);
  toolkit.ExpectBox(testing::HasSubstr("backup existing"), IDNO);
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_EQ(dlg->backupDone, 0);
  ExpectRamAsStored();
}

// Once the prepared constants were put back while a restore is still due
// (the output test does that), the next point prepares the board again and
// keeps the offsets chosen so far.
TEST_F(TrimoutConstantsTest, APointAfterARestorePreparesAgainKeepingTheOffsets) {
  Open(7303);
  FirstPoint(0, 0);
  ASSERT_TRUE(Arrow(true));
  ASSERT_TRUE(Previous());
  dlg->RestoreConstants();
  ExpectRamAsStored();
  emulator->ClearLog();
  ASSERT_TRUE(Next());
  EXPECT_EQ(Requests().back(), "write 1000x128");
  EXPECT_EQ(ShownOffset(), 1);
  EXPECT_NE(emulator->Ram(0), WorkingFormOf(emulator->Eeprom(0)));
}

// Only a board with a driver, a pending restore and no debug mode is touched.
TEST_F(TrimoutConstantsTest, RestoreActsOnlyWhenDue) {
  Open(7303);
  emulator->ClearLog();
  dlg->RestoreConstants();  // nothing pending
  ASSERT_TRUE(Next());
  emulator->ClearLog();
  dlg->debugMode = 1;
  dlg->RestoreConstants();
  dlg->debugMode = 0;
  EXPECT_TRUE(emulator->Log().empty());
}

// A board change, a reload and the debug switch after a prepared point put
// RAM back before anything else happens.
TEST_F(TrimoutConstantsTest, AbandoningByTheMenusOrTheDebugSwitchPutsRamBack) {
  struct Case {
    const char* what;
    std::function<void()> abandon;
  };
  AddBoard(0, test::DacBoard(7303));
  AddBoard(1, test::DacBoard(7303));
  Start(0);
  const std::vector<Case> cases = {
      {"board change", [&] { ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_BOARD_FIRST + 1)); }},
      {"reload", [&] { ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_RELOAD)); }},
      {"debug switch", [&] { toolkit.SendMessage(window, WM_COMMAND, IDC_DEBUG, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (dlg->debugMode == 1) toolkit.SendMessage(window, WM_COMMAND, IDC_DEBUG, 0);
    ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_BRD_BOARD_FIRST));
    toolkit.PumpMessages();
    Choose(0, 1);
    ASSERT_TRUE(Next());
    ASSERT_TRUE(Trough(true));
    ASSERT_NE(emulator->Ram(0), WorkingFormOf(StoredBefore()));
    c.abandon();
    toolkit.PumpMessages();
    EXPECT_EQ(emulator->Ram(0), WorkingFormOf(StoredBefore()));
    EXPECT_EQ(emulator->Eeprom(0), StoredBefore());
  }
}

}  // namespace
}  // namespace kelm
