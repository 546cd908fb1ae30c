#pragma once
// A board's shared record as it lies in its state file, byte for byte. Any
// process may write that file, so nothing in it is trusted: flags and
// enumerations are plain integers, and a record counts as a board only after
// ParseBoardState (or BoardStateProblem) has checked every field.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "emulator/BoardDescription.h"

namespace kelm::emu {

inline constexpr std::size_t kCalibrationWordCount = 776;
// Samples in every buffer the emulated ADC completes.
inline constexpr std::uint32_t kBufferSamples = 1000;

// The description as stored: 0 or 1 in every flag byte.
struct StoredDescription {
  std::int32_t model;
  std::uint8_t variantV;
  std::uint8_t boardLevel;
  std::uint8_t returnsAtOnce;
  std::uint8_t reserved0;
  std::uint32_t seed;
  std::uint32_t reserved1;
  double adcOffsetCodes[kRanges][kGainIndices];
  // The whole gain error of each range and gain, as the conversion sees it:
  // the range's reference error (at gain 1) plus the amplifier's term.
  double adcGainError[kRanges][kGainIndices];
  double dacOffsetCodes[kDacs][kRanges];
  double dacGainError[kDacs][kRanges];
  double adcNoiseCodes;
  double meterNoiseVolts;
  double meterResolutionVolts;
  double timeScale;
};
static_assert(sizeof(StoredDescription) == 240);
static_assert(offsetof(StoredDescription, variantV) == 4);
static_assert(offsetof(StoredDescription, returnsAtOnce) == 6);
static_assert(offsetof(StoredDescription, adcOffsetCodes) == 16);
static_assert(offsetof(StoredDescription, timeScale) == 232);

StoredDescription ToStored(const BoardDescription& description);
// Needs a description that has passed BoardStateProblem.
BoardDescription FromStored(const StoredDescription& stored);

enum class FaultMode : std::uint32_t { None = 0, Once = 1, Always = 2 };

struct RequestFault {
  std::uint32_t code;
  FaultMode mode;
};
static_assert(sizeof(RequestFault) == 8);

// The last code a DAC was driven to, after the board's correction.
struct DacOutput {
  std::int32_t registerCode;
  std::int32_t range;   // 0 bipolar, 1 unipolar
  std::int32_t driven;  // 0 until the first write, then 1
  std::uint32_t reserved;
};
static_assert(sizeof(DacOutput) == 16);

// A library function told to fail with an error number.
struct LibraryFault {
  char function[32];  // NUL-terminated while the fault is set
  std::int32_t error;
  FaultMode mode;
};
static_assert(sizeof(LibraryFault) == 40);

// The function name of a fault, bounded by its field whatever the file holds.
inline std::string_view FaultFunction(const LibraryFault& fault) {
  return {fault.function, ::strnlen(fault.function, sizeof fault.function)};
}

inline constexpr int kFaultSlots = 16;

// Driver requests read the record up to kRequestPart (identity and request
// faults), library calls and descriptions up to kLibraryPart, acquisitions
// all of it; the RAM words come last, so a word read takes the identity and
// its word in one read and a word write touches only its word.
struct BoardShared {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t retired;  // 1: replaced or removed; users look for the board again
  std::uint32_t reserved;
  RequestFault requestFaults[kFaultSlots];
  StoredDescription description;
  std::uint32_t neverDeliver;      // 1: acquisitions never complete a buffer
  std::uint32_t shortBufferCount;  // 1..kBufferSamples: buffers carry only this many samples
  std::int32_t shortBufferStatus;  // and this status
  std::uint32_t reserved2;
  std::uint64_t sourceVoltsBits;   // double
  DacOutput dac[kDacs];
  LibraryFault libraryFaults[kFaultSlots];
  std::uint32_t ram[kCalibrationWordCount];
};
static_assert(std::is_trivially_copyable_v<BoardShared>);
static_assert(sizeof(BoardShared) == 4184);
static_assert(offsetof(BoardShared, retired) == 8);
static_assert(offsetof(BoardShared, requestFaults) == 16);
static_assert(offsetof(BoardShared, description) == 144);
static_assert(offsetof(BoardShared, neverDeliver) == 384);
static_assert(offsetof(BoardShared, sourceVoltsBits) == 400);
static_assert(offsetof(BoardShared, dac) == 408);
static_assert(offsetof(BoardShared, libraryFaults) == 440);
static_assert(offsetof(BoardShared, ram) == 1080);

inline constexpr std::size_t kRequestPart = offsetof(BoardShared, description);
inline constexpr std::size_t kLibraryPart = offsetof(BoardShared, ram);
inline constexpr std::size_t kWholeRecord = sizeof(BoardShared);

inline constexpr std::uint32_t kBoardMagic = 0x4B5A4D45;  // "EMZK"
inline constexpr std::uint32_t kBoardVersion = 2;

// A fresh record of the description: RAM all 0xFFFFFFFF, no faults, 0 V.
BoardShared NewBoardState(const BoardDescription& description);

// Empty when the record holds a possible board, else what is wrong. RAM
// words may hold anything; `described` false checks only the identity and
// the request faults, all that a driver request reads before the RAM.
std::string BoardStateProblem(const BoardShared& record, bool described = true);

// The record in `size` bytes of a state file, or nothing with `problem` set.
// Safe on any bytes at all.
std::optional<BoardShared> ParseBoardState(const void* data, std::size_t size,
                                           std::string& problem);

double SourceVoltsOf(const BoardShared& record);

}  // namespace kelm::emu
