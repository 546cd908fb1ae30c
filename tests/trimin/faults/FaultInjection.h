#pragma once
// Failures at a chosen place: every driver request (by its operation) and
// every library call (by its function name) that passes is counted, and the
// n-th call of one kind fails (or a few from there on). A run with no target records the kinds and
// their counts, which is how a fault matrix finds every place to fail.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "common/device/AcquisitionLibrary.h"
#include "common/device/DriverRequests.h"
#include "platform/DriverTransport.h"

namespace kelm::test {

struct FaultTarget {
  std::string kind;  // "ReadCalibrationWord", "QX_InitDevice", ...
  int occurrence;    // 1 for the first call of the kind
  int times = 1;     // how many calls from there on fail
};

class FaultPlan {
 public:
  explicit FaultPlan(std::optional<FaultTarget> target = std::nullopt)
      : target_(std::move(target)) {}

  // Calls of this thread are neither counted nor failed while false (a
  // thread whose number of calls depends on timing).
  static void CountThisThread(bool counted) { Counted() = counted; }

  // Counts one call; true when it is the one to fail.
  bool Fail(const std::string& kind) {
    if (!Counted()) return false;
    std::lock_guard guard(mutex_);
    const int n = ++counts_[kind];
    if (!target_ || target_->kind != kind || n < target_->occurrence ||
        n >= target_->occurrence + target_->times)
      return false;
    if (!fired_ && onFire_) onFire_();
    fired_ = true;
    return true;
  }

  // Runs, on the calling thread, when the failure is injected.
  void OnFire(std::function<void()> action) { onFire_ = std::move(action); }
  bool Fired() const {
    std::lock_guard guard(mutex_);
    return fired_;
  }
  std::map<std::string, int> Counts() const {
    std::lock_guard guard(mutex_);
    return counts_;
  }

 private:
  static bool& Counted() {
    thread_local bool counted = true;
    return counted;
  }

  mutable std::mutex mutex_;
  std::optional<FaultTarget> target_;
  std::map<std::string, int> counts_;
  bool fired_ = false;
  std::function<void()> onFire_;
};

// The name of a driver request's operation.
inline std::string RequestKind(std::uint32_t code) {
  static const std::map<std::uint32_t, const char*> names = {
      {IOCTL_GET_BOARD_INFO, "GetBoardInfo"},
      {IOCTL_READ_CAL_WORD, "ReadCalibrationWord"},
      {IOCTL_WRITE_CAL_WORD, "WriteCalibrationWord"},
      {IOCTL_READ_ADC_TABLE, "ReadAdcTable"},
      {IOCTL_WRITE_ADC_TABLE, "WriteAdcTable"},
      {IOCTL_READ_DAC0_TABLE, "ReadDac0Table"},
      {IOCTL_WRITE_DAC0_TABLE, "WriteDac0Table"},
      {IOCTL_READ_DAC1_TABLE, "ReadDac1Table"},
      {IOCTL_WRITE_DAC1_TABLE, "WriteDac1Table"},
      {IOCTL_READ_GAIN_OFFSETS, "ReadGainOffsets"},
      {IOCTL_WRITE_GAIN_OFFSETS, "WriteGainOffsets"},
  };
  const auto name = names.find(code);
  return name == names.end() ? "code " + std::to_string(code) : name->second;
}

class FaultingTransport final : public IDriverTransport {
 public:
  FaultingTransport(IDriverTransport& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

  DeviceHandle Open(const std::string& deviceName) override {
    return plan_.Fail("OpenBoardDevice") ? INVALID_HANDLE_VALUE : inner_.Open(deviceName);
  }
  bool Close(DeviceHandle handle, std::uint32_t& systemError) override {
    // The handle is gone either way; only the report differs.
    const bool closed = inner_.Close(handle, systemError);
    if (!plan_.Fail("CloseBoardDevice")) return closed;
    systemError = 0x1F;
    return false;
  }
  bool DeviceControl(DeviceHandle handle, std::uint32_t code, void* buffer,
                     std::uint32_t length) override {
    return !plan_.Fail(RequestKind(code)) && inner_.DeviceControl(handle, code, buffer, length);
  }

 private:
  IDriverTransport& inner_;
  FaultPlan& plan_;
};

// Every library function fails with kError; a failed QX_GetDoneBuffPtr has
// no buffer for the caller this time.
class FaultingLibrary final : public IAcquisitionLibrary {
 public:
  static constexpr std::int32_t kError = -7;

  FaultingLibrary(IAcquisitionLibrary& inner, FaultPlan& plan) : inner_(inner), plan_(plan) {}

#define KELM_FAULTING_CALL(name, params, args) \
  std::int32_t name params override { return plan_.Fail(#name) ? kError : inner_.name args; }
  KELM_FAULTING_CALL(QX_ReleaseEnvironment, (), ())
  KELM_FAULTING_CALL(QX_LoadEnvironment, (const char* conFile), (conFile))
  KELM_FAULTING_CALL(QX_AllocateDevice, (const char* deviceName, std::int32_t board),
                     (deviceName, board))
  KELM_FAULTING_CALL(QX_SetChannelList, (std::int32_t d, const QX_List* list), (d, list))
  KELM_FAULTING_CALL(QX_SetClockSource, (std::int32_t d, const char* source), (d, source))
  KELM_FAULTING_CALL(QX_SetClockRate, (std::int32_t d, double rate, std::int32_t unit),
                     (d, rate, unit))
  KELM_FAULTING_CALL(QX_SetCjList, (std::int32_t d, const QX_List* list), (d, list))
  KELM_FAULTING_CALL(QX_SetExpPanels, (std::int32_t d, const QX_List* list), (d, list))
  KELM_FAULTING_CALL(QX_SetDataTransferMethod, (std::int32_t d, const char* method), (d, method))
  KELM_FAULTING_CALL(QX_SetInputConfigGlobal, (std::int32_t d, const char* config), (d, config))
  KELM_FAULTING_CALL(QX_SetDataOffsetGlobal, (std::int32_t d, const char* offset), (d, offset))
  KELM_FAULTING_CALL(QX_SetDataOffset, (std::int32_t d, const char* offset), (d, offset))
  KELM_FAULTING_CALL(QX_SetPackedData, (std::int32_t d, std::int32_t packed), (d, packed))
  KELM_FAULTING_CALL(QX_InitDevice, (std::int32_t d), (d))
  KELM_FAULTING_CALL(QX_StartDevice, (std::int32_t d), (d))
  KELM_FAULTING_CALL(QX_SetDaOutput, (std::int32_t d, double code, std::int32_t mode),
                     (d, code, mode))
  KELM_FAULTING_CALL(QX_StopDevice, (std::int32_t d), (d))
  KELM_FAULTING_CALL(QX_ReleaseDevice, (std::int32_t d), (d))
#undef KELM_FAULTING_CALL

  const QX_Buffer* QX_GetDoneBuffPtr(std::int32_t device) override {
    return plan_.Fail("QX_GetDoneBuffPtr") ? nullptr : inner_.QX_GetDoneBuffPtr(device);
  }

 private:
  IAcquisitionLibrary& inner_;
  FaultPlan& plan_;
};

}  // namespace kelm::test
