/*
 * Checks what the driver request functions hand to the transport and how they turn its answer into
 * a result. Most tests use RecordingTransport, which keeps a copy of what was sent and then plays
 * back a scripted reply, so codes, lengths and bytes can be compared exactly. The block functions
 * share one signature and run through a single parameterized test. The last test swaps the
 * recorder for the emulated board, to see real data land in the caller's buffer. Throughout, 1
 * stands for a request that succeeded and -1 for one that failed.
 */
#include "common/device/DriverRequests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "emulator/Emulator.h"
#include "emulator/EmulatorTransport.h"

namespace kelm {
namespace {

// Records every request byte for byte and answers from a script.
class RecordingTransport final : public IDriverTransport {
 public:
  // `sent` is a copy because the reply overwrites the caller's buffer. `buffer` is kept for
  // comparing addresses only; it may point to a local that is gone by the time a test looks.
  struct Request {
    std::uint32_t code;
    std::uint32_t length;
    const void* buffer;
    std::vector<std::uint8_t> sent;
  };

  DeviceHandle Open(const std::string& deviceName) override {
    openedNames.push_back(deviceName);
    return openResult;
  }
  bool Close(DeviceHandle handle, std::uint32_t& systemError) override {
    closedHandles.push_back(handle);
    systemError = closeError;
    return closeSucceeds;
  }
  bool DeviceControl(DeviceHandle, std::uint32_t code, void* buffer,
                     std::uint32_t length) override {
    // The order matters: the bytes are copied before the reply goes into the same buffer. The
    // reply is cut to `length`, and it is written even when `succeeds` is false, so a test can
    // check that data of a failed request isn't used.
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    requests.push_back({code, length, buffer, std::vector<std::uint8_t>(bytes, bytes + length)});
    if (!reply.empty()) std::memcpy(buffer, reply.data(), std::min<std::size_t>(reply.size(), length));
    return succeeds;
  }

  std::vector<std::string> openedNames;
  std::vector<DeviceHandle> closedHandles;
  std::vector<Request> requests;
  std::vector<std::uint8_t> reply;
  DeviceHandle openResult = 7;
  bool succeeds = true;
  bool closeSucceeds = true;
  std::uint32_t closeError = 0;
};

// Spells out the byte order by shifting, whatever the host's own: 0x12345678 becomes 78 56 34 12.
std::vector<std::uint8_t> LittleEndianWords(std::initializer_list<std::uint32_t> words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : words)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
  return bytes;
}

TEST(DriverRequests, DeviceNameIsLowerCaseHexOfTheBoard) {
  EXPECT_EQ(BoardDeviceName(0), "\\\\.\\kZov73erDevice0");
  EXPECT_EQ(BoardDeviceName(10), "\\\\.\\kZov73erDevicea");
  EXPECT_EQ(BoardDeviceName(255), "\\\\.\\kZov73erDeviceff");

  RecordingTransport transport;
  EXPECT_EQ(OpenBoardDevice(transport, 10), 7);
  EXPECT_THAT(transport.openedNames, testing::ElementsAre("\\\\.\\kZov73erDevicea"));
  // A failed open has to come back as the same invalid handle, which CloseBoardDevice then takes
  // without calling the transport.
  transport.openResult = INVALID_HANDLE_VALUE;
  EXPECT_EQ(OpenBoardDevice(transport, 1), INVALID_HANDLE_VALUE);
}

TEST(DriverRequests, CloseReportsOnlyAFailedClose) {
  RecordingTransport transport;
  testing::internal::CaptureStdout();
  CloseBoardDevice(transport, INVALID_HANDLE_VALUE);
  CloseBoardDevice(transport, 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(transport.closedHandles, testing::ElementsAre(7));

  transport.closeSucceeds = false;
  transport.closeError = 0x1f;
  testing::internal::CaptureStdout();
  CloseBoardDevice(transport, 7);
  // The error is printed in hex without a prefix, 0x1f as "1f". The line feed belongs to the
  // stdout path; a console callback gets the line without it.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: CloseHandle returns 1f.\n");

  // Given a console of its own, the line goes there and nowhere else.
  std::vector<std::string> told;
  testing::internal::CaptureStdout();
  CloseBoardDevice(transport, 7, [&told](const std::string& line) { told.push_back(line); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(told, testing::ElementsAre("ERROR: CloseHandle returns 1f."));
}

TEST(DriverRequests, WordRequestsCarryTheExactSixteenBytes) {
  RecordingTransport transport;
  // The four words differ, so a result taken from any slot but the third (bytes 8 to 11) would
  // show.
  transport.reply = LittleEndianWords({0xAAAAAAAA, 0xBBBBBBBB, 0x12345678, 0xCCCCCCCC});
  std::uint32_t word = 0;
  EXPECT_EQ(ReadCalibrationWord(transport, 7, 0x1C1C, word), 1);
  EXPECT_EQ(word, 0x12345678u);
  EXPECT_EQ(WriteCalibrationWord(transport, 7, 0x1004, 0xFFFFFFFB), 1);

  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(transport.requests[0].code, 0x00222E1Cu);
  EXPECT_EQ(transport.requests[0].length, 16u);
  // The second word carries the offset and the third the value, which a read sends as zero.
  EXPECT_EQ(transport.requests[0].sent, LittleEndianWords({0, 0x1C1C, 0, 0}));
  EXPECT_EQ(transport.requests[1].code, 0x00222E18u);
  EXPECT_EQ(transport.requests[1].length, 16u);
  EXPECT_EQ(transport.requests[1].sent, LittleEndianWords({0, 0x1004, 0xFFFFFFFB, 0}));
}

TEST(DriverRequests, FailedRequestsFoldIntoTheirResults) {
  RecordingTransport transport;
  transport.succeeds = false;
  // The reply's third word equals the starting value of `word`, so neither leaving the variable
  // alone nor taking the reply could yield the erased pattern expected below.
  transport.reply = LittleEndianWords({0, 0, 0x1234, 0});
  // The failed read's word is the erased pattern; only the result says it failed.
  std::uint32_t word = 0x1234;
  EXPECT_EQ(ReadCalibrationWord(transport, 7, 0x1000, word), -1);
  EXPECT_EQ(word, 0xFFFFFFFFu);
  EXPECT_EQ(WriteCalibrationWord(transport, 7, 0x1000, 1), -1);
  BoardInfo info{};
  EXPECT_EQ(GetBoardInfo(transport, 7, info), -1);
  std::array<std::uint32_t, 8> words{};
  EXPECT_EQ(ReadGainOffsets(transport, 7, words.data(), 32), -1);
}

using BlockFunction = int (*)(IDriverTransport&, DeviceHandle, std::uint32_t*, std::uint32_t);
// `length` is in bytes, as the driver gets it; the test divides by 4 for the words, so 3072 makes
// 768.
struct BlockCase {
  const char* name;
  BlockFunction function;
  std::uint32_t code;
  std::uint32_t length;
};

class BlockRequests : public testing::TestWithParam<BlockCase> {};

TEST_P(BlockRequests, SendTheCallersBufferInPlaceWithItsLength) {
  const BlockCase& c = GetParam();
  RecordingTransport transport;
  std::vector<std::uint32_t> buffer(c.length / 4);
  // Neighbouring words differ (0x01020304, then 0x02040608), so a shifted or reordered block can't
  // match. Large indexes wrap, which is well defined for unsigned values.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0x01020304u * static_cast<std::uint32_t>(i + 1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
  const std::vector<std::uint8_t> expected(bytes, bytes + c.length);

  EXPECT_EQ(c.function(transport, 7, buffer.data(), c.length), 1);
  // With no reply scripted the buffer stays as filled, so the second call differs from the first
  // only in its outcome.
  transport.succeeds = false;
  EXPECT_EQ(c.function(transport, 7, buffer.data(), c.length), -1);

  ASSERT_EQ(transport.requests.size(), 2u);
  EXPECT_EQ(transport.requests[0].code, c.code);
  EXPECT_EQ(transport.requests[0].length, c.length);
  // The same address proves that no copy is made on the way: the driver would fill the caller's
  // memory directly.
  EXPECT_EQ(transport.requests[0].buffer, buffer.data());
  EXPECT_EQ(transport.requests[0].sent, expected);
}

// The ADC read appears with two lengths under one code, since the caller's length alone tells the
// table sizes apart. The names become test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    AllBlocks, BlockRequests,
    testing::Values(BlockCase{"ReadAdc1024", ReadAdcTable, 0x00222AF0, 1024},
                    BlockCase{"ReadAdc3072", ReadAdcTable, 0x00222AF0, 3072},
                    BlockCase{"WriteAdc3072", WriteAdcTable, 0x00222AF4, 3072},
                    BlockCase{"ReadDac0", ReadDac0Table, 0x00222AF8, 1024},
                    BlockCase{"WriteDac0", WriteDac0Table, 0x00222AFC, 1024},
                    BlockCase{"ReadDac1", ReadDac1Table, 0x00222B00, 1024},
                    BlockCase{"WriteDac1", WriteDac1Table, 0x00222B04, 1024},
                    BlockCase{"ReadGainOffsets", ReadGainOffsets, 0x00222B08, 32},
                    BlockCase{"WriteGainOffsets", WriteGainOffsets, 0x00222B0C, 32}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(DriverRequests, BoardInfoIsSentAsTheCallersRecord) {
  RecordingTransport transport;
  BoardInfo info{};
  // A mark at byte 9 of the record; finding it in `sent` shows that the caller's content goes out
  // rather than a cleared record.
  info.reserved9[0] = 0x5A;
  EXPECT_EQ(GetBoardInfo(transport, 7, info), 1);
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0].code, 0x00222FA4u);
  EXPECT_EQ(transport.requests[0].length, 148u);
  EXPECT_EQ(transport.requests[0].buffer, &info);
  EXPECT_EQ(transport.requests[0].sent[9], 0x5A);
}

// Against the emulated board: a read fills exactly `length` bytes.
TEST(DriverRequests, BlockReadLeavesBytesBeyondTheLengthUntouched) {
  auto emulator = emu::Emulator::InMemory();
  ASSERT_TRUE(emulator->CreateBoard(0, emu::BoardDescription::Typical(7303, true)));
  emu::CalibrationWords eeprom{};
  // Each word holds its own index, so a table read from the wrong place gives wrong numbers at
  // once.
  for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<std::uint32_t>(i);
  emulator->SetEeprom(0, eeprom);
  emu::EmulatorTransport transport(*emulator);
  const DeviceHandle handle = OpenBoardDevice(transport, 0);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);

  // Eight words more than the read covers: 3072 bytes fill words 0 to 767, and the pattern must
  // survive in 768 to 775.
  std::vector<std::uint32_t> buffer(776, 0xDEADBEEF);
  ASSERT_EQ(ReadAdcTable(transport, handle, buffer.data(), 3072), 1);
  for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(buffer[i], i);
  for (std::size_t i = 768; i < 776; ++i) EXPECT_EQ(buffer[i], 0xDEADBEEFu);

  BoardInfo info{};
  ASSERT_EQ(GetBoardInfo(transport, handle, info), 1);
  EXPECT_EQ(info.modelNumber, 7303);
  EXPECT_EQ(info.boardLevel, 17);
  // Compared as a whole, so a further option bit would fail the test too.
  EXPECT_EQ(info.optionFlags, kOptionVariantV);
  CloseBoardDevice(transport, handle);
}

}  // namespace
}  // namespace kelm
