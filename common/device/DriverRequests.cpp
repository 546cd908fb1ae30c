/*
 * Turns board operations into single calls on the driver transport. A caller opens a board by
 * number, passes the handle to the read and write functions, and closes it at the end. Requests
 * report 1 for success and -1 for failure, and nothing is retried or kept between calls.
 */
#include "common/device/DriverRequests.h"

#include <cstdio>

namespace kelm {
namespace {

// Every block request sends the caller's buffer and takes the reply back in
// the same bytes; the driver's own result is reduced to 1 / -1.
int BlockRequest(IDriverTransport& transport, DeviceHandle handle, std::uint32_t code,
                 std::uint32_t* buffer, std::uint32_t length) {
  // The length counts bytes, not words: one DAC's block of 256 words is passed as 1024.
  return transport.DeviceControl(handle, code, buffer, length) ? 1 : -1;
}

}  // namespace

// The board number is written in lower-case hexadecimal, so board 10 ends in "a", not "10". The
// fixed part is 18 characters and the number at most 8, which fits the buffer with its terminator.
std::string BoardDeviceName(int board) {
  char name[40];
  std::snprintf(name, sizeof name, "\\\\.\\kZov73erDevice%x", static_cast<unsigned>(board));
  return name;
}

DeviceHandle OpenBoardDevice(IDriverTransport& transport, int board) {
  return transport.Open(BoardDeviceName(board));
}

void CloseBoardDevice(IDriverTransport& transport, DeviceHandle handle, const ConsoleLine& console) {
  // A handle that never opened is skipped quietly, so cleanup code can call this without checking
  // first.
  if (handle == INVALID_HANDLE_VALUE) return;
  std::uint32_t systemError = 0;
  if (transport.Close(handle, systemError)) return;
  char line[48];
  std::snprintf(line, sizeof line, "ERROR: CloseHandle returns %0x.", systemError);
  // The message goes to the caller's console when there is one; otherwise it is printed and
  // flushed, so it appears without waiting for the output buffer to fill.
  if (console) {
    console(line);
    return;
  }
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// The driver fills the caller's record in place, which is why its packed layout and size must not
// change.
int GetBoardInfo(IDriverTransport& transport, DeviceHandle handle, BoardInfo& info) {
  return transport.DeviceControl(handle, IOCTL_GET_BOARD_INFO, &info, sizeof info) ? 1 : -1;
}

int ReadCalibrationWord(IDriverTransport& transport, DeviceHandle handle, std::uint32_t address,
                        std::uint32_t& value) {
  WordRequest request{0, address, 0, 0};
  if (!transport.DeviceControl(handle, IOCTL_READ_CAL_WORD, &request, sizeof request)) {
    // The output is set on failure too, so it never keeps an old word; callers should still judge
    // success by the return value.
    value = kReadFailed;
    return -1;
  }
  value = request.value;
  return 1;
}

int WriteCalibrationWord(IDriverTransport& transport, DeviceHandle handle, std::uint32_t address,
                         std::uint32_t value) {
  // The request is a local copy, so whatever the driver puts in it as a reply is dropped and the
  // caller's value stays as it was.
  WordRequest request{0, address, value, 0};
  return transport.DeviceControl(handle, IOCTL_WRITE_CAL_WORD, &request, sizeof request) ? 1
                                                                                          : -1;
}

int ReadAdcTable(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                 std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_READ_ADC_TABLE, buffer, length);
}

// The buffer is not const even for a write, because the reply comes back into it.
int WriteAdcTable(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                  std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_WRITE_ADC_TABLE, buffer, length);
}

// Each DAC has its own request codes, so the choice of function selects the DAC; no DAC number is
// sent.
int ReadDac0Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                  std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_READ_DAC0_TABLE, buffer, length);
}

int WriteDac0Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                   std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_WRITE_DAC0_TABLE, buffer, length);
}

int ReadDac1Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                  std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_READ_DAC1_TABLE, buffer, length);
}

int WriteDac1Table(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                   std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_WRITE_DAC1_TABLE, buffer, length);
}

// The buffer is unsigned although the image keeps gain offsets as signed values; the eight of them
// take 32 bytes.
int ReadGainOffsets(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                    std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_READ_GAIN_OFFSETS, buffer, length);
}

int WriteGainOffsets(IDriverTransport& transport, DeviceHandle handle, std::uint32_t* buffer,
                     std::uint32_t length) {
  return BlockRequest(transport, handle, IOCTL_WRITE_GAIN_OFFSETS, buffer, length);
}

}  // namespace kelm
