#pragma once
// What the benchmarks share: CPU time of the process, and a private folder
// for the file-backed emulator that libtolvex opens, with the XDG folders of
// the run pointed into it, so that a run touches nothing of the machine's.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelm::bench {

inline double ProcessCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Made before the first QX_ call: libtolvex reads ZOV73ER_EMULATOR_DIR then.
class PrivateFolders {
 public:
  explicit PrivateFolders(const std::string& stem)
      : root_(std::filesystem::temp_directory_path() /
              (stem + "-" + std::to_string(::getpid()))) {
    for (const char* sub : {"emulator", "diagnostics", "config", "data", "state", "run"})
      std::filesystem::create_directories(root_ / sub);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    ::setenv("ZOV73ER_EMULATOR_DIR", Path("emulator").c_str(), 1);
    ::setenv("ZOV73ER_DIAGNOSTICS_DIR", Path("diagnostics").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", Path("state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", Path("run").c_str(), 1);
  }
  ~PrivateFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  PrivateFolders(const PrivateFolders&) = delete;
  PrivateFolders& operator=(const PrivateFolders&) = delete;

  std::string Path(const std::string& sub) const { return (root_ / sub).string(); }

 private:
  std::filesystem::path root_;
};

}  // namespace kelm::bench
