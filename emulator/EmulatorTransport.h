#pragma once
// The driver transport over emulated boards: device names
// "\\.\kZov73erDevice%x" of existing boards open; each handle carries its
// board's requests to the emulator.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "emulator/Emulator.h"
#include "platform/DriverTransport.h"

namespace kelm::emu {

class EmulatorTransport final : public IDriverTransport {
 public:
  explicit EmulatorTransport(Emulator& emulator) : emulator_(emulator) {}
  DeviceHandle Open(const std::string& deviceName) override;
  bool Close(DeviceHandle handle, std::uint32_t& systemError) override;
  bool DeviceControl(DeviceHandle handle, std::uint32_t code, void* buffer,
                     std::uint32_t length) override;

  // The system's code for a handle that is not open.
  static constexpr std::uint32_t kErrorInvalidHandle = 6;

 private:
  Emulator& emulator_;
  std::mutex mutex_;
  std::map<DeviceHandle, int> boards_;  // open handle -> board number
  DeviceHandle nextHandle_ = 0x100;
};

}  // namespace kelm::emu
