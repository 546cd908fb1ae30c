/*
 * Emulates a data acquisition library's calls on top of the emulator's boards. Loading an
 * environment lists the expected boards, allocating a device on one gives a handle, and the
 * setters fill settings that take effect only at QX_InitDevice. No thread acquires anything:
 * QX_StartDevice notes the time, and each poll works out from the clock whether the next buffer is
 * due, then computes its samples. Devices and the board list are guarded by mutex_, while the
 * switch that holds polls back has its own lock, so a held poll does not block other calls.
 */
#include "emulator/EmulatedLibrary.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/board/BoardModels.h"
#include "emulator/AnalogModel.h"
#include "emulator/LibraryArguments.h"
#include "emulator/tolvex.h"

namespace kelm::emu {

namespace {
constexpr int kConBoardSections = 256;
constexpr std::size_t kBoardNameBuffer = 256;
constexpr double kMaxClockRate = 100000;
constexpr std::int32_t kDaModeCode = 2;
constexpr std::int32_t kClockUnitHertz = 1;
}  // namespace

// One Device type serves all three; calls that make sense only for the ADC refuse the others with
// QX_ERROR_WRONG_DEVICE.
enum class EmulatedLibrary::Kind { Adc, Dac0, Dac1 };

// What a device is set to; the calls change `pending`, QX_InitDevice makes it
// `active`, so a device may be reconfigured while it still runs.
struct EmulatedLibrary::Device {
  // The defaults hold for whatever the caller never sets before QX_InitDevice.
  struct Settings {
    int channel = 0;
    int gainCode = 1;
    double clockRate = 1000;
    int range = 0;
    InputConfig inputConfig = InputConfig::SingleEnded;
  };
  Kind kind;
  int board;
  int model;
  Settings pending;
  Settings active;
  bool initialised = false;
  bool running = false;
  // Time of the last QX_StartDevice; buffer due times count from here.
  IClock::Duration started{};
  // Buffers handed out since the start, so the next one is number delivered + 1.
  std::uint64_t delivered = 0;
  std::mt19937_64 random;
  // Backs buffer.samples, so it has to live and keep its place as long as the caller may read the
  // buffer.
  std::vector<std::int16_t> samples;
  // Handed to the caller by address. Its contents last until the device's next buffer is taken,
  // and the device itself until it is released or the environment is loaded or released.
  QX_Buffer buffer{};
};

EmulatedLibrary::EmulatedLibrary(Emulator& emulator, IPrivateProfileReader& reader,
                                 IClock& clock)
    : emulator_(emulator), reader_(reader), clock_(clock) {}

// Defined here, where Device is complete: the unique_ptrs that own the devices cannot be destroyed
// where it is only declared.
EmulatedLibrary::~EmulatedLibrary() = default;

// Takes the list as a parameter so that a load can ask about the new boards before they replace
// the old. The lowest numbered board with a fault answers and the rest are not asked; 0 means no
// fault.
std::int32_t EmulatedLibrary::FaultOnBoards(const std::map<int, int>& boards,
                                            const char* function) {
  // The boards are only looked at, and only when a fault may be set at all:
  // a board is opened to stay when a device is allocated on it.
  if (!emulator_.MayHaveLibraryFaults()) return 0;
  for (const auto& [number, model] : boards)
    if (auto error = emulator_.ConsumeLibraryFault(number, function, false)) return *error;
  return 0;
}

// Finds the device, lets an injected fault answer first, then applies the
// call to the device under the lock.
template <typename Change>
std::int32_t EmulatedLibrary::OnDevice(std::int32_t device, const char* function,
                                       Change change) {
  std::lock_guard guard(mutex_);
  auto it = devices_.find(device);
  if (it == devices_.end()) return QX_ERROR_BAD_HANDLE;
  // The fault belongs to a board, which only the handle leads to, so a bad handle is reported
  // first. A fault in turn wins over a wrong device kind or bad argument, which `change` checks.
  if (auto error = emulator_.ConsumeLibraryFault(it->second->board, function)) return *error;
  return change(*it->second);
}

std::int32_t EmulatedLibrary::QX_ReleaseEnvironment() {
  std::lock_guard guard(mutex_);
  // Asked before anything is cleared, so a failed release leaves the environment and its devices
  // usable.
  if (const std::int32_t error = FaultOnBoards(boards_, "QX_ReleaseEnvironment")) return error;
  devices_.clear();
  boards_.clear();
  loaded_ = false;
  return 0;
}

std::int32_t EmulatedLibrary::QX_LoadEnvironment(const char* conFile) {
  if (!conFile || !*conFile) return QX_ERROR_BAD_ARGUMENT;
  const std::optional<ProfileFile> file = reader_.Read(conFile);
  if (!file) return QX_ERROR_CON_FILE;
  std::map<int, int> boards;
  // Sections must follow on without a gap: the first one without a name ends the list. A name with
  // no known model is skipped but keeps its number, so known, unknown, known gives boards 0 and 2.
  for (int n = 0; n < kConBoardSections; ++n) {
    const std::string name =
        file->GetString("Board" + std::to_string(n), "BoardName", "", kBoardNameBuffer);
    if (name.empty()) break;
    if (const int model = ModelFromBoardName(name)) boards[n] = model;
  }
  std::lock_guard guard(mutex_);
  // The new list is still local here, so a fault leaves the previous environment and its devices
  // untouched. Past this point every old handle is dead.
  if (const std::int32_t error = FaultOnBoards(boards, "QX_LoadEnvironment")) return error;
  devices_.clear();
  boards_ = std::move(boards);
  loaded_ = true;
  return 0;
}

std::int32_t EmulatedLibrary::QX_AllocateDevice(const char* deviceName, std::int32_t board) {
  if (!deviceName) return QX_ERROR_BAD_ARGUMENT;
  const std::string_view name(deviceName);
  Kind kind;
  if (name == "ADC0")
    kind = Kind::Adc;
  else if (name == "DAC0")
    kind = Kind::Dac0;
  else if (name == "DAC1")
    kind = Kind::Dac1;
  else
    return QX_ERROR_UNKNOWN_DEVICE;

  std::lock_guard guard(mutex_);
  if (!loaded_) return QX_ERROR_NO_ENVIRONMENT;
  auto listed = boards_.find(board);
  if (listed == boards_.end()) return QX_ERROR_UNKNOWN_BOARD;
  const auto description = emulator_.Description(board);
  // The configuration file says which model is expected, the emulator which is there; a board
  // replaced by another model since the load counts as absent.
  if (!description || description->model != listed->second) return QX_ERROR_NO_HARDWARE;
  if (auto error = emulator_.ConsumeLibraryFault(board, "QX_AllocateDevice")) return *error;
  if (nextHandle_ < 0) return QX_ERROR_OUT_OF_RANGE;  // every handle has been used

  auto device = std::make_unique<Device>();
  device->kind = kind;
  device->board = board;
  device->model = description->model;
  // Every device on a board starts from the same seed, so its noise repeats from one run to the
  // next for the same sequence of buffers.
  device->random.seed(description->seed);
  // Handles only count up, even across environments, so one kept after its release gets
  // QX_ERROR_BAD_HANDLE and not somebody else's device.
  const std::int32_t handle = nextHandle_++;
  devices_[handle] = std::move(device);
  return handle;
}

std::int32_t EmulatedLibrary::QX_SetChannelList(std::int32_t device, const QX_List* list) {
  return OnDevice(device, "QX_SetChannelList", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (!list) return QX_ERROR_BAD_ARGUMENT;
    const auto selection = ChannelListOf(*list);
    if (!selection) return QX_ERROR_BAD_LIST;
    if (!ModelHasGain(d.model, selection->gainCode)) return QX_ERROR_NOT_SUPPORTED;
    // Stored only after every check, so a refused list leaves the earlier channel and gain in
    // place.
    d.pending.channel = selection->channel;
    d.pending.gainCode = selection->gainCode;
    return 0;
  });
}

std::int32_t EmulatedLibrary::QX_SetClockSource(std::int32_t device, const char* source) {
  return OnDevice(device, "QX_SetClockSource", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (!source) return QX_ERROR_BAD_ARGUMENT;
    // Only checked, not stored: buffer timing depends on the clock rate alone.
    return std::string_view(source) == "INTERNAL" ? 0 : QX_ERROR_UNKNOWN_TEXT;
  });
}

std::int32_t EmulatedLibrary::QX_SetClockRate(std::int32_t device, double rate,
                                              std::int32_t unit) {
  return OnDevice(device, "QX_SetClockRate", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (unit != kClockUnitHertz) return QX_ERROR_BAD_ARGUMENT;
    // NaN would pass both comparisons, hence the isfinite. Zero must not get through because
    // TakeBuffer divides by the rate.
    if (!std::isfinite(rate) || rate <= 0 || rate > kMaxClockRate) return QX_ERROR_OUT_OF_RANGE;
    d.pending.clockRate = rate;
    return 0;
  });
}

std::int32_t EmulatedLibrary::QX_SetCjList(std::int32_t device, const QX_List* list) {
  return OnDevice(device, "QX_SetCjList", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (!list) return QX_ERROR_BAD_ARGUMENT;
    return IsColdJunctionList(*list) ? 0 : QX_ERROR_BAD_LIST;
  });
}

std::int32_t EmulatedLibrary::QX_SetExpPanels(std::int32_t device, const QX_List* list) {
  return OnDevice(device, "QX_SetExpPanels", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (!list) return QX_ERROR_BAD_ARGUMENT;
    return IsPanelList(*list) ? 0 : QX_ERROR_BAD_LIST;
  });
}

std::int32_t EmulatedLibrary::QX_SetDataTransferMethod(std::int32_t device, const char* method) {
  return OnDevice(device, "QX_SetDataTransferMethod", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (!method) return QX_ERROR_BAD_ARGUMENT;
    return std::string_view(method) == "dma" ? 0 : QX_ERROR_UNKNOWN_TEXT;
  });
}

std::int32_t EmulatedLibrary::QX_SetInputConfigGlobal(std::int32_t device, const char* config) {
  return OnDevice(device, "QX_SetInputConfigGlobal", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (!config) return QX_ERROR_BAD_ARGUMENT;
    const auto input = InputConfigOf(config);
    if (!input) return QX_ERROR_UNKNOWN_TEXT;
    // The 7300 has single-ended inputs only.
    if (d.model == 7300 && *input != InputConfig::SingleEnded) return QX_ERROR_NOT_SUPPORTED;
    d.pending.inputConfig = *input;
    return 0;
  });
}

// Open to the DACs too, whose range decides which codes QX_SetDaOutput accepts.
std::int32_t EmulatedLibrary::QX_SetDataOffsetGlobal(std::int32_t device, const char* offset) {
  return OnDevice(device, "QX_SetDataOffsetGlobal", [&](Device& d) -> std::int32_t {
    if (!offset) return QX_ERROR_BAD_ARGUMENT;
    const auto range = DataOffsetOf(offset);
    if (!range) return QX_ERROR_UNKNOWN_TEXT;
    d.pending.range = *range;
    return 0;
  });
}

// A device has a single range, so this and QX_SetDataOffsetGlobal set the same field and the last
// call before QX_InitDevice wins.
std::int32_t EmulatedLibrary::QX_SetDataOffset(std::int32_t device, const char* offset) {
  return OnDevice(device, "QX_SetDataOffset", [&](Device& d) -> std::int32_t {
    if (!offset) return QX_ERROR_BAD_ARGUMENT;
    const auto range = DataOffsetOf(offset);
    if (!range) return QX_ERROR_UNKNOWN_TEXT;
    d.pending.range = *range;
    return 0;
  });
}

std::int32_t EmulatedLibrary::QX_SetPackedData(std::int32_t device, std::int32_t packed) {
  return OnDevice(device, "QX_SetPackedData", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (packed == 1) return QX_ERROR_NOT_SUPPORTED;
    return packed == 0 ? 0 : QX_ERROR_BAD_ARGUMENT;
  });
}

std::int32_t EmulatedLibrary::QX_InitDevice(std::int32_t device) {
  return OnDevice(device, "QX_InitDevice", [&](Device& d) -> std::int32_t {
    d.active = d.pending;
    d.initialised = true;
    // Due times are worked out from the active rate and the start time, so a run cannot carry over
    // into new settings; the caller has to start again.
    d.running = false;
    return 0;
  });
}

std::int32_t EmulatedLibrary::QX_StartDevice(std::int32_t device) {
  return OnDevice(device, "QX_StartDevice", [&](Device& d) -> std::int32_t {
    if (d.kind != Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    if (!d.initialised) return QX_ERROR_NOT_INITIALISED;
    // Starting a running device begins a new run: the first buffer is again a full period away.
    d.running = true;
    d.started = clock_.Now();
    d.delivered = 0;
    return 0;
  });
}

void EmulatedLibrary::HoldBlocks(bool hold) {
  {
    std::lock_guard guard(holdMutex_);
    hold_ = hold;
  }
  // Both held polls and WaitUntilHeld sleep on this condition, so all are woken and each checks
  // its own predicate.
  holdChanged_.notify_all();
}

// True as soon as one poll is held, false when the limit passes first. The limit is real time, not
// that of clock_.
bool EmulatedLibrary::WaitUntilHeld(std::chrono::seconds limit) {
  std::unique_lock guard(holdMutex_);
  return holdChanged_.wait_for(guard, limit, [&] { return heldCalls_ > 0; });
}

const QX_Buffer* EmulatedLibrary::QX_GetDoneBuffPtr(std::int32_t device) {
  {
    // Comes before mutex_ is taken, so other threads can still stop or release devices while a
    // poll is held.
    std::unique_lock guard(holdMutex_);
    if (hold_) {
      ++heldCalls_;
      holdChanged_.notify_all();
      holdChanged_.wait(guard, [&] { return !hold_; });
      --heldCalls_;
    }
  }
  // Stays at the full wait when TakeBuffer returns null without a due time, as for a stopped
  // device or a board that never delivers.
  IClock::Duration wait = kPollWait;
  // TakeBuffer may turn this on for a board that returns at once, but does not turn it off.
  bool atOnce = returnsAtOnce_;
  if (const QX_Buffer* buffer = TakeBuffer(device, wait, atOnce)) return buffer;
  if (atOnce) return nullptr;
  // Wait for the buffer a little here, so a caller polling in a loop does
  // not spin; then look once more.
  clock_.SleepFor(std::min(wait, kPollWait));
  wait = kPollWait;
  // No lock was held during the sleep, so the device is looked up afresh; it may have been stopped
  // or released meanwhile.
  return TakeBuffer(device, wait, atOnce);
}

const QX_Buffer* EmulatedLibrary::TakeBuffer(std::int32_t device, IClock::Duration& wait,
                                             bool& atOnce) {
  std::lock_guard guard(mutex_);
  auto it = devices_.find(device);
  if (it == devices_.end() || !it->second->running) return nullptr;
  Device& d = *it->second;
  // One read of the whole record, checked, per poll.
  const auto record = emulator_.Snapshot(d.board);
  if (!record) return nullptr;
  const BoardDescription board = FromStored(record->description);
  atOnce = atOnce || board.returnsAtOnce;
  if (record->neverDeliver) return nullptr;

  // In nanoseconds as doubles: no scale or rate can overflow them, and a
  // block too far off is never due.
  const double period = 1e9 * kBufferSamples / d.active.clockRate * board.timeScale;
  // Counted from the start, not from the last delivery, so late polls lose nothing. At 1000 Hz and
  // a time scale of 1, buffers fall due at 1 s, 2 s and 3 s; a caller first polling at 3.5 s gets
  // three in a row, then waits for 4 s.
  const double due = double(d.started.count()) + period * double(d.delivered + 1);
  const double now = double(clock_.Now().count());
  if (now < due) {
    // The minimum is taken before the cast, since a far-off due time might not fit the integer.
    wait = IClock::Duration(static_cast<IClock::Duration::rep>(
        std::min(due - now, double(kPollWait.count()))));
    return nullptr;
  }

  // Only channel 0 is wired to the bench; the other inputs read 0 V.
  const double volts = d.active.channel == 0 ? SourceVoltsOf(*record) : 0.0;
  // Taken from the same snapshot as the description; a changed RAM word shows from the next buffer
  // on.
  CalibrationWords ram;
  std::copy(std::begin(record->ram), std::end(record->ram), ram.begin());
  const AdcModel model(board, d.active.range, d.active.gainCode, ram);
  std::normal_distribution<double> noise(0.0, 1.0);
  d.samples.resize(kBufferSamples);
  // Without noise no random number is drawn, so the generator does not advance.
  for (std::int16_t& sample : d.samples)
    sample = model.Sample(volts, board.adcNoiseCodes > 0 ? board.adcNoiseCodes * noise(d.random) : 0.0);

  d.buffer = QX_Buffer{};
  d.buffer.samples = d.samples.data();
  // All 1000 samples are computed either way; a short count such as 250 only tells the caller to
  // expect fewer.
  d.buffer.sampleCount = record->shortBufferCount > 0 ? record->shortBufferCount : kBufferSamples;
  d.buffer.status = record->shortBufferStatus;
  ++d.delivered;
  return &d.buffer;
}

std::int32_t EmulatedLibrary::QX_SetDaOutput(std::int32_t device, double code, std::int32_t mode) {
  return OnDevice(device, "QX_SetDaOutput", [&](Device& d) -> std::int32_t {
    if (d.kind == Kind::Adc) return QX_ERROR_WRONG_DEVICE;
    // Being initialised is enough, since QX_StartDevice refuses a DAC.
    if (!d.initialised) return QX_ERROR_NOT_INITIALISED;
    if (mode != kDaModeCode) return QX_ERROR_BAD_ARGUMENT;
    // Checked while still a double, because casting a value that does not fit the integer is
    // undefined.
    if (!IsDacCode(d.active.range, code)) return QX_ERROR_OUT_OF_RANGE;
    const int dac = d.kind == Kind::Dac0 ? 0 : 1;
    if (!emulator_.DriveDac(d.board, dac, d.active.range, static_cast<std::int32_t>(code)))
      return QX_ERROR_NO_HARDWARE;
    // Success is 1 here, unlike the 0 of the setters.
    return 1;
  });
}

std::int32_t EmulatedLibrary::QX_StopDevice(std::int32_t device) {
  return OnDevice(device, "QX_StopDevice", [&](Device& d) -> std::int32_t {
    // The active settings stay, so QX_StartDevice may follow without another QX_InitDevice.
    d.running = false;
    return 0;
  });
}

std::int32_t EmulatedLibrary::QX_ReleaseDevice(std::int32_t device) {
  std::lock_guard guard(mutex_);
  auto it = devices_.find(device);
  if (it == devices_.end()) return QX_ERROR_BAD_HANDLE;
  // A fault leaves the device allocated and its handle valid, so the release can be tried again.
  if (auto error = emulator_.ConsumeLibraryFault(it->second->board, "QX_ReleaseDevice"))
    return *error;
  devices_.erase(it);
  return 0;
}

}  // namespace kelm::emu
