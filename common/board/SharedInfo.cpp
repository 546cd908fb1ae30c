/*
 * Moves the configuration path between a std::string and the shared record's fixed, NUL-terminated
 * field.
 */
#include "common/board/SharedInfo.h"

#include <algorithm>
#include <cstring>

namespace kelm {

std::string ReadConFile(const SharedInfo& info) {
  return std::string(info.conFile, strnlen(info.conFile, kConFileSize - 1));
}

void WriteConFile(SharedInfo& info, const std::string& path) {
  // Of a 300-character path, 259 are stored.
  const std::size_t length = std::min(path.size(), kConFileSize - 1);
  std::memcpy(info.conFile, path.data(), length);
  info.conFile[length] = '\0';
}

}  // namespace kelm
