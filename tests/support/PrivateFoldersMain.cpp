// The main of every test program. Whatever the caller's environment holds,
// the XDG base folders and the session's runtime folder point into a fresh
// folder of this process, made before any test (and before Qt reads them)
// and removed at the end: nothing a test or a library beneath it writes
// (settings, records, emulated boards, Qt's own QtProject.conf and caches)
// reaches the user's real folders or another test's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelm-test-XXXXXX";
  if (::mkdtemp(base.data()) == nullptr) {
    std::perror(("cannot make a private folder " + base).c_str());
    return 1;
  }
  // mkdtemp makes it 0700, as the runtime folder must be.
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},
                 {"XDG_CACHE_HOME", "cache"}, {"XDG_RUNTIME_DIR", "run"}};
  for (const auto& f : folders) {
    const std::filesystem::path path = std::filesystem::path(base) / f.folder;
    std::error_code error;
    std::filesystem::create_directory(path, error);
    if (!error) std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    if (error || ::setenv(f.variable, path.c_str(), 1) != 0) {
      std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), error.message().c_str());
      return 1;
    }
  }

  testing::InitGoogleMock(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
