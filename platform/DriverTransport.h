#pragma once
// How driver requests reach a board: open a device by name, issue
// device-control requests on it, close it. On Linux the emulated board
// answers; a real driver can be added as another transport.

#include <cstdint>
#include <string>

namespace kelm {

using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle INVALID_HANDLE_VALUE = -1;

class IDriverTransport {
 public:
  virtual ~IDriverTransport() = default;
  // INVALID_HANDLE_VALUE when the device cannot be opened.
  virtual DeviceHandle Open(const std::string& deviceName) = 0;
  // false with the system error code when closing fails.
  virtual bool Close(DeviceHandle handle, std::uint32_t& systemError) = 0;
  // The buffer is both input and output, `length` bytes each way.
  virtual bool DeviceControl(DeviceHandle handle, std::uint32_t code, void* buffer,
                             std::uint32_t length) = 0;
};

}  // namespace kelm
