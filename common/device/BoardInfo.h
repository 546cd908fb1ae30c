#pragma once
// The board-information record the driver returns for an opened board. Only
// three fields mean anything to the programs; the other bytes are kept as
// they came.

#include <cstddef>
#include <cstdint>

namespace kelm {

#pragma pack(push, 1)
struct BoardInfo {
  std::uint8_t reserved0[2];
  std::uint16_t modelNumber;  // 7300 .. 7304
  std::uint8_t reserved4[4];
  std::uint8_t boardLevel;    // above 16: the board carries the eight gain offsets
  std::uint8_t reserved9[37];
  std::uint8_t optionFlags;   // bit 0: the "-V" variant with DAC tables
  std::uint8_t reserved47[101];
};
#pragma pack(pop)

static_assert(sizeof(BoardInfo) == 148);
static_assert(offsetof(BoardInfo, modelNumber) == 2);
static_assert(offsetof(BoardInfo, boardLevel) == 8);
static_assert(offsetof(BoardInfo, optionFlags) == 46);

inline constexpr std::uint8_t kOptionVariantV = 0x01;

}  // namespace kelm
