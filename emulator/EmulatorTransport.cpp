/*
 * Gives emulated boards the face of the device driver. Open turns a device name into a board
 * number and hands out a handle for it; DeviceControl later looks that handle up and passes the
 * request to the emulator under the board number. The handle table and the handle counter are
 * shared by callers and guarded by one mutex.
 */
#include "emulator/EmulatorTransport.h"

#include <optional>

namespace kelm::emu {
namespace {

constexpr std::string_view kDevicePrefix = "\\\\.\\kZov73erDevice";

// The board number of a device name: lower-case hexadecimal without leading
// zeros, exactly as the driver's names are formed.
std::optional<int> BoardOfName(const std::string& name) {
  // The bare prefix fails the size test, so at least one character is left to read as a number.
  if (name.size() <= kDevicePrefix.size() || name.compare(0, kDevicePrefix.size(), kDevicePrefix))
    return std::nullopt;
  const std::string digits = name.substr(kDevicePrefix.size());
  // Two digits cap the number at ff, 255. "0" passes, while "07" is refused, so a board has just
  // one spelling.
  if (digits.size() > 2 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int board = 0;
  for (char c : digits) {
    if (c >= '0' && c <= '9')
      board = board * 16 + (c - '0');
    else if (c >= 'a' && c <= 'f')
      board = board * 16 + (c - 'a' + 10);
    else
      return std::nullopt;
  }
  return board;
}

}  // namespace

DeviceHandle EmulatorTransport::Open(const std::string& deviceName) {
  const auto board = BoardOfName(deviceName);
  if (!board || !emulator_.HasBoard(*board)) return INVALID_HANDLE_VALUE;
  std::lock_guard guard(mutex_);
  // Numbers count up and are not given out again after Close, so a stale handle is not mistaken
  // for a newer one.
  const DeviceHandle handle = nextHandle_++;
  boards_[handle] = *board;
  return handle;
}

bool EmulatorTransport::Close(DeviceHandle handle, std::uint32_t& systemError) {
  std::lock_guard guard(mutex_);
  if (boards_.erase(handle) == 0) {
    systemError = kErrorInvalidHandle;
    return false;
  }
  return true;
}

bool EmulatorTransport::DeviceControl(DeviceHandle handle, std::uint32_t code, void* buffer,
                                      std::uint32_t length) {
  int board = 0;
  {
    // The lock covers just the lookup. The board number is copied out, so a request under way does
    // not hold up Open or Close on other threads.
    std::lock_guard guard(mutex_);
    auto it = boards_.find(handle);
    if (it == boards_.end()) return false;
    board = it->second;
  }
  return emulator_.DeviceControl(board, code, buffer, length);
}

}  // namespace kelm::emu
