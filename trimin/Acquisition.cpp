#include "trimin/Acquisition.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "common/board/PanelNames.h"

namespace kelm {
namespace {

QX_List NumericList(std::initializer_list<std::int32_t> entries) {
  QX_List list{};
  list.kind = QX_LIST_NUMERIC;
  list.count = static_cast<std::int32_t>(entries.size());
  std::copy(entries.begin(), entries.end(), list.entries);
  return list;
}

QX_List TextList(const std::string& text, std::int32_t count) {
  QX_List list{};
  list.kind = QX_LIST_TEXT;
  std::snprintf(list.text, sizeof list.text, "%s", text.c_str());
  list.count = count;
  return list;
}

// The library's names of the input configurations 1..3; "" lets the library
// refuse any other value with its own error.
const char* InputConfigName(std::int32_t inputConfig) {
  switch (inputConfig) {
    case 1: return "SINGLE_ENDED";
    case 2: return "DIFFERENTIAL";
    case 3: return "PSEUDO_DIFFERENTIAL";
    default: return "";
  }
}

}  // namespace

float VoltsPerBit(const AcquisitionSetup& setup) {
  const bool unipolar = setup.unipolar != 0;
  if (setup.boardModel == 7300) return unipolar ? 0.0025f : 0.005f;
  if (IsTwelveBitModel(setup.boardModel)) return (unipolar ? 0.0025f : 0.005f) / setup.gain;
  if (IsSixteenBitModel(setup.boardModel)) {
    return (unipolar ? 0.00015507723f : 0.00031015446f) / setup.gain;
  }
  return 0.0f;
}

std::int32_t AverageBlock(std::span<std::int16_t, kBlockSamples> block, std::int32_t unipolar,
                          std::int32_t boardModel) {
  const bool twelveBitUnipolar = unipolar != 0 && IsTwelveBitModel(boardModel);
  const bool sixteenBitUnipolar = unipolar != 0 && IsSixteenBitModel(boardModel);
  std::int32_t sum = 0;
  for (std::int16_t& sample : block) {
    if (twelveBitUnipolar) sample = static_cast<std::int16_t>(sample & 0x0FFF);
    // Unipolar 16-bit codes are unsigned: summed as signed, a block around
    // mid-scale (codes on both sides of 0x8000) would average to nonsense.
    sum += sixteenBitUnipolar ? static_cast<std::uint16_t>(sample) : sample;
  }
  // Back to the signed form the callers take the mean in, so a block whose
  // codes lie all on one side of 0x8000 rounds exactly as a signed sum.
  if (sixteenBitUnipolar && sum >= 0x8000 * static_cast<std::int32_t>(kBlockSamples)) {
    sum -= 0x10000 * static_cast<std::int32_t>(kBlockSamples);
  }
  const float mean = static_cast<float>(sum) * 0.001f;
  const auto rounded = static_cast<std::int32_t>(sum >= 0 ? mean + 0.5f : mean - 0.5f);
  // Only a unipolar mean just below 0x8000 can round up out of the signed form.
  return static_cast<std::int16_t>(rounded);
}

double BlockStandardDeviation(std::span<const std::int16_t, kBlockSamples> block, std::int32_t unipolar,
                              std::int32_t boardModel) {
  const bool unsignedCodes = unipolar != 0 && IsSixteenBitModel(boardModel);
  const auto code = [&](std::int16_t sample) {
    return unsignedCodes ? static_cast<double>(static_cast<std::uint16_t>(sample)) : static_cast<double>(sample);
  };
  // Two passes: a block of 1000 codes near full scale would lose its spread
  // to rounding in a sum of squares.
  double mean = 0.0;
  for (const std::int16_t sample : block) mean += code(sample);
  mean /= static_cast<double>(block.size());
  double squares = 0.0;
  for (const std::int16_t sample : block) squares += (code(sample) - mean) * (code(sample) - mean);
  return std::sqrt(squares / static_cast<double>(block.size() - 1));
}

void ShowLibraryError(IToolkit& toolkit, WindowId owner, std::int32_t number,
                      const std::string& name) {
  toolkit.MessageBox(owner, "VEMKO Error " + std::to_string(number) + " from " + name,
                     BoxButtons::Ok, BoxIcon::None);
}

AcquisitionDevice::AcquisitionDevice(IAcquisitionLibrary& library, IToolkit& toolkit,
                                     IClock& clock)
    : library_(library), toolkit_(toolkit), clock_(clock) {}

AcquisitionDevice::~AcquisitionDevice() { StopAndReleaseDevice(); }

int AcquisitionDevice::LoadEnvironment(const std::string& conFile, WindowId owner) {
  std::int32_t result;
  {
    WaitCursor cursor(toolkit_);
    library_.QX_ReleaseEnvironment();
    handle_ = -1;
    result = library_.QX_LoadEnvironment(conFile.c_str());
  }
  return Failed(result, "QX_LoadEnvironment", owner) ? 0 : 1;
}

int AcquisitionDevice::ReleaseEnvironment() {
  library_.QX_ReleaseEnvironment();
  // The device went with the environment; its handle must not be used again.
  handle_ = -1;
  return 1;
}

int AcquisitionDevice::AllocateDevice(std::int32_t boardIndex, WindowId owner) {
  if (const std::int32_t old = handle_.exchange(-1); old >= 0) library_.QX_ReleaseDevice(old);
  const std::int32_t handle = library_.QX_AllocateDevice("ADC0", boardIndex);
  if (Failed(handle, "QX_AllocateDevice", owner)) return 0;
  handle_ = handle;
  return 1;
}

int AcquisitionDevice::StopAndReleaseDevice() {
  // Forgotten at once, so a later release or block never reaches a handle
  // the library may have handed out again.
  if (const std::int32_t handle = handle_.exchange(-1); handle >= 0) {
    library_.QX_StopDevice(handle);
    library_.QX_ReleaseDevice(handle);
  }
  return 1;
}

int AcquisitionDevice::ConfigureAcquisition(const AcquisitionSetup& setup, WindowId owner) {
  const std::int32_t h = handle_;
  if (h < 0) return -1;
  const bool model7300 = setup.boardModel == 7300;
  const std::int32_t channel = setup.channels[static_cast<std::size_t>(setup.channelIndex)];

  const QX_List channels =
      model7300 ? NumericList({channel}) : NumericList({channel, setup.gain});
  if (Failed(library_.QX_SetChannelList(h, &channels), "QX_SetChannelList", owner)) return -1;
  if (Failed(library_.QX_SetClockSource(h, "INTERNAL"), "QX_SetClockSource", owner)) return -1;
  if (Failed(library_.QX_SetClockRate(h, setup.clockRate, 1), "QX_SetClockRate", owner)) {
    return -1;
  }
  if (setup.cjLetter != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%d(%cNBS)", channel, setup.cjLetter);
    const QX_List cjList = TextList(text, 1);
    if (Failed(library_.QX_SetCjList(h, &cjList), "QX_SetCjList", owner)) return -1;
  }
  // Model 7300 is told of the first panel only, the others of both.
  std::string panelNames = TerminalBoardName(setup.panel1);
  if (!model7300) panelNames += "," + TerminalBoardName(setup.panel2);
  const QX_List panels = TextList(panelNames, model7300 ? 1 : 2);
  if (Failed(library_.QX_SetExpPanels(h, &panels), "QX_SetExpPanels", owner)) return -1;
  if (Failed(library_.QX_SetDataTransferMethod(h, "dma"), "QX_SetDataTransferMode", owner)) {
    return -1;
  }
  if (Failed(library_.QX_SetInputConfigGlobal(h, InputConfigName(setup.inputConfig)),
             "QX_SetInputConfigGlobal", owner)) {
    return -1;
  }
  if (Failed(library_.QX_SetDataOffsetGlobal(h, setup.unipolar != 0 ? "UNIPOLAR" : "BIPOLAR"),
             "QX_SetDataOffsetGlobal", owner)) {
    return -1;
  }
  if (Failed(library_.QX_SetPackedData(h, 0), "QX_SetPackedData", owner)) return -1;
  return 0;
}

int AcquisitionDevice::AcquireBlock(AcquisitionSetup& setup, WindowId owner) {
  setup.voltsPerBit = VoltsPerBit(setup);
  const std::int32_t h = handle_;
  if (h < 0) return -1;
  if (ConfigureAcquisition(setup, owner) != 0) return -1;

  const auto stopAndShow = [&](std::int32_t number, const char* name) {
    library_.QX_StopDevice(h);
    ShowLibraryError(toolkit_, owner, number, name);
    return -1;
  };
  if (const std::int32_t result = library_.QX_InitDevice(h); result < 0) {
    return stopAndShow(result, "QX_InitDevice");
  }
  if (const std::int32_t result = library_.QX_StartDevice(h); result < 0) {
    return stopAndShow(result, "QX_StartDevice");
  }
  const QX_Buffer* buffer = WaitForBuffer(h, setup);
  if (buffer == nullptr) {
    return stopAndShow(-1, "A Backgound data buffer 10 second timeout occured");
  }
  if (buffer->sampleCount < setup.sampleCount) {
    return stopAndShow(buffer->status, "the current Buffer");
  }
  std::copy_n(buffer->samples, setup.sampleCount, setup.samples);
  return 0;
}

bool AcquisitionDevice::Failed(std::int32_t result, const char* name, WindowId owner) {
  if (result >= 0) return false;
  ShowLibraryError(toolkit_, owner, result, name);
  return true;
}

// The program's own wait, whatever the library does inside
// QX_GetDoneBuffPtr (a library may return at once): no block can be complete
// before its samples have been converted, so after one look (a library may
// hold a finished block already) it sleeps until then, and after that asks
// again at growing but bounded intervals, never in a tight loop.
const QX_Buffer* AcquisitionDevice::WaitForBuffer(std::int32_t handle,
                                                  const AcquisitionSetup& setup) {
  const IClock::Duration start = clock_.Now();
  const IClock::Duration timeout = start + kBufferTimeout;
  if (const QX_Buffer* buffer = library_.QX_GetDoneBuffPtr(handle)) return buffer;
  const IClock::Duration complete = start + BlockTime(setup);
  if (const IClock::Duration now = clock_.Now(); now < complete) clock_.SleepFor(complete - now);
  for (IClock::Duration interval = kFirstPoll;; interval = std::min(2 * interval, kLongestPoll)) {
    if (const QX_Buffer* buffer = library_.QX_GetDoneBuffPtr(handle)) return buffer;
    const IClock::Duration now = clock_.Now();
    if (now >= timeout) return nullptr;
    clock_.SleepFor(std::min(interval, timeout - now));
  }
}

IClock::Duration AcquisitionDevice::BlockTime(const AcquisitionSetup& setup) {
  // A rate the library would have refused gives no time to sleep through.
  // Never longer than the time-out, which ends the wait anyway.
  if (!(setup.clockRate > 0) || !std::isfinite(setup.clockRate)) return {};
  const std::chrono::duration<double> seconds(setup.sampleCount / setup.clockRate);
  return seconds >= kBufferTimeout ? kBufferTimeout
                                   : std::chrono::duration_cast<IClock::Duration>(seconds);
}

}  // namespace kelm
