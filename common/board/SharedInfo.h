#pragma once
// The record every running program of the suite shares: which configuration
// file is in use and which boards are taken. Other programs write it, so
// everything read from it is checked before use.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm {

inline constexpr const char* kSharedInfoName = "_Kelm Shared Info_";
inline constexpr int kMaxBoards = 256;
inline constexpr std::size_t kConFileSize = 260;  // 259 characters and the NUL

struct SharedInfo {
  char conFile[kConFileSize];
  std::int32_t boardInUse[kMaxBoards];
  std::int32_t userCount;
};
static_assert(sizeof(SharedInfo) == 1288);
static_assert(offsetof(SharedInfo, boardInUse) == 260);
static_assert(offsetof(SharedInfo, userCount) == 1284);

// The path in the record, cut at 259 characters when a peer left no NUL.
std::string ReadConFile(const SharedInfo& info);
// Stores the path; the caller has made sure it fits (at most 259 characters).
void WriteConFile(SharedInfo& info, const std::string& path);

}  // namespace kelm
