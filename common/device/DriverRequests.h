#pragma once
// The driver requests: one function per request, each building the exact
// request buffer and control code and folding the outcome into 1 (done) or -1
// (failed). What a request reads comes back in the caller's record, buffer or
// word. Nothing else in the programs builds a request.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/device/BoardInfo.h"
#include "platform/DriverTransport.h"

namespace kelm {

// Device-control codes: device type 0x22, any access, buffered, 4 x function.
constexpr std::uint32_t DriverControlCode(std::uint32_t function) {
  return (0x22u << 16) | (function << 2);
}
inline constexpr std::uint32_t IOCTL_GET_BOARD_INFO = DriverControlCode(0xBE9);
inline constexpr std::uint32_t IOCTL_READ_CAL_WORD = DriverControlCode(0xB87);
inline constexpr std::uint32_t IOCTL_WRITE_CAL_WORD = DriverControlCode(0xB86);
inline constexpr std::uint32_t IOCTL_READ_ADC_TABLE = DriverControlCode(0xABC);
inline constexpr std::uint32_t IOCTL_WRITE_ADC_TABLE = DriverControlCode(0xABD);
inline constexpr std::uint32_t IOCTL_READ_DAC0_TABLE = DriverControlCode(0xABE);
inline constexpr std::uint32_t IOCTL_WRITE_DAC0_TABLE = DriverControlCode(0xABF);
inline constexpr std::uint32_t IOCTL_READ_DAC1_TABLE = DriverControlCode(0xAC0);
inline constexpr std::uint32_t IOCTL_WRITE_DAC1_TABLE = DriverControlCode(0xAC1);
inline constexpr std::uint32_t IOCTL_READ_GAIN_OFFSETS = DriverControlCode(0xAC2);
inline constexpr std::uint32_t IOCTL_WRITE_GAIN_OFFSETS = DriverControlCode(0xAC3);
static_assert(IOCTL_GET_BOARD_INFO == 0x00222FA4);
static_assert(IOCTL_READ_CAL_WORD == 0x00222E1C);
static_assert(IOCTL_WRITE_GAIN_OFFSETS == 0x00222B0C);

// The buffer of the two single-word requests.
struct WordRequest {
  std::uint32_t word0;
  std::uint32_t address;
  std::uint32_t value;
  std::uint32_t reserved;
};
static_assert(sizeof(WordRequest) == 16);
static_assert(offsetof(WordRequest, value) == 8);

// Calibration memory: 776 words from byte address 0x1000.
inline constexpr std::uint32_t kCalibrationBase = 0x1000;
inline constexpr std::uint32_t kGainOffsetBase = 0x1C00;
inline constexpr std::uint32_t kCalibrationWords = 776;
inline constexpr std::uint32_t kReadFailed = 0xFFFFFFFFu;

// "\\.\kZov73erDevice%x": board 10 gives a name that ends in "a".
std::string BoardDeviceName(int board);

DeviceHandle OpenBoardDevice(IDriverTransport& transport, int board);
// Where a line the programs print on their console goes instead (without its
// newline): a run whose standard output carries only its own lines takes it.
using ConsoleLine = std::function<void(const std::string& line)>;

// Prints "ERROR: CloseHandle returns %0x.\n" when closing fails, on
// standard output or, given one, to `console`.
void CloseBoardDevice(IDriverTransport& transport, DeviceHandle handle, const ConsoleLine& console = {});

int GetBoardInfo(IDriverTransport& transport, DeviceHandle handle, BoardInfo& info);
// The single-word requests on on-board RAM. 1 when the driver carried the
// request out, -1 when it failed. A failed read leaves 0xFFFFFFFF in `value`,
// which is also a word a board may hold (and reads as an erased word's low
// half), so only the result tells a failure apart; callers must look at it.
[[nodiscard]] int ReadCalibrationWord(IDriverTransport& transport, DeviceHandle handle,
                                      std::uint32_t address, std::uint32_t& value);
[[nodiscard]] int WriteCalibrationWord(IDriverTransport& transport, DeviceHandle handle,
                                       std::uint32_t address, std::uint32_t value);

// Block requests: `buffer` holds `length` bytes, sent and received in place.
int ReadAdcTable(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                 std::uint32_t length);
int WriteAdcTable(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                  std::uint32_t length);
int ReadDac0Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                  std::uint32_t length);
int WriteDac0Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                   std::uint32_t length);
int ReadDac1Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                  std::uint32_t length);
int WriteDac1Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                   std::uint32_t length);
int ReadGainOffsets(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                    std::uint32_t length);
int WriteGainOffsets(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                     std::uint32_t length);

}  // namespace kelm
