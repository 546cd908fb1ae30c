/*
 * Checks the emulator below the library: board records, device handles, driver requests, injected
 * faults, the request log and the sharing of boards through a folder. The in-memory tests send
 * requests through EmulatorTransport and then inspect the result with the emulator's own
 * accessors. Word requests act on the RAM and block requests on the EEPROM, and the tests also
 * confirm that one leaves the other alone. The folder tests put several emulator objects, or a
 * second process, on the same files and expect one common state. Requests need an open handle, and
 * recording must be on before the log is read.
 */
#include "emulator/Emulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/device/DriverRequests.h"
#include "emulator/EmulatorTransport.h"
#include "tests/emulator/TempFolder.h"

namespace kelm::emu {
namespace {

using testing::Each;
using testing::ElementsAre;

// The value of a calibration word that has never been written.
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// Gives its tests board 3 in memory, with an open handle and recording switched on. The number is
// not 0, so code that ignored the board number would fail.
class EmulatedDriver : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(emulator->CreateBoard(3, BoardDescription::Typical(7303, true)));
    emulator->RecordRequests(true);
    handle = OpenBoardDevice(transport, 3);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  }

  std::unique_ptr<Emulator> emulator = Emulator::InMemory();
  // Refers to the emulator, so it has to be declared after it: members are built in this order and
  // destroyed in reverse.
  EmulatorTransport transport{*emulator};
  DeviceHandle handle = INVALID_HANDLE_VALUE;
};

TEST_F(EmulatedDriver, FreshBoardIsUnprogrammedAndReportsItsIdentity) {
  EXPECT_THAT(emulator->Eeprom(3), Each(kAllOnes));
  EXPECT_THAT(emulator->Ram(3), Each(kAllOnes));
  EXPECT_THAT(emulator->Boards(), ElementsAre(3));
  BoardInfo info{};
  ASSERT_EQ(GetBoardInfo(transport, handle, info), 1);
  EXPECT_EQ(info.modelNumber, 7303);
  EXPECT_EQ(info.boardLevel, 17);
  EXPECT_EQ(info.optionFlags, kOptionVariantV);
}

TEST_F(EmulatedDriver, RefusesBoardsThatCannotExist) {
  // The 7300 has no such variant, so a description that asks for it is refused.
  BoardDescription noVariant7300 = BoardDescription::Typical(7300, true);
  EXPECT_FALSE(emulator->CreateBoard(0, noVariant7300));
  EXPECT_FALSE(emulator->CreateBoard(0, BoardDescription::Typical(7305, false)));
  EXPECT_FALSE(emulator->CreateBoard(256, BoardDescription::Typical(7301, false)));
  EXPECT_FALSE(emulator->CreateBoard(-1, BoardDescription::Typical(7301, false)));
  // A refused CreateBoard must leave nothing behind, so the board from SetUp is still the only
  // one.
  EXPECT_THAT(emulator->Boards(), ElementsAre(3));
}

TEST_F(EmulatedDriver, OpensOnlyExactNamesOfExistingBoards) {
  ASSERT_TRUE(emulator->CreateBoard(10, BoardDescription::Typical(7301, false)));
  const DeviceHandle board10 = OpenBoardDevice(transport, 10);
  EXPECT_NE(board10, INVALID_HANDLE_VALUE);
  EXPECT_NE(board10, handle);
  // Board 10 exists and opens through OpenBoardDevice, yet neither the decimal 10 nor the letter A
  // names it. The other entries have a leading zero, no number, no device prefix, or the number of
  // a board that does not exist.
  for (const char* name : {"\\\\.\\kZov73erDevice10", "\\\\.\\kZov73erDeviceA",
                           "\\\\.\\kZov73erDevice03", "\\\\.\\kZov73erDevice", "kZov73erDevice3",
                           "\\\\.\\kZov73erDevice4"})
    EXPECT_EQ(transport.Open(name), INVALID_HANDLE_VALUE) << name;
}

TEST_F(EmulatedDriver, ClosedOrUnknownHandlesAreRefused) {
  std::uint32_t error = 0;
  EXPECT_TRUE(transport.Close(handle, error));
  // The first close ends the handle, so a second one is an error with its own code, not a silent
  // success.
  EXPECT_FALSE(transport.Close(handle, error));
  EXPECT_EQ(error, EmulatorTransport::kErrorInvalidHandle);
  BoardInfo info{};
  EXPECT_EQ(GetBoardInfo(transport, handle, info), -1);
  std::uint32_t word = 0;
  EXPECT_EQ(ReadCalibrationWord(transport, 12345, 0x1000, word), -1);
}

TEST_F(EmulatedDriver, AnswersOnlyTheDriversCodesWithTheirLengths) {
  struct Case {
    std::uint32_t code;
    std::uint32_t length;
    bool answered;
  };
  // Lengths must match exactly. An ADC table moves as 256 or 768 words, 1024 or 3072 bytes, and a
  // DAC table only as 256 words; the gain offsets are 8 words, 32 bytes. Values just beside these,
  // and codes the driver does not have, are refused.
  const Case cases[] = {
      {IOCTL_GET_BOARD_INFO, 148, true},       {IOCTL_GET_BOARD_INFO, 147, false},
      {IOCTL_GET_BOARD_INFO, 152, false},      {IOCTL_READ_CAL_WORD, 16, true},
      {IOCTL_READ_CAL_WORD, 12, false},        {IOCTL_WRITE_CAL_WORD, 20, false},
      {IOCTL_READ_ADC_TABLE, 1024, true},      {IOCTL_READ_ADC_TABLE, 3072, true},
      {IOCTL_READ_ADC_TABLE, 2048, false},     {IOCTL_WRITE_ADC_TABLE, 3104, false},
      {IOCTL_READ_DAC0_TABLE, 1024, true},     {IOCTL_READ_DAC0_TABLE, 3072, false},
      {IOCTL_WRITE_DAC1_TABLE, 1024, true},    {IOCTL_WRITE_DAC1_TABLE, 512, false},
      {IOCTL_READ_GAIN_OFFSETS, 32, true},     {IOCTL_WRITE_GAIN_OFFSETS, 28, false},
      {IOCTL_WRITE_GAIN_OFFSETS, 36, false},   {DriverControlCode(0xAC4), 32, false},
      {DriverControlCode(0xBE8), 148, false},  {0, 16, false},
  };
  for (const Case& c : cases) {
    // 776 words are 3104 bytes, which covers the longest length in the table. A new buffer for
    // each case keeps one answer from becoming the next request.
    std::vector<std::uint32_t> buffer(776, 0);
    // Word requests need a valid address to be answered.
    buffer[1] = kCalibrationBase;
    EXPECT_EQ(transport.DeviceControl(handle, c.code, buffer.data(), c.length), c.answered)
        << std::hex << c.code << " " << std::dec << c.length;
  }
}

TEST_F(EmulatedDriver, WordRequestsMoveRamWithinTheCalibrationArea) {
  EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1000, 0x12347856), 1);
  // The last word of the area: 0x1C1C - 0x1000 is 3100 bytes, and divided by 4 that is index 775.
  EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1C1C, 0xFFFFFFFB), 1);
  std::uint32_t word = 0;
  EXPECT_EQ(ReadCalibrationWord(transport, handle, 0x1000, word), 1);
  EXPECT_EQ(word, 0x12347856u);
  EXPECT_EQ(ReadCalibrationWord(transport, handle, 0x1C1C, word), 1);
  EXPECT_EQ(word, 0xFFFFFFFBu);
  // One word below the area, one word past its end, an address inside it that is not a multiple of
  // 4, and zero.
  for (std::uint32_t address : {0x0FFCu, 0x1C20u, 0x1002u, 0u})
    EXPECT_EQ(WriteCalibrationWord(transport, handle, address, 0), -1) << std::hex << address;
  const CalibrationWords ram = emulator->Ram(3);
  EXPECT_EQ(ram[0], 0x12347856u);
  EXPECT_EQ(ram[775], 0xFFFFFFFBu);
  EXPECT_EQ(ram[1], kAllOnes);
  EXPECT_THAT(emulator->Eeprom(3), Each(kAllOnes));
}

// Each program writes its own half of the shared table words: an ADC block
// stores low halves, a DAC block high halves, whatever the other half holds.
TEST_F(EmulatedDriver, BlockWritesStoreOnlyTheirOwnHalves) {
  // The halves that must not be stored carry their own patterns, AAAA, BBBB and CCCC, so a stray
  // one would be recognisable in the EEPROM.
  std::vector<std::uint32_t> adc(768, 0xAAAA1111);
  std::vector<std::uint32_t> dac0(256, 0x2222BBBB);
  std::vector<std::uint32_t> dac1(256, 0x3333CCCC);
  std::vector<std::uint32_t> gains{0, 1, 2, 3, 0, 0xFFFFFFFB, 6, 7};
  ASSERT_EQ(WriteAdcTable(transport, handle, adc.data(), 3072), 1);
  ASSERT_EQ(WriteDac0Table(transport, handle, dac0.data(), 1024), 1);
  ASSERT_EQ(WriteDac1Table(transport, handle, dac1.data(), 1024), 1);
  ASSERT_EQ(WriteGainOffsets(transport, handle, gains.data(), 32), 1);

  const CalibrationWords eeprom = emulator->Eeprom(3);
  // The low half 1111 comes from the ADC block and the high half 2222 from the DAC0 block. DAC1
  // owns the high halves of words 256 to 511.
  EXPECT_EQ(eeprom[0], 0x22221111u);
  EXPECT_EQ(eeprom[255], 0x22221111u);
  EXPECT_EQ(eeprom[256], 0x33331111u);
  EXPECT_EQ(eeprom[511], 0x33331111u);
  // No DAC table reaches words 512 to 767, so their high halves keep the unwritten FFFF.
  EXPECT_EQ(eeprom[512], 0xFFFF1111u);
  EXPECT_EQ(eeprom[767], 0xFFFF1111u);
  // Gain offsets are stored as whole words from index 768 on, so gains[5] lands in word 773.
  EXPECT_EQ(eeprom[773], 0xFFFFFFFBu);
  EXPECT_THAT(emulator->Ram(3), Each(kAllOnes));

  // A 1024-byte ADC block covers the first 256 words only.
  std::vector<std::uint32_t> small(256, 0x00004444);
  ASSERT_EQ(WriteAdcTable(transport, handle, small.data(), 1024), 1);
  EXPECT_EQ(emulator->Eeprom(3)[255], 0x22224444u);
  EXPECT_EQ(emulator->Eeprom(3)[256], 0x33331111u);
}

TEST_F(EmulatedDriver, DacReadsKeepTheLowHalvesTheCallerSent) {
  CalibrationWords eeprom{};
  // Word i holds i in both halves, so a value that is read back tells which word and which half it
  // came from.
  for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = 0x00010001u * static_cast<std::uint32_t>(i);
  ASSERT_TRUE(emulator->SetEeprom(3, eeprom));

  std::vector<std::uint32_t> image(768, 0x0000ABCD);
  ASSERT_EQ(ReadDac1Table(transport, handle, image.data() + 256, 1024), 1);
  // Word 256 is 0x0100 in both halves. The read replaces the high half and keeps the caller's
  // ABCD, so a caller can merge DAC data into an image it already holds.
  EXPECT_EQ(image[256], 0x0100ABCDu);
  EXPECT_EQ(image[511], 0x01FFABCDu);
  EXPECT_EQ(image[255], 0x0000ABCDu);
  ASSERT_EQ(ReadDac0Table(transport, handle, image.data(), 1024), 1);
  EXPECT_EQ(image[7], 0x0007ABCDu);

  ASSERT_EQ(ReadAdcTable(transport, handle, image.data(), 3072), 1);
  // An ADC read returns both halves: 300 is 0x012C, and nothing of the caller's ABCD remains.
  EXPECT_EQ(image[300], 0x012C012Cu);
  std::vector<std::uint32_t> gains(8, 0);
  ASSERT_EQ(ReadGainOffsets(transport, handle, gains.data(), 32), 1);
  EXPECT_EQ(gains[0], 0x03000300u);
}

TEST_F(EmulatedDriver, InjectedFaultsFailOnceOrAlwaysAndLeaveTheBufferAlone) {
  ASSERT_TRUE(emulator->FailRequest(3, IOCTL_READ_ADC_TABLE, FaultMode::Once));
  ASSERT_TRUE(emulator->FailRequest(3, IOCTL_WRITE_CAL_WORD, FaultMode::Always));
  std::vector<std::uint32_t> buffer(256, 0x5A5A5A5A);
  EXPECT_EQ(ReadAdcTable(transport, handle, buffer.data(), 1024), -1);
  // A failed request must not have touched the caller's buffer, not even in part.
  EXPECT_THAT(buffer, Each(0x5A5A5A5Au));
  EXPECT_EQ(ReadAdcTable(transport, handle, buffer.data(), 1024), 1);
  EXPECT_THAT(buffer, Each(kAllOnes));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1000, 0), -1);
  EXPECT_EQ(emulator->Ram(3)[0], kAllOnes);

  ASSERT_TRUE(emulator->ClearFaults(3));
  EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1000, 0), 1);
  // Board 9 does not exist, so there is nothing to attach a fault to.
  EXPECT_FALSE(emulator->FailRequest(9, IOCTL_READ_ADC_TABLE, FaultMode::Once));
}

TEST_F(EmulatedDriver, LogsEveryRequestWithWordAddressesAndValues) {
  // Off, nothing is kept, and reading the log is an error, not an empty log.
  EXPECT_THROW(Emulator::InMemory()->Log(), std::logic_error);
  emulator->RecordRequests(false);
  EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1000, 1), 1);
  emulator->RecordRequests(true);
  // The write made while recording was off must not turn up once it is on again.
  EXPECT_TRUE(emulator->Log().empty());
  std::uint32_t word = 0;
  EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x1004, 0xFFFFFFFB), 1);
  EXPECT_EQ(ReadCalibrationWord(transport, handle, 0x1004, word), 1);
  std::vector<std::uint32_t> gains(8, 0);
  WriteGainOffsets(transport, handle, gains.data(), 32);
  // The address lies outside the calibration area. The request fails but still has to appear in
  // the log.
  EXPECT_EQ(WriteCalibrationWord(transport, handle, 0x2000, 1), -1);
  // An entry holds board, code, length, address and value. For a read the value is the word
  // returned; block requests have neither address nor value and log zeros.
  EXPECT_THAT(emulator->Log(),
              ElementsAre(LoggedRequest{3, IOCTL_WRITE_CAL_WORD, 16, 0x1004, 0xFFFFFFFB},
                          LoggedRequest{3, IOCTL_READ_CAL_WORD, 16, 0x1004, 0xFFFFFFFB},
                          LoggedRequest{3, IOCTL_WRITE_GAIN_OFFSETS, 32, 0, 0},
                          LoggedRequest{3, IOCTL_WRITE_CAL_WORD, 16, 0x2000, 1}));
  emulator->ClearLog();
  EXPECT_TRUE(emulator->Log().empty());
}

// Changes go in through one object and are read through the other, in both directions, so state
// kept privately in either of them would show.
TEST(FolderEmulator, TwoObjectsOnOneFolderShareTheBoards) {
  test::TempFolder folder;
  auto first = Emulator::InFolder(folder.Path());
  auto second = Emulator::InFolder(folder.Path());
  first->RecordRequests(true);
  second->RecordRequests(true);
  ASSERT_TRUE(first->CreateBoard(1, BoardDescription::Typical(7302, true)));
  ASSERT_TRUE(first->CreateBoard(0, BoardDescription::Typical(7300, false)));
  EXPECT_THAT(second->Boards(), ElementsAre(0, 1));
  ASSERT_TRUE(second->Description(1).has_value());
  EXPECT_EQ(second->Description(1)->model, 7302);

  // All requests up to the checks below go through `second`; `first` only looks at the outcome.
  EmulatorTransport transport(*second);
  const DeviceHandle handle = OpenBoardDevice(transport, 1);
  ASSERT_EQ(WriteCalibrationWord(transport, handle, 0x1008, 0x01020304), 1);
  std::vector<std::uint32_t> table(256, 0x00000042);
  ASSERT_EQ(WriteAdcTable(transport, handle, table.data(), 1024), 1);
  ASSERT_TRUE(second->SetSourceVolts(1, -9.5));
  ASSERT_TRUE(second->FailRequest(1, IOCTL_READ_DAC0_TABLE, FaultMode::Always));

  EXPECT_EQ(first->Ram(1)[2], 0x01020304u);
  // Only the low half 0042 is stored, as in memory, and the high half stays unwritten.
  EXPECT_EQ(first->Eeprom(1)[100], 0xFFFF0042u);
  EXPECT_EQ(first->SourceVolts(1), -9.5);
  EmulatorTransport firstTransport(*first);
  const DeviceHandle firstHandle = OpenBoardDevice(firstTransport, 1);
  // The fault was set through `second` but must also hit a request carried by `first`.
  EXPECT_EQ(ReadDac0Table(firstTransport, firstHandle, table.data(), 1024), -1);
  // The log belongs to the object that carried the requests.
  EXPECT_EQ(second->Log().size(), 2u);
  EXPECT_EQ(first->Log().size(), 1u);

  // A board created again starts afresh for every user.
  ASSERT_TRUE(first->CreateBoard(1, BoardDescription::Typical(7304, false)));
  EXPECT_EQ(second->Description(1)->model, 7304);
  EXPECT_THAT(second->Ram(1), Each(kAllOnes));
  // The handle was opened before the board was created again and still works. The permanent DAC0
  // fault went with the old board, so the read now succeeds.
  EXPECT_EQ(ReadDac0Table(transport, handle, table.data(), 1024), 1);

  ASSERT_TRUE(second->RemoveBoard(0));
  EXPECT_THAT(first->Boards(), ElementsAre(1));
  EXPECT_FALSE(first->HasBoard(0));
  EXPECT_EQ(transport.DeviceControl(OpenBoardDevice(transport, 0), IOCTL_READ_ADC_TABLE,
                                    table.data(), 1024),
            false);
}

// The shared record is written by other processes; one that does not hold a
// possible board is no board.
TEST(FolderEmulator, ARecordThatIsNoBoardIsIgnored) {
  test::TempFolder folder;
  auto emulator = Emulator::InFolder(folder.Path());
  ASSERT_TRUE(emulator->CreateBoard(0, BoardDescription::Typical(7301, false)));
  ASSERT_TRUE(emulator->CreateBoard(1, BoardDescription::Typical(7301, false)));
  // Overwrites one field in place; "r+b" keeps the rest of the file. The type of `value` decides
  // how many bytes are written, so it must match the field.
  const auto corrupt = [&](int board, std::size_t offset, const auto& value) {
    std::FILE* file = std::fopen((folder.Path() + "/board" + std::to_string(board) + ".state").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, static_cast<long>(offset), SEEK_SET);
    std::fwrite(&value, sizeof value, 1, file);
    std::fclose(file);
  };
  corrupt(0, offsetof(BoardShared, description) + offsetof(StoredDescription, model), 9999);
  // Infinity is above zero, so a check for a positive scale alone would let it through.
  corrupt(1, offsetof(BoardShared, description) + offsetof(StoredDescription, timeScale),
          std::numeric_limits<double>::infinity());
  // Opened after the damage, so it can only know what the files say.
  auto reader = Emulator::InFolder(folder.Path());
  EXPECT_TRUE(reader->Boards().empty());
  EXPECT_FALSE(reader->HasBoard(0));
  EXPECT_FALSE(reader->Description(1).has_value());
}

// A process killed in the middle of EEPROM writes leaves one complete
// generation: every word carries the same pattern.
TEST(FolderEmulator, KilledWriterNeverLeavesATornEeprom) {
  test::TempFolder folder;
  ASSERT_TRUE(Emulator::InFolder(folder.Path())->CreateBoard(0, BoardDescription::Typical(7304, false)));
  // The kill falls at a different point of a write each time, so repeating it raises the chance of
  // hitting a critical moment.
  for (int round = 0; round < 20; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // The child opens the folder itself after the fork and shares only the files with the
      // parent.
      auto emulator = Emulator::InFolder(folder.Path());
      EmulatorTransport transport(*emulator);
      const DeviceHandle handle = OpenBoardDevice(transport, 0);
      std::vector<std::uint32_t> block(768);
      // Has no end condition: the child must never run on into the parent's part of the test, and
      // leaves only by the kill or by _exit.
      for (std::uint32_t generation = 1;; ++generation) {
        // All 768 words carry the same number, so a mixture of two generations shows up as unequal
        // words.
        block.assign(768, generation & 0xFFFF);
        WriteAdcTable(transport, handle, block.data(), 3072);
        // Tell the parent after a few writes, then keep writing until killed.
        if (generation == 3 && ::write(ready[1], "x", 1) != 1) ::_exit(2);
      }
    }
    ::close(ready[1]);
    char signal = 0;
    // The parent has closed its own write end, so if the child dies early this read returns 0 and
    // the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Confirms that the child was ended by a signal; an exit after a failed pipe write would not
    // count.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The EEPROM holds a whole generation the child wrote (an unreadable
    // one would read as all 0xFFFFFFFF), and the kill left no file behind.
    const CalibrationWords eeprom = Emulator::InFolder(folder.Path())->Eeprom(0);
    const std::uint32_t first = eeprom[0];
    // The parent waited for the third generation, so an older one would mean that a finished write
    // was lost.
    EXPECT_GE(first & 0xFFFF, 3u);
    EXPECT_LT(first & 0xFFFF, 0xFFFFu);
    // Only ADC blocks were written, so the high halves must still be unwritten.
    EXPECT_EQ(first >> 16, 0xFFFFu);
    // Stops at 768 because the ADC block does not cover the gain offsets behind it.
    for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(eeprom[i], first) << "word " << i;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
      names.push_back(entry.path().filename().string());
    // A temporary file left over from an interrupted write would appear as an extra name.
    EXPECT_THAT(names, testing::UnorderedElementsAre("board0.state", "board0.eeprom", "board0.lock"));
  }
}

}  // namespace
}  // namespace kelm::emu
