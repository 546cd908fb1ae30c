#pragma once
// The acquisition library over emulated boards: the configuration file names
// the boards, devices "ADC0", "DAC0" and "DAC1" are allocated on them, the
// ADC delivers buffers of channel 0 at the programmed clock and the DACs
// drive the bench. Every call validates its arguments and answers with an
// error number of tolvex.h rather than misbehave.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "common/device/AcquisitionLibrary.h"
#include "emulator/Emulator.h"
#include "platform/Clock.h"
#include "platform/PrivateProfile.h"

namespace kelm::emu {

class EmulatedLibrary final : public IAcquisitionLibrary {
 public:
  // Samples in every buffer the ADC completes.
  static constexpr std::uint32_t kBufferSamples = emu::kBufferSamples;
  // The longest QX_GetDoneBuffPtr waits before it answers that no buffer is
  // complete, unless the library or the board returns at once.
  static constexpr IClock::Duration kPollWait = std::chrono::milliseconds(5);

  EmulatedLibrary(Emulator& emulator, IPrivateProfileReader& reader, IClock& clock);
  ~EmulatedLibrary() override;

  // QX_GetDoneBuffPtr answers at once on every board, whatever the boards'
  // returnsAtOnce says.
  void SetReturnsAtOnce(bool atOnce) { returnsAtOnce_ = atOnce; }

  std::int32_t QX_ReleaseEnvironment() override;
  std::int32_t QX_LoadEnvironment(const char* conFile) override;
  std::int32_t QX_AllocateDevice(const char* deviceName, std::int32_t board) override;
  std::int32_t QX_SetChannelList(std::int32_t device, const QX_List* list) override;
  std::int32_t QX_SetClockSource(std::int32_t device, const char* source) override;
  std::int32_t QX_SetClockRate(std::int32_t device, double rate, std::int32_t unit) override;
  std::int32_t QX_SetCjList(std::int32_t device, const QX_List* list) override;
  std::int32_t QX_SetExpPanels(std::int32_t device, const QX_List* list) override;
  std::int32_t QX_SetDataTransferMethod(std::int32_t device, const char* method) override;
  std::int32_t QX_SetInputConfigGlobal(std::int32_t device, const char* config) override;
  std::int32_t QX_SetDataOffsetGlobal(std::int32_t device, const char* offset) override;
  std::int32_t QX_SetDataOffset(std::int32_t device, const char* offset) override;
  std::int32_t QX_SetPackedData(std::int32_t device, std::int32_t packed) override;
  std::int32_t QX_InitDevice(std::int32_t device) override;
  std::int32_t QX_StartDevice(std::int32_t device) override;
  const QX_Buffer* QX_GetDoneBuffPtr(std::int32_t device) override;
  std::int32_t QX_SetDaOutput(std::int32_t device, double code, std::int32_t mode) override;
  std::int32_t QX_StopDevice(std::int32_t device) override;
  std::int32_t QX_ReleaseDevice(std::int32_t device) override;

  // For tests that act while a block is under way: while held, every
  // QX_GetDoneBuffPtr waits before it looks for a buffer, so the samples are
  // made only once the hold is let go, from what the board holds then.
  void HoldBlocks(bool hold);
  // Waits until a call waits in the hold; false when none came within
  // `limit`, so a test that goes wrong fails instead of hanging.
  bool WaitUntilHeld(std::chrono::seconds limit = std::chrono::seconds(20));

 private:
  struct Device;
  enum class Kind;
  template <typename Change>
  std::int32_t OnDevice(std::int32_t device, const char* function, Change change);
  std::int32_t FaultOnBoards(const std::map<int, int>& boards, const char* function);
  // The buffer when one is complete; otherwise how long until the next is.
  // `atOnce` tells whether the board's library returns at once.
  const QX_Buffer* TakeBuffer(std::int32_t device, IClock::Duration& wait, bool& atOnce);

  Emulator& emulator_;
  IPrivateProfileReader& reader_;
  IClock& clock_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::map<int, int> boards_;  // family boards of the loaded file: number -> model
  std::map<std::int32_t, std::unique_ptr<Device>> devices_;
  std::int32_t nextHandle_ = 0;
  std::atomic<bool> returnsAtOnce_ = false;
  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  bool hold_ = false;
  int heldCalls_ = 0;
};

}  // namespace kelm::emu
