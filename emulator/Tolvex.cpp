// libtolvex: the C functions of the acquisition library, over one
// process-wide library on the boards of the emulator folder.

#include <memory>

#include "emulator/EmulatedLibrary.h"
#include "emulator/Emulator.h"
#include "emulator/tolvex.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace {

// Owns the library together with the things it works on. Members are built in the order they are
// declared and destroyed in reverse, so library_ must stay last: it is constructed from the
// emulator, reader and clock above it and goes away before them.
class ProcessLibrary {
 public:
  // The emulator folder is looked up here once, so a change of folder after the first call does
  // not reach this process.
  ProcessLibrary()
      : emulator_(kelm::emu::Emulator::InFolder(kelm::EmulatorDir())),
        library_(*emulator_, reader_, clock_) {}
  kelm::emu::EmulatedLibrary& Get() { return library_; }

 private:
  std::unique_ptr<kelm::emu::Emulator> emulator_;
  kelm::IniFileReader reader_;
  kelm::RealClock clock_;
  kelm::emu::EmulatedLibrary library_;
};

// Made on first use, so that loading the library touches no file.
kelm::emu::EmulatedLibrary& Library() {
  // The language runs this initialisation once even if several threads make the first call
  // together. Should the constructor throw, the next call tries again.
  static ProcessLibrary library;
  return library.Get();
}

}  // namespace

extern "C" {

// Whichever function is called first, this one included, builds the library. All callers in the
// process share that one object, so an environment loaded or a device allocated through one caller
// is seen by the others. The member call on Library() reaches the class's method, not this C
// function of the same name.
int32_t QX_ReleaseEnvironment(void) { return Library().QX_ReleaseEnvironment(); }
int32_t QX_LoadEnvironment(const char* conFile) { return Library().QX_LoadEnvironment(conFile); }
int32_t QX_AllocateDevice(const char* deviceName, int32_t board) {
  return Library().QX_AllocateDevice(deviceName, board);
}
// The list goes on as a bare pointer, unread here; null and malformed lists are for the library
// behind to answer.
int32_t QX_SetChannelList(int32_t device, const QX_List* list) {
  return Library().QX_SetChannelList(device, list);
}
int32_t QX_SetClockSource(int32_t device, const char* source) {
  return Library().QX_SetClockSource(device, source);
}
int32_t QX_SetClockRate(int32_t device, double rate, int32_t unit) {
  return Library().QX_SetClockRate(device, rate, unit);
}
int32_t QX_SetCjList(int32_t device, const QX_List* list) {
  return Library().QX_SetCjList(device, list);
}
int32_t QX_SetExpPanels(int32_t device, const QX_List* list) {
  return Library().QX_SetExpPanels(device, list);
}
int32_t QX_SetDataTransferMethod(int32_t device, const char* method) {
  return Library().QX_SetDataTransferMethod(device, method);
}
int32_t QX_SetInputConfigGlobal(int32_t device, const char* config) {
  return Library().QX_SetInputConfigGlobal(device, config);
}
int32_t QX_SetDataOffsetGlobal(int32_t device, const char* offset) {
  return Library().QX_SetDataOffsetGlobal(device, offset);
}
int32_t QX_SetDataOffset(int32_t device, const char* offset) {
  return Library().QX_SetDataOffset(device, offset);
}
int32_t QX_SetPackedData(int32_t device, int32_t packed) {
  return Library().QX_SetPackedData(device, packed);
}
int32_t QX_InitDevice(int32_t device) { return Library().QX_InitDevice(device); }
int32_t QX_StartDevice(int32_t device) { return Library().QX_StartDevice(device); }
// The buffer is not copied, so the caller gets a pointer it must neither free nor keep past its
// next call on the device.
const QX_Buffer* QX_GetDoneBuffPtr(int32_t device) { return Library().QX_GetDoneBuffPtr(device); }
// The code stays a double on its way through, so no rounding or narrowing happens before the
// library sees it.
int32_t QX_SetDaOutput(int32_t device, double code, int32_t mode) {
  return Library().QX_SetDaOutput(device, code, mode);
}
int32_t QX_StopDevice(int32_t device) { return Library().QX_StopDevice(device); }
int32_t QX_ReleaseDevice(int32_t device) { return Library().QX_ReleaseDevice(device); }

}  // extern "C"
