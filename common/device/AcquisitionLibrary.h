#pragma once
// The acquisition library as the programs call it. The records are laid out
// byte for byte as the library exchanges them; IAcquisitionLibrary is the
// seam through which the wizards reach it, so tests can hand them an
// in-process library over emulated boards.

#include <cstddef>
#include <cstdint>

extern "C" {

// Channel, cold-junction and expansion-panel lists.
struct QX_List {
  std::int32_t kind;  // 2 numeric, 1 text
  char text[640];
  std::int32_t count;
  std::int32_t entries[64];
};
static_assert(offsetof(QX_List, text) == 4);
static_assert(offsetof(QX_List, count) == 644);
static_assert(offsetof(QX_List, entries) == 648);

// A completed acquisition buffer (read only for the caller).
struct QX_Buffer {
  std::uint8_t reserved0[8];
  std::int16_t* samples;
  std::uint32_t sampleCount;
  std::uint8_t reserved20[20];
  std::int32_t status;
  std::uint32_t reserved44;
};
static_assert(offsetof(QX_Buffer, samples) == 8);
static_assert(offsetof(QX_Buffer, sampleCount) == 16);
static_assert(offsetof(QX_Buffer, status) == 40);

}  // extern "C"

namespace kelm {

inline constexpr std::int32_t QX_LIST_TEXT = 1;
inline constexpr std::int32_t QX_LIST_NUMERIC = 2;

class IAcquisitionLibrary {
 public:
  virtual ~IAcquisitionLibrary() = default;
  virtual std::int32_t QX_ReleaseEnvironment() = 0;
  virtual std::int32_t QX_LoadEnvironment(const char* conFile) = 0;
  virtual std::int32_t QX_AllocateDevice(const char* deviceName, std::int32_t board) = 0;
  virtual std::int32_t QX_SetChannelList(std::int32_t device, const QX_List* list) = 0;
  virtual std::int32_t QX_SetClockSource(std::int32_t device, const char* source) = 0;
  virtual std::int32_t QX_SetClockRate(std::int32_t device, double rate, std::int32_t unit) = 0;
  virtual std::int32_t QX_SetCjList(std::int32_t device, const QX_List* list) = 0;
  virtual std::int32_t QX_SetExpPanels(std::int32_t device, const QX_List* list) = 0;
  virtual std::int32_t QX_SetDataTransferMethod(std::int32_t device, const char* method) = 0;
  virtual std::int32_t QX_SetInputConfigGlobal(std::int32_t device, const char* config) = 0;
  virtual std::int32_t QX_SetDataOffsetGlobal(std::int32_t device, const char* offset) = 0;
  virtual std::int32_t QX_SetDataOffset(std::int32_t device, const char* offset) = 0;
  virtual std::int32_t QX_SetPackedData(std::int32_t device, std::int32_t packed) = 0;
  virtual std::int32_t QX_InitDevice(std::int32_t device) = 0;
  virtual std::int32_t QX_StartDevice(std::int32_t device) = 0;
  // A completed buffer, or null while none is complete. The record stays
  // valid until the next call on the device.
  virtual const QX_Buffer* QX_GetDoneBuffPtr(std::int32_t device) = 0;
  virtual std::int32_t QX_SetDaOutput(std::int32_t device, double code, std::int32_t mode) = 0;
  virtual std::int32_t QX_StopDevice(std::int32_t device) = 0;
  virtual std::int32_t QX_ReleaseDevice(std::int32_t device) = 0;
};

}  // namespace kelm
