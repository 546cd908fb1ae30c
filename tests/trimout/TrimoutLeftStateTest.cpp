// What one step of the output wizard must not leave to the next: the
// instruction of the last point, the DAC a calibration prepared, a board
// image from before a Restore, a backup of the other DAC, and low halves
// that came from where they do not belong.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "common/device/CalFile.h"
#include "common/device/DriverRequests.h"
#include "platform/BoardMarks.h"
#include "tests/emulator/TempFolder.h"
#include "tests/trimout/TrimoutFixture.h"

namespace kelm::test {
namespace {

using namespace trimout;
using testing::HasSubstr;

class TrimoutLeftState : public TrimoutFixture {
 protected:
  TrimoutLeftState() { services.marks = &marks; }
  // The wizard goes before the marks it holds.
  void TearDown() override { dlg.reset(); }

  void Open(int model) {
    AddBoard(0, DacBoard(model));
    Start(0);
  }
  void ExpectRamAsStored() { EXPECT_EQ(emulator->Ram(0), WorkingFormOf(emulator->Eeprom(0))); }
  bool Marked() {
    std::lock_guard guard(markTable->mutex);
    return markTable->boards[0].mark.has_value();
  }
  // DAC 1's first point prepared, then back to the settings page with DAC 0
  // chosen: only the DAC changed.
  void PrepareDac1ThenChooseDac0() {
    Choose(1, 0);
    ASSERT_TRUE(Next());
    ASSERT_TRUE(Arrow(true));
    ASSERT_TRUE(Previous());
    Choose(0, 0);
  }

  std::shared_ptr<MemoryMarkTable> markTable = std::make_shared<MemoryMarkTable>();
  MemoryBoardMarks marks{markTable};
};

struct ModelCase {
  const char* name;
  int model;
};
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }

class TrimoutDacChange : public TrimoutLeftState, public testing::WithParamInterface<ModelCase> {};

// The reason-6 restart puts back the DAC that was prepared, not the one the
// settings page names now, and the board's mark goes only once RAM is as
// stored. (Where the ADC block covers every word the bug hid: the 12-bit
// boards show it in DAC 1's words 256 to 383.)
TEST_P(TrimoutDacChange, ChangingOnlyTheDacPutsBackThePreparedOne) {
  Open(GetParam().model);
  PrepareDac1ThenChooseDac0();
  ASSERT_TRUE(Next());
  ASSERT_EQ(dlg->dacNumber, 0);
  const Words ram = emulator->Ram(0), stored = WorkingFormOf(emulator->Eeprom(0));
  for (int i = kDacBlockWords; i < 2 * kDacBlockWords; ++i)
    ASSERT_EQ(ram[i], stored[i]) << "DAC 1 is back before DAC 0 is prepared, word " << i;
  EXPECT_TRUE(Marked()) << "DAC 0 is prepared now";
  Exit();
  ExpectRamAsStored();
  EXPECT_FALSE(Marked());
}

INSTANTIATE_TEST_SUITE_P(Models, TrimoutDacChange,
                         testing::Values(ModelCase{"Pci7301MFV", 7301}, ModelCase{"Pci7302MFV", 7302},
                                         ModelCase{"Pci7303HRV", 7303}),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                           return std::string(info.param.name);
                         });

// A DAC block read that fails while the reason-6 restart puts the prepared
// DAC back: the operator is told of that failure once, and the board opened
// again is no board a gone program left: the mark this program left is
// acted on without the box for such a board, and RAM is as stored again.
TEST_F(TrimoutLeftState, AFailedRestoreOfTheRestartIsNoProgramThatEnded) {
  Open(7301);
  PrepareDac1ThenChooseDac0();
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_READ_DAC1_TABLE, emu::FaultMode::Once));
  const std::size_t before = toolkit.BoxCount();
  ASSERT_TRUE(Next());
  std::vector<std::string> told;
  for (std::size_t b = before; b < toolkit.BoxCount(); ++b) told.push_back(toolkit.Boxes()[b].text);
  EXPECT_THAT(told, testing::ElementsAre("DAC1 EEPROM Calibration Restore Failed, Reboot the PC"));
  ASSERT_EQ(dlg->wizardStep, 1);
  ASSERT_EQ(dlg->dacNumber, 0);
  const Words ram = emulator->Ram(0), stored = WorkingFormOf(emulator->Eeprom(0));
  for (int i = kDacBlockWords; i < 2 * kDacBlockWords; ++i)
    ASSERT_EQ(ram[i], stored[i]) << "DAC 1 is back, word " << i;
  Exit();
  ExpectRamAsStored();
  EXPECT_FALSE(Marked());
  EXPECT_EQ(toolkit.BoxCount(), before + 1);
}

// While DAC 1's block cannot be read at all, its cleared correction cannot
// go back: the mark stays through the restart, the next calibration and
// the exit, for the next program to put the board right.
TEST_F(TrimoutLeftState, TheMarkStaysWhileAClearedDacCannotBePutBack) {
  Open(7301);
  PrepareDac1ThenChooseDac0();
  ASSERT_TRUE(emulator->FailRequest(0, IOCTL_READ_DAC1_TABLE, emu::FaultMode::Always));
  ASSERT_TRUE(Next());
  EXPECT_TRUE(Marked());
  EXPECT_EQ(toolkit.Boxes().back().text, "DAC1 EEPROM Calibration Restore Failed, Reboot the PC");
  Exit();
  EXPECT_TRUE(Marked());
  EXPECT_NE(emulator->Ram(0), WorkingFormOf(emulator->Eeprom(0)));
  ASSERT_TRUE(emulator->ClearFaults(0));
  dlg.reset();
  Start(0);
  ExpectRamAsStored();
  EXPECT_FALSE(Marked());
}

// A Restore from a file while a point is shown: the board then holds the
// file's DAC halves, and a save built on the image read before would
// silently put the old ones back over them. Save refuses, as for a board
// that was never prepared; the point entered next prepares again from what
// the board holds now, and its save keeps the file's other range.
TEST_F(TrimoutLeftState, ARestoreWhileAPointIsShownIsNotSavedOver) {
  emu::test::TempFolder folder;
  const std::string path = folder.Path() + "/dac0.cal";
  std::vector<std::uint32_t> file(kDacBlockWords);
  for (int i = 0; i < kDacBlockWords; ++i) file[i] = (0x0A00u + 7u * i) << 16;
  ASSERT_TRUE(CalFileWriter(path).Write(file));
  Open(7303);
  Choose(0, 0);
  while (dlg->wizardStep != 3) ASSERT_TRUE(Next());
  ASSERT_TRUE(Arrow(true));
  toolkit.ExpectFileDialog(path);
  ASSERT_TRUE(toolkit.ChooseMenuItem(window, ID_RESTORE_CAL));
  const auto fileHalvesStored = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      if (emulator->Eeprom(0)[i] >> 16 != file[i] >> 16) return false;
    return true;
  };
  ASSERT_TRUE(fileHalvesStored(0, kDacBlockWords));

  ASSERT_TRUE(Next());
  toolkit.ExpectBox(HasSubstr("backup existing"), IDNO);
  toolkit.ExpectBox("Unable to save constants\nError = 5", IDOK);
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  EXPECT_EQ(dlg->wizardStep, 4);
  EXPECT_TRUE(fileHalvesStored(0, kDacBlockWords)) << "nothing was written over the file's constants";

  ASSERT_TRUE(Previous());
  EXPECT_EQ(ShownOffset(), 1) << "the offsets chosen so far stay";
  ASSERT_TRUE(Next());
  toolkit.ExpectBox(HasSubstr("backup existing"), IDNO);
  ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
  EXPECT_EQ(dlg->wizardStep, 0);
  EXPECT_TRUE(fileHalvesStored(kAdcGroupWords, kDacBlockWords)) << "the unipolar range keeps the file's";
  EXPECT_FALSE(fileHalvesStored(0, kAdcGroupWords)) << "the bipolar range has the new table";
  ExpectRamAsStored();
}

// Each point's page is made anew; until the wizard gives it the point's
// instruction its label is empty, never the point before's.
TEST_F(TrimoutLeftState, EachAdjustmentPageStartsWithoutAnInstruction) {
  Open(7303);
  ASSERT_TRUE(Next());
  ASSERT_THAT(Text(IDC_HEADING), HasSubstr("-10.000000"));
  ASSERT_THAT(toolkit.Text(AdjustPage(), IDC_INSTRUCTION), HasSubstr("-10.000000"));
  dlg->adjustPage.Destroy();
  dlg->wizardStep = 2;
  dlg->ShowPage(dlg->adjustPage);
  EXPECT_EQ(toolkit.Text(AdjustPage(), IDC_INSTRUCTION), "");
  EXPECT_EQ(dlg->adjustPage.text, "");
}

// A driver that gives whole words in a DAC block read: the low halves of
// its answer are the stored ADC halves as EEPROM keeps them, in the byte
// order RAM does not use.
class WholeWordDacReads final : public IDriverTransport {
 public:
  WholeWordDacReads(IDriverTransport& inner, emu::Emulator& emulator)
      : inner_(inner), emulator_(emulator) {}
  DeviceHandle Open(const std::string& name) override { return inner_.Open(name); }
  bool Close(DeviceHandle handle, std::uint32_t& error) override { return inner_.Close(handle, error); }
  bool DeviceControl(DeviceHandle handle, std::uint32_t code, void* buffer,
                     std::uint32_t length) override {
    if (!inner_.DeviceControl(handle, code, buffer, length)) return false;
    if (code != IOCTL_READ_DAC0_TABLE && code != IOCTL_READ_DAC1_TABLE) return true;
    const std::size_t first = code == IOCTL_READ_DAC0_TABLE ? 0 : kDacBlockWords;
    const Words stored = emulator_.Eeprom(0);
    std::vector<std::uint32_t> words(length / 4);
    std::memcpy(words.data(), buffer, length);
    for (std::size_t i = 0; i < words.size(); ++i)
      words[i] = (words[i] & 0xFFFF0000u) | (stored[first + i] & 0xFFFFu);
    std::memcpy(buffer, words.data(), length);
    return true;
  }

 private:
  IDriverTransport& inner_;
  emu::Emulator& emulator_;
};

class TrimoutWholeWordDriver : public TrimoutLeftState {
 protected:
  TrimoutServices& WizardServices() override { return wholeWordServices; }

  WholeWordDacReads wholeWords{transport, *emulator};
  TrimoutServices wholeWordServices{
      toolkit, profile, instanceLock, library,
      BoardMenuServices{toolkit, profile, sharedMemory, files, wholeWords, kTrimoutDiagnostics},
      clock};
};

// The prepare, the save's read-back and the restore all read DAC blocks;
// whatever their low halves hold, RAM keeps its input correction: on the
// prepared range only the DAC halves are cleared, and after a save and
// after an abandoned calibration RAM is in step with EEPROM.
TEST_F(TrimoutWholeWordDriver, TheLowHalvesOfADacBlockReadNeverReachRam) {
  for (const int model : {7303, 7301}) {
    SCOPED_TRACE(model);
    Open(model);
    const Words ramBefore = emulator->Ram(0);
    Choose(0, 0);
    ASSERT_TRUE(Next());
    const Words prepared = emulator->Ram(0);
    for (int i = 0; i < kTableWordCount; ++i) {
      const std::uint32_t expected = i < 128 ? ramBefore[i] & 0xFFFFu : ramBefore[i];
      ASSERT_EQ(prepared[i], expected) << i;
    }
    ASSERT_TRUE(Arrow(true));
    while (dlg->wizardStep != 4) ASSERT_TRUE(Next());
    toolkit.ExpectBox(HasSubstr("backup existing"), IDNO);
    ASSERT_TRUE(toolkit.Click(SavePage(), IDC_SAVE));
    ASSERT_EQ(dlg->wizardStep, 0);
    ExpectRamAsStored();
    // A second calibration of the same DAC, abandoned: its words go back
    // from the image the save read back.
    ASSERT_TRUE(Next());
    ASSERT_TRUE(Arrow(false));
    Exit();
    ExpectRamAsStored();
    dlg.reset();
  }
}

}  // namespace
}  // namespace kelm::test
