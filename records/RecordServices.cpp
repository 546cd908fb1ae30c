/*
 * Supplies the operator's login name and the id that ties one run's records together.
 */
#include "records/RecordServices.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace kelm::records {

std::string LoginName() {
  if (const char* user = std::getenv("USER"); user && *user) return user;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) return entry->pw_name;
  return "unknown";
}

std::string NewRunId(const WallTime& now) {
  static std::atomic<int> counter{0};
  // The process id separates programs that ask within the same second, the counter separates runs
  // within one process.
  return std::to_string(now.unixSeconds) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(++counter);
}

}  // namespace kelm::records
