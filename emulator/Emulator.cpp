/*
 * Answers driver requests and bench calls for boards whose state lives in a store. Most operations
 * begin with Use, which opens the board's slot, reads the leading part of its record into a local
 * copy and checks it; they decide from that copy and write back by field offset. Changes that
 * depend on what is stored, such as the fault tables and the EEPROM, take the slot's lock and read
 * again under it. A driver request runs through PartFor, Use, TakeRequestFault and Answer, and is
 * then logged if recording is on. The log and the meters belong to this object, not to the board,
 * and have their own mutexes.
 */
#include "emulator/Emulator.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "common/device/BoardInfo.h"
#include "common/device/DriverRequests.h"

namespace kelm::emu {
namespace {

constexpr std::uint32_t kUnprogrammed = 0xFFFFFFFFu;
constexpr std::uint32_t kLowHalf = 0x0000FFFFu;
constexpr std::uint32_t kHighHalf = 0xFFFF0000u;
// Counted in words: the DAC0 block covers words 0 to 255 of the area and the DAC1 block words 256
// to 511.
constexpr std::size_t kDacBlockWords = 256;
constexpr std::size_t kGainOffsetWord = 768;
constexpr std::size_t kGainOffsetWords = 8;

CalibrationWords Unprogrammed() {
  CalibrationWords words;
  words.fill(kUnprogrammed);
  return words;
}

// Turns a byte address into a word index, or nothing when it is unaligned or outside the area. The
// lower bound is tested before the subtraction, which is unsigned and would wrap for an address
// below the base. An accepted address 8 bytes past the base gives index 2.
std::optional<std::size_t> WordIndex(std::uint32_t address) {
  if (address < kCalibrationBase || address % 4 != 0) return std::nullopt;
  const std::size_t index = (address - kCalibrationBase) / 4;
  if (index >= kCalibrationWordCount) return std::nullopt;
  return index;
}

// Byte offset within the record, for slot reads and writes: word 3 lies 12 bytes after the start
// of ram.
constexpr std::size_t RamOffset(std::size_t index) {
  return offsetof(BoardShared, ram) + 4 * index;
}

// A slot whose mode is None counts as free, so a code left in it matches nothing.
bool Matches(const RequestFault& fault, std::uint32_t code) {
  return fault.mode != FaultMode::None && fault.code == code;
}

bool Matches(const LibraryFault& fault, const std::string& function) {
  return fault.mode != FaultMode::None && function == FaultFunction(fault);
}

// The slot a new fault goes into: the one set for the same request or
// function, else the first free one; null when all are taken.
template <typename Fault, typename Key>
Fault* SlotFor(Fault (&faults)[kFaultSlots], const Key& key) {
  Fault* free = nullptr;
  // The search goes on past a free slot, because a later one may already hold this key; stopping
  // early would leave two faults for the same key.
  for (Fault& fault : faults) {
    if (Matches(fault, key)) return &fault;
    if (fault.mode == FaultMode::None && !free) free = &fault;
  }
  return free;
}

// A block travels as `length` bytes of 32-bit words; the caller's buffer need
// not be aligned.
std::vector<std::uint32_t> TakeBlock(const void* buffer, std::uint32_t length) {
  // The length must be a multiple of 4, since the vector is sized in whole words but `length`
  // bytes are copied. RegionOf guarantees it by accepting exact lengths, so it has to run first.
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
  // An index into the calibration words, not a byte offset: word i of the block corresponds to
  // word first + i of the area.
  std::size_t first;
  std::uint32_t writeMask;
  std::uint32_t readMask;
};

// Accepting exact lengths keeps each block inside the area: the longest ADC block ends at 3072 / 4
// = 768 words, and the gain offsets fill words 768 to 775. An unknown code or another length gives
// nothing, and Answer then refuses the request.
std::optional<BlockRegion> RegionOf(std::uint32_t code, std::uint32_t length) {
  switch (code) {
    case IOCTL_READ_ADC_TABLE:
    case IOCTL_WRITE_ADC_TABLE:
      // Either the first 256 words or the whole table of 768; both start at word 0.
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

// Asked once RegionOf has accepted the code, so false means a block read.
bool IsBlockWrite(std::uint32_t code) {
  return code == IOCTL_WRITE_ADC_TABLE || code == IOCTL_WRITE_DAC0_TABLE ||
         code == IOCTL_WRITE_DAC1_TABLE || code == IOCTL_WRITE_GAIN_OFFSETS;
}

// Takes the masked bits from `given` and the others from `kept`. With kept 0x11112222, given
// 0xAAAABBBB and mask 0x0000FFFF the result is 0x1111BBBB. A block write keeps the EEPROM's bits
// outside the mask, a block read those of the caller's buffer.
std::uint32_t Merge(std::uint32_t kept, std::uint32_t given, std::uint32_t mask) {
  return (kept & ~mask) | (given & mask);
}

}  // namespace

// The board information needs the description. A word read takes its word
// with the identity, in one read of the record; a word write reads as far,
// so that it never writes into a file cut short.
Emulator::Part Emulator::PartFor(std::uint32_t code, const void* buffer, std::uint32_t length) {
  if (code == IOCTL_GET_BOARD_INFO) return kDescribed;
  if ((code == IOCTL_READ_CAL_WORD || code == IOCTL_WRITE_CAL_WORD) && buffer &&
      length == sizeof(WordRequest)) {
    WordRequest request;
    std::memcpy(&request, buffer, sizeof request);
    // The 4 added bytes take the read to the end of the word itself. A bad address falls through
    // to the request part, and Answer refuses it later.
    if (const auto index = WordIndex(request.address)) return {RamOffset(*index) + 4, false};
  }
  return kRequest;
}

std::unique_ptr<Emulator> Emulator::InMemory() {
  return std::unique_ptr<Emulator>(new Emulator(MakeMemoryBoardStore()));
}

std::unique_ptr<Emulator> Emulator::InFolder(std::string directory) {
  return std::unique_ptr<Emulator>(new Emulator(MakeFolderBoardStore(std::move(directory))));
}

// Only the first part.bytes bytes of `record` come from the board, so a caller must ask for a part
// that covers the fields it goes on to read. On null the record's content means nothing. `keep` is
// handed to the store when the slot is opened.
std::shared_ptr<BoardSlot> Emulator::Use(int number, BoardShared& record, Part part, bool keep) {
  // The first slot may be a kept one whose file has since been replaced or
  // spoilt; the second comes from the board's file as it is now.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string problem;
    auto slot = store_->Open(number, keep, problem);
    if (!slot) return nullptr;
    // The order matters: the retired mark and the contents are judged only after the read has
    // succeeded.
    if (slot->Read(0, &record, part.bytes) && record.retired == 0 &&
        BoardStateProblem(record, part.described).empty())
      return slot;
    // Without this the second attempt could be handed the same stale slot again.
    store_->Forget(number, *slot);
  }
  return nullptr;
}

bool Emulator::CreateBoard(int number, const BoardDescription& description) {
  if (number < 0 || number > kMaxBoard || !description.Problem().empty()) return false;
  return store_->Create(number, NewBoardState(description), Unprogrammed());
}

bool Emulator::RemoveBoard(int number) { return store_->Remove(number); }

std::vector<int> Emulator::Boards() {
  std::vector<int> boards;
  BoardShared record;
  // Boards whose record does not pass the check are left out of the list, and looking at them does
  // not keep their slots.
  for (int number : store_->List())
    if (Use(number, record, kDescribed, false)) boards.push_back(number);
  return boards;
}

// Reads only the request part and does not ask for the description to be checked, so a board can
// be present here while Description gives nothing.
bool Emulator::HasBoard(int number) {
  BoardShared record;
  return Use(number, record, kRequest) != nullptr;
}

std::optional<BoardDescription> Emulator::Description(int number) {
  BoardShared record;
  if (!Use(number, record, kDescribed)) return std::nullopt;
  return FromStored(record.description);
}

std::string Emulator::Problem(int number) {
  std::string problem = store_->Check(number);
  // Sound files whose record became no board since it was read last.
  BoardShared record;
  if (problem.empty() && !Use(number, record, kWhole, false))
    problem = "board " + std::to_string(number) + " cannot be read";
  return problem;
}

std::optional<BoardShared> Emulator::Snapshot(int number) {
  BoardShared record;
  if (!Use(number, record, kWhole)) return std::nullopt;
  return record;
}

std::shared_ptr<BoardSlot> Emulator::Slot(int number) {
  BoardShared record;
  return Use(number, record, kRequest);
}

CalibrationWords Emulator::Eeprom(int number) {
  CalibrationWords words = Unprogrammed();
  if (auto slot = Slot(number)) {
    std::lock_guard guard(*slot);
    // The whole array is reset, so that a failed read cannot hand out a mixture of words.
    if (!slot->ReadEeprom(words)) words = Unprogrammed();
  }
  return words;
}

CalibrationWords Emulator::Ram(int number) {
  CalibrationWords words = Unprogrammed();
  if (const auto record = Snapshot(number)) std::copy(std::begin(record->ram), std::end(record->ram), words.begin());
  return words;
}

bool Emulator::SetEeprom(int number, const CalibrationWords& words) {
  auto slot = Slot(number);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  return slot->WriteEeprom(words);
}

// The whole RAM is replaced in one write that depends on nothing read before, so the lock is not
// taken here.
bool Emulator::SetRam(int number, const CalibrationWords& words) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  return slot && slot->Write(RamOffset(0), words.data(), sizeof words);
}

// The EEPROM is read and written as a whole, so the lock is held over both steps; otherwise a
// change made in between by another program would be overwritten with old words.
bool Emulator::SetEepromWord(int number, std::size_t index, std::uint32_t value) {
  auto slot = Slot(number);
  if (!slot || index >= kCalibrationWordCount) return false;
  std::lock_guard guard(*slot);
  CalibrationWords words{};
  if (!slot->ReadEeprom(words)) return false;
  words[index] = value;
  return slot->WriteEeprom(words);
}

// Unlike the EEPROM, RAM is part of the record, so the one word is written at its own offset
// without reading the others back.
bool Emulator::SetRamWord(int number, std::size_t index, std::uint32_t value) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  return slot && index < kCalibrationWordCount &&
         slot->Write(RamOffset(index), &value, sizeof value);
}

bool Emulator::SetSourceVolts(int number, double volts) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  if (!slot || !IsSourceVolts(volts)) return false;
  // The record holds the voltage as its 64 raw bits: 1.0 is stored as 0x3FF0000000000000.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(volts);
  return slot->Write(offsetof(BoardShared, sourceVoltsBits), &bits, sizeof bits);
}

// An unknown board answers 0.0, the same as a board set to 0 V; HasBoard tells them apart.
double Emulator::SourceVolts(int number) {
  BoardShared record;
  return Use(number, record, kDescribed) ? SourceVoltsOf(record) : 0.0;
}

// A mode of None lifts a fault set earlier for the same code, since the matching slot is
// overwritten with one that counts as free. False also when all slots are taken by other codes.
bool Emulator::FailRequest(int number, std::uint32_t code, FaultMode mode) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  RequestFault faults[kFaultSlots];
  // Read again under the lock: the copy from Use was taken before it, and another process may have
  // changed the table since.
  if (!slot->Read(offsetof(BoardShared, requestFaults), faults, sizeof faults)) return false;
  RequestFault* chosen = SlotFor(faults, code);
  if (!chosen) return false;
  *chosen = RequestFault{code, mode};
  return slot->Write(offsetof(BoardShared, requestFaults), faults, sizeof faults);
}

bool Emulator::ClearFaults(int number) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  if (!slot) return false;
  std::lock_guard guard(*slot);
  record.neverDeliver = 0;
  record.shortBufferCount = 0;
  record.shortBufferStatus = 0;
  std::fill(std::begin(record.requestFaults), std::end(record.requestFaults), RequestFault{});
  std::fill(std::begin(record.libraryFaults), std::end(record.libraryFaults), LibraryFault{});
  // Writes the bytes of the local record from `first` up to but not including `end`. The ranges
  // below rest on the field order of BoardShared: a field placed inside one of them would be
  // written from this local copy, so only fault fields belong there.
  const auto write = [&](std::size_t first, std::size_t end) {
    return slot->Write(first, reinterpret_cast<const char*>(&record) + first, end - first);
  };
  return write(offsetof(BoardShared, requestFaults), offsetof(BoardShared, description)) &&
         write(offsetof(BoardShared, neverDeliver), offsetof(BoardShared, sourceVoltsBits)) &&
         write(offsetof(BoardShared, libraryFaults), offsetof(BoardShared, ram));
}

bool Emulator::FailLibraryCall(int number, const std::string& function, std::int32_t error,
                               FaultMode mode) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  LibraryFault fault{};
  // The name must leave room for its terminating zero, which comes from the zeroed struct because
  // at most size - 1 characters are copied.
  if (!slot || function.empty() || function.size() >= sizeof fault.function) return false;
  function.copy(fault.function, sizeof fault.function - 1);
  fault.error = error;
  fault.mode = mode;
  // Noted before the fault is written, so that MayHaveLibraryFaults does not answer false while a
  // fault is already in a record. The note stays even if no slot turns out to be free, which is
  // why it only says "may".
  store_->NoteLibraryFault();
  std::lock_guard guard(*slot);
  LibraryFault faults[kFaultSlots];
  if (!slot->Read(offsetof(BoardShared, libraryFaults), faults, sizeof faults)) return false;
  LibraryFault* chosen = SlotFor(faults, function);
  if (!chosen) return false;
  *chosen = fault;
  return slot->Write(offsetof(BoardShared, libraryFaults), faults, sizeof faults);
}

// Looks for a fault in the copy first, then looks again under the lock and acts on that second
// reading. If two callers both see a single fault, the first takes it and the second finds the
// slot freed and gets nothing.
std::optional<std::int32_t> Emulator::ConsumeLibraryFault(int number, const std::string& function,
                                                          bool use) {
  BoardShared record;
  auto slot = Use(number, record, kDescribed, use);
  // Most calls meet no fault; only a fault to take needs the lock.
  if (!slot || std::none_of(std::begin(record.libraryFaults), std::end(record.libraryFaults),
                            [&](const LibraryFault& f) { return Matches(f, function); }))
    return std::nullopt;
  std::lock_guard guard(*slot);
  LibraryFault faults[kFaultSlots];
  if (!slot->Read(offsetof(BoardShared, libraryFaults), faults, sizeof faults)) return std::nullopt;
  for (int i = 0; i < kFaultSlots; ++i) {
    LibraryFault& fault = faults[i];
    if (!Matches(fault, function)) continue;
    // Saved first, because clearing the slot below wipes the error too.
    const std::int32_t error = fault.error;
    if (fault.mode == FaultMode::Once) {
      fault = LibraryFault{};
      // Only this slot goes back to the record: slot 2 starts two fault sizes after the start of
      // the table.
      slot->Write(offsetof(BoardShared, libraryFaults) + i * sizeof fault, &fault, sizeof fault);
    }
    return error;
  }
  return std::nullopt;
}

bool Emulator::SetNeverDeliver(int number, bool never) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  const std::uint32_t value = never ? 1 : 0;
  return slot && slot->Write(offsetof(BoardShared, neverDeliver), &value, sizeof value);
}

bool Emulator::SetShortBuffer(int number, std::uint32_t count, std::int32_t status) {
  BoardShared record;
  auto slot = Use(number, record, kRequest);
  // A count equal to kBufferSamples is still accepted. A count of 0 restores whole buffers and
  // also drops the status, whatever was passed.
  if (!slot || count > kBufferSamples) return false;
  // Count and status side by side, in one write.
  const std::int32_t values[2] = {static_cast<std::int32_t>(count), count > 0 ? status : 0};
  // The single write at the count's offset reaches the status only while that field follows 4
  // bytes later.
  static_assert(offsetof(BoardShared, shortBufferStatus) ==
                offsetof(BoardShared, shortBufferCount) + 4);
  return slot->Write(offsetof(BoardShared, shortBufferCount), values, sizeof values);
}

// Needs the whole record, because the correction comes from the calibration words in RAM.
bool Emulator::DriveDac(int number, int dac, int range, std::int32_t code) {
  BoardShared record;
  auto slot = Use(number, record, kWhole);
  if (!slot || dac < 0 || dac >= kDacs || !IsDacCode(range, code)) return false;
  CalibrationWords ram;
  std::copy(std::begin(record.ram), std::end(record.ram), ram.begin());
  // The correction is applied now and the resulting register code is stored. A later change to RAM
  // therefore does not move the output until the DAC is driven again.
  const DacOutput output{
      DacModel(FromStored(record.description), dac, range).RegisterCode(ram, code), range, 1, 0};
  return slot->Write(offsetof(BoardShared, dac) + dac * sizeof output, &output, sizeof output);
}

std::optional<double> Emulator::MeterVolts(int number, int dac) {
  BoardShared record;
  if (!Use(number, record, kDescribed) || dac < 0 || dac >= kDacs) return std::nullopt;
  const BoardDescription description = FromStored(record.description);
  const DacOutput& output = record.dac[dac];
  // Computed from the stored register code and range, without the RAM, as the correction is
  // already in the code.
  const double volts =
      output.driven ? DacModel(description, dac, output.range).OutputVolts(output.registerCode) : 0.0;
  // The lock covers the reading as well as the lookup, since the meters are shared between
  // threads. A meter is made at the first reading of its board and DAC and reused afterwards, so
  // whatever state it carries continues from one reading to the next.
  std::lock_guard guard(meterMutex_);
  auto meter = meters_.try_emplace({number, dac}, description, static_cast<std::uint64_t>(dac + 1));
  return meter.first->second.Read(volts);
}

// Turning the log off keeps the entries it holds; ClearLog is what empties it.
void Emulator::RecordRequests(bool on) { recording_ = on; }

std::vector<LoggedRequest> Emulator::Log() {
  if (!recording_) throw std::logic_error("the request log is off: call RecordRequests(true) first");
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
  BoardShared record;
  // PartFor copes with a null buffer, which is refused just below.
  auto slot = Use(number, record, PartFor(code, buffer, length));
  if (!slot || buffer == nullptr) return false;
  // The fault is tested first, so a request that is made to fail reaches neither the calibration
  // words nor the buffer.
  const bool done =
      !TakeRequestFault(*slot, record, code) && Answer(*slot, record, code, buffer, length);
  // Requests that failed are logged too, but not those for a missing board or with a null buffer,
  // which returned above.
  if (recording_) {
    LoggedRequest entry{number, code, length, 0, 0};
    if ((code == IOCTL_READ_CAL_WORD || code == IOCTL_WRITE_CAL_WORD) &&
        length == sizeof(WordRequest)) {
      WordRequest request;
      // Read after the answer, so for a successful word read the value logged is the one the board
      // returned; for a failed one it is what the caller sent.
      std::memcpy(&request, buffer, sizeof request);
      entry.address = request.address;
      entry.value = request.value;
    }
    Record(entry);
  }
  return done;
}

bool Emulator::TakeRequestFault(BoardSlot& slot, const BoardShared& record, std::uint32_t code) {
  // Most requests meet no fault; only a fault to take needs the lock.
  if (std::none_of(std::begin(record.requestFaults), std::end(record.requestFaults),
                   [&](const RequestFault& f) { return Matches(f, code); }))
    return false;
  std::lock_guard guard(slot);
  RequestFault faults[kFaultSlots];
  // A table that cannot be read counts as a fault, so the request fails rather than going ahead
  // unchecked.
  if (!slot.Read(offsetof(BoardShared, requestFaults), faults, sizeof faults)) return true;
  for (int i = 0; i < kFaultSlots; ++i) {
    RequestFault& fault = faults[i];
    if (!Matches(fault, code)) continue;
    if (fault.mode == FaultMode::Once) {
      fault = RequestFault{};
      slot.Write(offsetof(BoardShared, requestFaults) + i * sizeof fault, &fault, sizeof fault);
    }
    return true;
  }
  // Another caller took the single fault between the first look and the lock, so this request goes
  // ahead.
  return false;
}

// Single-word requests act on the RAM in the record, block requests on the EEPROM. The buffer is
// written only at the end of a successful read, so a refused request leaves it as it was.
bool Emulator::Answer(BoardSlot& slot, const BoardShared& record, std::uint32_t code,
                      void* buffer, std::uint32_t length) {
  if (code == IOCTL_GET_BOARD_INFO) {
    if (length != sizeof(BoardInfo)) return false;
    const BoardDescription description = FromStored(record.description);
    BoardInfo info;
    // The caller's structure is copied in first, so the fields not set here go back as they were
    // sent.
    std::memcpy(&info, buffer, sizeof info);
    info.modelNumber = static_cast<std::uint16_t>(description.model);
    info.boardLevel = description.boardLevel;
    info.optionFlags = description.OptionFlags();
    std::memcpy(buffer, &info, sizeof info);
    return true;
  }
  if (code == IOCTL_READ_CAL_WORD || code == IOCTL_WRITE_CAL_WORD) {
    if (length != sizeof(WordRequest)) return false;
    WordRequest request;
    std::memcpy(&request, buffer, sizeof request);
    const auto index = WordIndex(request.address);
    if (!index) return false;
    if (code == IOCTL_WRITE_CAL_WORD)
      return slot.Write(RamOffset(*index), &request.value, sizeof request.value);
    request.value = record.ram[*index];  // read with the identity, see PartFor
    std::memcpy(buffer, &request, sizeof request);
    return true;
  }

  const auto region = RegionOf(code, length);
  if (!region) return false;
  // Held from reading the EEPROM to writing it back, so that two programs writing different halves
  // of the same words do not lose each other's work.
  std::lock_guard guard(slot);
  CalibrationWords eeprom;
  if (!slot.ReadEeprom(eeprom)) return false;
  std::vector<std::uint32_t> block = TakeBlock(buffer, length);
  if (IsBlockWrite(code)) {
    // Word 0 of a DAC1 block merges into word 256 of the area, high half only. The full EEPROM is
    // then written back, with the words outside the block unchanged.
    for (std::size_t i = 0; i < block.size(); ++i)
      eeprom[region->first + i] = Merge(eeprom[region->first + i], block[i], region->writeMask);
    return slot.WriteEeprom(eeprom);
  }
  // The caller's own words are the starting point, so for a DAC block the low halves survive,
  // while for ADC and gain blocks the full mask replaces them entirely.
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = Merge(block[i], eeprom[region->first + i], region->readMask);
  GiveBlock(buffer, block);
  return true;
}

}  // namespace kelm::emu
