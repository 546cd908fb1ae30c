/*
 * Builds a bare file name without a folder; the zero-padded stamp lets like-named backups sort by
 * local time.
 */
#include "common/device/BackupFileName.h"

#include "common/toolkit/Format.h"

namespace kelm {

std::string BackupFileName(int board, const std::string& contents, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return Format("board%d-%s-%s.cal", board, contents.c_str(), stamp);
}

}  // namespace kelm
