#include "emulator/Emulator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "common/device/BoardInfo.h"
#include "common/device/DriverRequests.h"

namespace kelm::emu {
namespace {

constexpr std::uint32_t kUnprogrammed = 0xFFFFFFFFu;
constexpr std::uint32_t kLowHalf = 0x0000FFFFu;
constexpr std::uint32_t kHighHalf = 0xFFFF0000u;
constexpr std::size_t kDacBlockWords = 256;
constexpr std::size_t kGainOffsetWord = 768;
constexpr std::size_t kGainOffsetWords = 8;

CalibrationWords Unprogrammed() {
  CalibrationWords words;
  words.fill(kUnprogrammed);
  return words;
}

std::optional<std::size_t> WordIndex(std::uint32_t address) {
  if (address < kCalibrationBase || address % 4 != 0) return std::nullopt;
  const std::size_t index = (address - kCalibrationBase) / 4;
  if (index >= kCalibrationWordCount) return std::nullopt;
  return index;
}

std::atomic_ref<std::uint32_t> RamWord(BoardShared& shared, std::size_t index) {
  return std::atomic_ref<std::uint32_t>(shared.ram[index]);
}

// A block travels as `length` bytes of 32-bit words; the caller's buffer need
// not be aligned.
std::vector<std::uint32_t> TakeBlock(const void* buffer, std::uint32_t length) {
  std::vector<std::uint32_t> words(length / 4);
  std::memcpy(words.data(), buffer, length);
  return words;
}

void GiveBlock(void* buffer, const std::vector<std::uint32_t>& words) {
  std::memcpy(buffer, words.data(), words.size() * 4);
}

// Which part of the calibration area a block request moves, and which bits
// of each word. The ADC and DAC blocks share words: each half belongs to one
// program, and a block writes only its own half so that a block carrying a
// stale other half cannot undo the other program's work. An ADC block reads
// the whole words; a DAC block read fills in the high halves and leaves the
// low halves of the caller's buffer as they were sent, so a buffer whose
// ADC halves are in working form (or came from a backup file) keeps them.
struct BlockRegion {
  std::size_t first;
  std::uint32_t writeMask;
  std::uint32_t readMask;
};

std::optional<BlockRegion> RegionOf(std::uint32_t code, std::uint32_t length) {
  switch (code) {
    case IOCTL_READ_ADC_TABLE:
    case IOCTL_WRITE_ADC_TABLE:
      if (length != 1024 && length != 3072) return std::nullopt;
      return BlockRegion{0, kLowHalf, 0xFFFFFFFFu};
    case IOCTL_READ_DAC0_TABLE:
    case IOCTL_WRITE_DAC0_TABLE:
      if (length != kDacBlockWords * 4) return std::nullopt;
      return BlockRegion{0, kHighHalf, kHighHalf};
    case IOCTL_READ_DAC1_TABLE:
    case IOCTL_WRITE_DAC1_TABLE:
      if (length != kDacBlockWords * 4) return std::nullopt;
      return BlockRegion{kDacBlockWords, kHighHalf, kHighHalf};
    case IOCTL_READ_GAIN_OFFSETS:
    case IOCTL_WRITE_GAIN_OFFSETS:
      if (length != kGainOffsetWords * 4) return std::nullopt;
      return BlockRegion{kGainOffsetWord, 0xFFFFFFFFu, 0xFFFFFFFFu};
    default:
      return std::nullopt;
  }
}

bool IsBlockWrite(std::uint32_t code) {
  return code == IOCTL_WRITE_ADC_TABLE || code == IOCTL_WRITE_DAC0_TABLE ||
         code == IOCTL_WRITE_DAC1_TABLE || code == IOCTL_WRITE_GAIN_OFFSETS;
}

std::uint32_t Merge(std::uint32_t kept, std::uint32_t given, std::uint32_t mask) {
  return (kept & ~mask) | (given & mask);
}

}  // namespace

std::unique_ptr<Emulator> Emulator::InMemory() {
  return std::unique_ptr<Emulator>(new Emulator(MakeMemoryBoardStore()));
}

std::unique_ptr<Emulator> Emulator::InFolder(std::string directory) {
  return std::unique_ptr<Emulator>(new Emulator(MakeFolderBoardStore(std::move(directory))));
}

bool Emulator::CreateBoard(int number, const BoardDescription& description) {
  if (number < 0 || number > kMaxBoard || !description.Problem().empty()) return false;
  BoardShared shared{};
  shared.magic = kBoardMagic;
  shared.version = kBoardVersion;
  shared.description = description;
  std::fill(std::begin(shared.ram), std::end(shared.ram), kUnprogrammed);
  shared.sourceVoltsBits = std::bit_cast<std::uint64_t>(0.0);
  return store_->Create(number, shared, Unprogrammed());
}

bool Emulator::RemoveBoard(int number) { return store_->Remove(number); }

std::vector<int> Emulator::Boards() { return store_->List(); }

bool Emulator::HasBoard(int number) { return store_->Open(number) != nullptr; }

std::optional<BoardDescription> Emulator::Description(int number) {
  auto slot = store_->Open(number);
  if (!slot) return std::nullopt;
  return slot->Shared().description;
}

CalibrationWords Emulator::Eeprom(int number) {
  CalibrationWords words = Unprogrammed();
  if (auto slot = store_->Open(number)) {
    std::lock_guard guard(*slot);
    if (!slot->ReadEeprom(words)) words = Unprogrammed();
  }
  return words;
}

CalibrationWords Emulator::Ram(int number) {
  CalibrationWords words = Unprogrammed();
  if (auto slot = store_->Open(number))
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = RamWord(slot->Shared(), i).load();
  return words;
}

bool Emulator::SetEeprom(int number, const CalibrationWords& words) {
  auto slot = store_->Open(number);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  return slot->WriteEeprom(words);
}

bool Emulator::SetRam(int number, const CalibrationWords& words) {
  auto slot = store_->Open(number);
  if (!slot) return false;
  for (std::size_t i = 0; i < words.size(); ++i) RamWord(slot->Shared(), i).store(words[i]);
  return true;
}

bool Emulator::SetEepromWord(int number, std::size_t index, std::uint32_t value) {
  auto slot = store_->Open(number);
  if (!slot || index >= kCalibrationWordCount) return false;
  std::lock_guard guard(*slot);
  CalibrationWords words{};
  if (!slot->ReadEeprom(words)) return false;
  words[index] = value;
  return slot->WriteEeprom(words);
}

bool Emulator::SetRamWord(int number, std::size_t index, std::uint32_t value) {
  auto slot = store_->Open(number);
  if (!slot || index >= kCalibrationWordCount) return false;
  RamWord(slot->Shared(), index).store(value);
  return true;
}

bool Emulator::SetSourceVolts(int number, double volts) {
  auto slot = store_->Open(number);
  if (!slot) return false;
  std::atomic_ref<std::uint64_t>(slot->Shared().sourceVoltsBits)
      .store(std::bit_cast<std::uint64_t>(volts));
  return true;
}

double Emulator::SourceVolts(int number) {
  auto slot = store_->Open(number);
  if (!slot) return 0;
  return std::bit_cast<double>(
      std::atomic_ref<std::uint64_t>(slot->Shared().sourceVoltsBits).load());
}

bool Emulator::FailRequest(int number, std::uint32_t code, FaultMode mode) {
  auto slot = store_->Open(number);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  RequestFault* free = nullptr;
  for (RequestFault& fault : slot->Shared().requestFaults) {
    if (fault.mode != FaultMode::None && fault.code == code) {
      fault.mode = mode;
      return true;
    }
    if (fault.mode == FaultMode::None && !free) free = &fault;
  }
  if (!free) return false;
  *free = RequestFault{code, mode};
  return true;
}

bool Emulator::ClearFaults(int number) {
  auto slot = store_->Open(number);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  BoardShared& shared = slot->Shared();
  std::fill(std::begin(shared.requestFaults), std::end(shared.requestFaults), RequestFault{});
  std::fill(std::begin(shared.libraryFaults), std::end(shared.libraryFaults), LibraryFault{});
  shared.neverDeliver = 0;
  shared.shortBufferCount = 0;
  shared.shortBufferStatus = 0;
  return true;
}

bool Emulator::FailLibraryCall(int number, const std::string& function, std::int32_t error,
                               FaultMode mode) {
  auto slot = store_->Open(number);
  LibraryFault fault{};
  if (!slot || function.empty() || function.size() >= sizeof fault.function) return false;
  function.copy(fault.function, sizeof fault.function - 1);
  fault.error = error;
  fault.mode = mode;
  std::lock_guard guard(*slot);
  LibraryFault* free = nullptr;
  for (LibraryFault& existing : slot->Shared().libraryFaults) {
    if (existing.mode != FaultMode::None && function == FaultFunction(existing)) {
      existing = fault;
      return true;
    }
    if (existing.mode == FaultMode::None && !free) free = &existing;
  }
  if (!free) return false;
  *free = fault;
  return true;
}

std::optional<std::int32_t> Emulator::ConsumeLibraryFault(int number,
                                                          const std::string& function) {
  auto slot = store_->Open(number);
  if (!slot) return std::nullopt;
  std::lock_guard guard(*slot);
  for (LibraryFault& fault : slot->Shared().libraryFaults) {
    if (fault.mode == FaultMode::None || function != FaultFunction(fault)) continue;
    const std::int32_t error = fault.error;
    if (fault.mode == FaultMode::Once) fault = LibraryFault{};
    return error;
  }
  return std::nullopt;
}

bool Emulator::SetNeverDeliver(int number, bool never) {
  auto slot = store_->Open(number);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  slot->Shared().neverDeliver = never ? 1 : 0;
  return true;
}

bool Emulator::SetShortBuffer(int number, std::uint32_t count, std::int32_t status) {
  auto slot = store_->Open(number);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  slot->Shared().shortBufferCount = count;
  slot->Shared().shortBufferStatus = count > 0 ? status : 0;
  return true;
}

Emulator::BufferFaults Emulator::BufferFaultsOf(int number) {
  auto slot = store_->Open(number);
  if (!slot) return {};
  std::lock_guard guard(*slot);
  const BoardShared& shared = slot->Shared();
  return {shared.neverDeliver != 0, shared.shortBufferCount, shared.shortBufferStatus};
}

bool Emulator::DriveDac(int number, int dac, int range, std::int32_t code) {
  auto slot = store_->Open(number);
  if (!slot || dac < 0 || dac >= kDacs || !IsDacCode(range, code)) return false;
  const BoardDescription description = slot->Shared().description;
  const std::int32_t registerCode = DacModel(description, dac, range).RegisterCode(Ram(number), code);
  std::lock_guard guard(*slot);
  slot->Shared().dac[dac] = DacOutput{registerCode, range, 1, 0};
  return true;
}

std::optional<double> Emulator::MeterVolts(int number, int dac) {
  auto slot = store_->Open(number);
  if (!slot || dac < 0 || dac >= kDacs) return std::nullopt;
  const BoardDescription description = slot->Shared().description;
  DacOutput output;
  {
    std::lock_guard guard(*slot);
    output = slot->Shared().dac[dac];
  }
  const bool driven = output.driven && (output.range == 0 || output.range == 1);
  const double volts =
      driven ? DacModel(description, dac, output.range).OutputVolts(output.registerCode) : 0.0;
  std::lock_guard guard(meterMutex_);
  auto meter = meters_.try_emplace({number, dac}, description, static_cast<std::uint64_t>(dac + 1));
  return meter.first->second.Read(volts);
}

std::vector<LoggedRequest> Emulator::Log() {
  std::lock_guard guard(logMutex_);
  return log_;
}

void Emulator::ClearLog() {
  std::lock_guard guard(logMutex_);
  log_.clear();
}

void Emulator::Record(const LoggedRequest& request) {
  std::lock_guard guard(logMutex_);
  log_.push_back(request);
}

bool Emulator::DeviceControl(int number, std::uint32_t code, void* buffer,
                             std::uint32_t length) {
  auto slot = store_->Open(number);
  if (!slot || buffer == nullptr) return false;
  LoggedRequest entry{number, code, length, 0, 0};
  bool done = false;
  {
    std::lock_guard guard(*slot);
    done = !ConsumeRequestFault(*slot, code) && Answer(*slot, code, buffer, length);
  }
  if ((code == IOCTL_READ_CAL_WORD || code == IOCTL_WRITE_CAL_WORD) &&
      length == sizeof(WordRequest)) {
    WordRequest request;
    std::memcpy(&request, buffer, sizeof request);
    entry.address = request.address;
    entry.value = request.value;
  }
  Record(entry);
  return done;
}

bool Emulator::ConsumeRequestFault(BoardSlot& slot, std::uint32_t code) {
  for (RequestFault& fault : slot.Shared().requestFaults) {
    if (fault.mode == FaultMode::None || fault.code != code) continue;
    if (fault.mode == FaultMode::Once) fault = RequestFault{};
    return true;
  }
  return false;
}

bool Emulator::Answer(BoardSlot& slot, std::uint32_t code, void* buffer, std::uint32_t length) {
  BoardShared& shared = slot.Shared();
  if (code == IOCTL_GET_BOARD_INFO) {
    if (length != sizeof(BoardInfo)) return false;
    BoardInfo info;
    std::memcpy(&info, buffer, sizeof info);
    info.modelNumber = static_cast<std::uint16_t>(shared.description.model);
    info.boardLevel = shared.description.boardLevel;
    info.optionFlags = shared.description.OptionFlags();
    std::memcpy(buffer, &info, sizeof info);
    return true;
  }
  if (code == IOCTL_READ_CAL_WORD || code == IOCTL_WRITE_CAL_WORD) {
    if (length != sizeof(WordRequest)) return false;
    WordRequest request;
    std::memcpy(&request, buffer, sizeof request);
    const auto index = WordIndex(request.address);
    if (!index) return false;
    if (code == IOCTL_READ_CAL_WORD)
      request.value = RamWord(shared, *index).load();
    else
      RamWord(shared, *index).store(request.value);
    std::memcpy(buffer, &request, sizeof request);
    return true;
  }

  const auto region = RegionOf(code, length);
  if (!region) return false;
  CalibrationWords eeprom;
  if (!slot.ReadEeprom(eeprom)) return false;
  std::vector<std::uint32_t> block = TakeBlock(buffer, length);
  if (IsBlockWrite(code)) {
    for (std::size_t i = 0; i < block.size(); ++i)
      eeprom[region->first + i] = Merge(eeprom[region->first + i], block[i], region->writeMask);
    return slot.WriteEeprom(eeprom);
  }
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = Merge(block[i], eeprom[region->first + i], region->readMask);
  GiveBlock(buffer, block);
  return true;
}

}  // namespace kelm::emu
