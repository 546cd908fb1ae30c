/*
 * Lets programs reach the C functions of libtolvex through the IAcquisitionLibrary interface, so
 * that code written against the interface need not know which library answers. Each method
 * forwards its arguments unchanged and returns the C function's result as it is, negative error
 * numbers included. No checking, caching or translation happens on the way, and the order of calls
 * is left to the caller.
 */
#pragma once
// The programs' acquisition library: the seam over the C functions of
// libtolvex, which the programs link by name.

#include "common/device/AcquisitionLibrary.h"
#include "emulator/tolvex.h"

namespace kelm::emu {

// Holds no state of its own: all instances in a process lead to the same library behind the C
// functions. Destroying one therefore releases neither devices nor the environment; that takes
// explicit release calls.
class TolvexLibrary final : public IAcquisitionLibrary {
 public:
  // The leading :: is essential here and in the methods below. Without it the name would resolve
  // to the method itself, which would call itself without end.
  std::int32_t QX_ReleaseEnvironment() override { return ::QX_ReleaseEnvironment(); }
  std::int32_t QX_LoadEnvironment(const char* conFile) override {
    return ::QX_LoadEnvironment(conFile);
  }
  std::int32_t QX_AllocateDevice(const char* deviceName, std::int32_t board) override {
    return ::QX_AllocateDevice(deviceName, board);
  }
  // The caller keeps ownership of the list; just its address is handed on.
  std::int32_t QX_SetChannelList(std::int32_t device, const QX_List* list) override {
    return ::QX_SetChannelList(device, list);
  }
  std::int32_t QX_SetClockSource(std::int32_t device, const char* source) override {
    return ::QX_SetClockSource(device, source);
  }
  std::int32_t QX_SetClockRate(std::int32_t device, double rate, std::int32_t unit) override {
    return ::QX_SetClockRate(device, rate, unit);
  }
  std::int32_t QX_SetCjList(std::int32_t device, const QX_List* list) override {
    return ::QX_SetCjList(device, list);
  }
  std::int32_t QX_SetExpPanels(std::int32_t device, const QX_List* list) override {
    return ::QX_SetExpPanels(device, list);
  }
  std::int32_t QX_SetDataTransferMethod(std::int32_t device, const char* method) override {
    return ::QX_SetDataTransferMethod(device, method);
  }
  std::int32_t QX_SetInputConfigGlobal(std::int32_t device, const char* config) override {
    return ::QX_SetInputConfigGlobal(device, config);
  }
  std::int32_t QX_SetDataOffsetGlobal(std::int32_t device, const char* offset) override {
    return ::QX_SetDataOffsetGlobal(device, offset);
  }
  std::int32_t QX_SetDataOffset(std::int32_t device, const char* offset) override {
    return ::QX_SetDataOffset(device, offset);
  }
  std::int32_t QX_SetPackedData(std::int32_t device, std::int32_t packed) override {
    return ::QX_SetPackedData(device, packed);
  }
  std::int32_t QX_InitDevice(std::int32_t device) override { return ::QX_InitDevice(device); }
  std::int32_t QX_StartDevice(std::int32_t device) override { return ::QX_StartDevice(device); }
  // Null passes through as well, meaning that no buffer is complete yet. A returned buffer has the
  // short lifetime stated in tolvex.h, since no copy is made here.
  const QX_Buffer* QX_GetDoneBuffPtr(std::int32_t device) override {
    return ::QX_GetDoneBuffPtr(device);
  }
  std::int32_t QX_SetDaOutput(std::int32_t device, double code, std::int32_t mode) override {
    return ::QX_SetDaOutput(device, code, mode);
  }
  std::int32_t QX_StopDevice(std::int32_t device) override { return ::QX_StopDevice(device); }
  std::int32_t QX_ReleaseDevice(std::int32_t device) override {
    return ::QX_ReleaseDevice(device);
  }
};

}  // namespace kelm::emu
