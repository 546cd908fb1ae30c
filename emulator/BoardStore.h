#pragma once
// Where the emulated boards live. A board's shared record (description,
// on-board RAM, bench, injected faults) is one fixed record that every user of
// the board sees at once; its EEPROM is replaced as a whole, so a writer that
// dies midway leaves the previous contents.

#include <array>
#include <cstring>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "emulator/BoardDescription.h"

namespace kelm::emu {

inline constexpr std::size_t kCalibrationWordCount = 776;
using CalibrationWords = std::array<std::uint32_t, kCalibrationWordCount>;

enum class FaultMode : std::uint32_t { None = 0, Once = 1, Always = 2 };

struct RequestFault {
  std::uint32_t code;
  FaultMode mode;
};

// The last code a DAC was driven to, after the board's correction.
struct DacOutput {
  std::int32_t registerCode;
  std::int32_t range;   // 0 bipolar, 1 unipolar
  std::int32_t driven;  // 0 until the first write
  std::uint32_t reserved;
};

// A library function told to fail with an error number.
struct LibraryFault {
  char function[32];
  std::int32_t error;
  FaultMode mode;
};

// The function name of a fault, bounded by its field whatever the file holds.
inline std::string_view FaultFunction(const LibraryFault& fault) {
  return {fault.function, ::strnlen(fault.function, sizeof fault.function)};
}

inline constexpr int kFaultSlots = 16;

struct BoardShared {
  std::uint32_t magic;
  std::uint32_t version;
  BoardDescription description;
  std::uint32_t ram[kCalibrationWordCount];  // word access is atomic
  std::uint64_t sourceVoltsBits;             // double, atomic
  DacOutput dac[kDacs];
  RequestFault requestFaults[kFaultSlots];
  LibraryFault libraryFaults[kFaultSlots];
  std::uint32_t neverDeliver;       // 1: acquisitions never complete a buffer
  std::uint32_t shortBufferCount;   // above 0: buffers carry only this many samples
  std::int32_t shortBufferStatus;   // and this status
  std::uint32_t reserved;
};
static_assert(std::is_trivially_copyable_v<BoardShared>);
static_assert(offsetof(BoardShared, ram) % 8 == 0);
static_assert(offsetof(BoardShared, sourceVoltsBits) % 8 == 0);

inline constexpr std::uint32_t kBoardMagic = 0x4B5A4D45;  // "EMZK"
inline constexpr std::uint32_t kBoardVersion = 1;

// One board as a user sees it. Lock()/Unlock() serialise changes to the
// shared record and the EEPROM between threads and processes.
class BoardSlot {
 public:
  virtual ~BoardSlot() = default;
  virtual BoardShared& Shared() = 0;
  virtual void lock() = 0;
  virtual void unlock() = 0;
  // Both need the lock held.
  virtual bool ReadEeprom(CalibrationWords& words) = 0;
  virtual bool WriteEeprom(const CalibrationWords& words) = 0;
};

class BoardStore {
 public:
  virtual ~BoardStore() = default;
  // Replaces any board of that number.
  virtual bool Create(int number, const BoardShared& shared, const CalibrationWords& eeprom) = 0;
  virtual bool Remove(int number) = 0;
  virtual std::vector<int> List() = 0;
  // Null when there is no such board.
  virtual std::shared_ptr<BoardSlot> Open(int number) = 0;
};

std::unique_ptr<BoardStore> MakeMemoryBoardStore();
// Files board<N>.state (mapped) and board<N>.eeprom in `directory`.
std::unique_ptr<BoardStore> MakeFolderBoardStore(std::string directory);

}  // namespace kelm::emu
