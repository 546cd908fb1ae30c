/*
 * Turns a BoardDescription into the fixed record of a state file and back, and decides whether
 * bytes found in such a file make a board. NewBoardState builds a record through ToStored.
 * ParseBoardState copies raw bytes into a record and passes it to BoardStateProblem, which
 * rebuilds the description through FromStored to have it judged too. The checks report the first
 * problem as text, and an empty string means none was found.
 */
#include "emulator/BoardState.h"

#include <algorithm>
#include <bit>

#include "emulator/AnalogModel.h"

namespace kelm::emu {
namespace {

// The stored tables are plain arrays of the description's tables' shape.
static_assert(sizeof(BoardDescription::adcOffsetCodes) == sizeof(StoredDescription::adcOffsetCodes));
static_assert(sizeof(BoardDescription::adcAmplifierError) ==
              sizeof(StoredDescription::adcGainError));
// The DAC tables are copied with memcpy by the stored table's size, so a smaller table in the
// description would be overrun.
static_assert(sizeof(BoardDescription::dacOffsetCodes) == sizeof(StoredDescription::dacOffsetCodes));
static_assert(sizeof(BoardDescription::dacGainError) == sizeof(StoredDescription::dacGainError));

bool IsFlag(std::uint32_t value) { return value == 0 || value == 1; }

// The enumeration has a fixed underlying type, so a file can put any 32-bit value in it: a 3 read
// from disk compares unequal to all three names and is refused.
bool IsFaultMode(FaultMode mode) {
  return mode == FaultMode::None || mode == FaultMode::Once || mode == FaultMode::Always;
}

std::string NotAFlag(const char* field, std::uint32_t value) {
  return std::string(field) + " must be 0 or 1, not " + std::to_string(value);
}

std::string DescriptionProblem(const StoredDescription& stored) {
  // The flags are checked before the conversion because FromStored tests them with == 1: a 2 would
  // silently become false and the damage would go unseen.
  if (!IsFlag(stored.variantV)) return NotAFlag("variantV", stored.variantV);
  if (!IsFlag(stored.returnsAtOnce)) return NotAFlag("returnsAtOnce", stored.returnsAtOnce);
  return FromStored(stored).Problem();
}

std::string DacProblem(const DacOutput& dac) {
  if (!IsFlag(static_cast<std::uint32_t>(dac.driven)))
    return NotAFlag("a DAC's driven", static_cast<std::uint32_t>(dac.driven));
  // The range and code of a DAC that was never written are not looked at.
  if (!dac.driven) return {};
  if (dac.range != 0 && dac.range != 1)
    return "a DAC's range must be 0 or 1, not " + std::to_string(dac.range);
  if (!IsDacCode(dac.range, dac.registerCode))
    return "a DAC's code " + std::to_string(dac.registerCode) + " is outside its range";
  return {};
}

}  // namespace

StoredDescription ToStored(const BoardDescription& d) {
  // Zeroes the reserved fields as well, so no stray memory reaches the file.
  StoredDescription s{};
  s.model = d.model;
  s.variantV = d.variantV ? 1 : 0;
  s.boardLevel = d.boardLevel;
  s.returnsAtOnce = d.returnsAtOnce ? 1 : 0;
  s.seed = d.seed;
  std::memcpy(s.adcOffsetCodes, d.adcOffsetCodes.data(), sizeof s.adcOffsetCodes);
  for (int r = 0; r < kRanges; ++r)
    for (int g = 0; g < kGainIndices; ++g) s.adcGainError[r][g] = d.AdcGainError(r, g);
  std::memcpy(s.dacOffsetCodes, d.dacOffsetCodes.data(), sizeof s.dacOffsetCodes);
  std::memcpy(s.dacGainError, d.dacGainError.data(), sizeof s.dacGainError);
  s.adcNoiseCodes = d.adcNoiseCodes;
  s.meterNoiseVolts = d.meterNoiseVolts;
  s.meterResolutionVolts = d.meterResolutionVolts;
  s.timeScale = d.timeScale;
  return s;
}

BoardDescription FromStored(const StoredDescription& s) {
  BoardDescription d;
  d.model = s.model;
  d.variantV = s.variantV == 1;
  d.boardLevel = s.boardLevel;
  d.returnsAtOnce = s.returnsAtOnce == 1;
  d.seed = s.seed;
  std::memcpy(d.adcOffsetCodes.data(), s.adcOffsetCodes, sizeof s.adcOffsetCodes);
  // The stored form keeps each gain's whole error, so files written before
  // the error had its two terms load as the same board: gain 1's error is
  // the reference's, the rest of each higher gain's is its amplifier's.
  for (int r = 0; r < kRanges; ++r) {
    d.adcGainError[r] = s.adcGainError[r][0];
    // With stored errors of 0.010 at index 0 and 0.013 at index 2, the reference gets 0.010 and
    // the amplifier 0.003 at index 2. Index 0 has no remainder, so the loop starts at 1.
    for (int g = 1; g < kGainIndices; ++g)
      d.adcAmplifierError[r][g] = s.adcGainError[r][g] - s.adcGainError[r][0];
  }
  std::memcpy(d.dacOffsetCodes.data(), s.dacOffsetCodes, sizeof s.dacOffsetCodes);
  std::memcpy(d.dacGainError.data(), s.dacGainError, sizeof s.dacGainError);
  d.adcNoiseCodes = s.adcNoiseCodes;
  d.meterNoiseVolts = s.meterNoiseVolts;
  d.meterResolutionVolts = s.meterResolutionVolts;
  d.timeScale = s.timeScale;
  return d;
}

BoardShared NewBoardState(const BoardDescription& description) {
  // Zeroing leaves the fault slots at FaultMode::None, the DACs undriven and the record not
  // retired.
  BoardShared record{};
  record.magic = kBoardMagic;
  record.version = kBoardVersion;
  record.description = ToStored(description);
  std::fill(std::begin(record.ram), std::end(record.ram), 0xFFFFFFFFu);
  record.sourceVoltsBits = std::bit_cast<std::uint64_t>(0.0);
  return record;
}

std::string BoardStateProblem(const BoardShared& r, bool described) {
  // Identity comes first: the later fields can be interpreted only once magic and version match
  // this layout.
  if (r.magic != kBoardMagic) return "not a board state file";
  if (r.version != kBoardVersion)
    return "a board state of version " + std::to_string(r.version) + ", not " +
           std::to_string(kBoardVersion) + " (create the board again)";
  // A retired record still passes here; FolderBoardStore::OpenFiles tests the flag itself and
  // answers that there is no board.
  if (!IsFlag(r.retired)) return NotAFlag("retired", r.retired);
  for (const RequestFault& fault : r.requestFaults)
    if (!IsFaultMode(fault.mode))
      return "a request fault's mode must be 0 to 2, not " +
             std::to_string(static_cast<std::uint32_t>(fault.mode));
  if (!described) return {};

  if (std::string problem = DescriptionProblem(r.description); !problem.empty()) return problem;
  if (!IsFlag(r.neverDeliver)) return NotAFlag("neverDeliver", r.neverDeliver);
  // 0, as a fresh record holds, passes, and so does 1000; 1001 is refused.
  if (r.shortBufferCount > kBufferSamples)
    return "shortBufferCount must be 0 to " + std::to_string(kBufferSamples) + ", not " +
           std::to_string(r.shortBufferCount);
  if (!IsSourceVolts(SourceVoltsOf(r)))
    return "the source voltage must be -" + std::to_string(int(kMaxSourceVolts)) + " to " +
           std::to_string(int(kMaxSourceVolts)) + " V";
  for (const DacOutput& dac : r.dac)
    if (std::string problem = DacProblem(dac); !problem.empty()) return problem;
  for (const LibraryFault& fault : r.libraryFaults) {
    if (!IsFaultMode(fault.mode))
      return "a library fault's mode must be 0 to 2, not " +
             std::to_string(static_cast<std::uint32_t>(fault.mode));
    // FaultFunction stops at the field's 32 bytes, so a length of 32 means no NUL was found. Slots
    // without a fault may hold any name.
    const std::size_t length = FaultFunction(fault).size();
    if (fault.mode != FaultMode::None && (length == 0 || length == sizeof fault.function))
      return "a library fault's function name must be 1 to 31 characters and a NUL";
  }
  return {};
}

std::optional<BoardShared> ParseBoardState(const void* data, std::size_t size,
                                           std::string& problem) {
  // The size must match exactly. OpenFiles offers one byte more than a record, so a longer file
  // arrives as 4185 bytes and is refused here.
  if (size != sizeof(BoardShared)) {
    problem = "is " + std::to_string(size) + " bytes, not a board state of " +
              std::to_string(sizeof(BoardShared));
    return std::nullopt;
  }
  BoardShared record;
  // Copying avoids any demand on the alignment of `data`.
  std::memcpy(&record, data, sizeof record);
  problem = BoardStateProblem(record);
  if (!problem.empty()) return std::nullopt;
  return record;
}

// Any bit pattern converts, including NaN, so the result is a usable voltage only for a record
// that has passed the full check.
double SourceVoltsOf(const BoardShared& record) {
  return std::bit_cast<double>(record.sourceVoltsBits);
}

}  // namespace kelm::emu
