/*
 * Backs the platform tests with helpers that undo themselves: a scratch folder, an environment
 * variable and a forked child are set up in constructors and taken down in destructors. The child
 * reports through a pipe, and its constructor waits for that report or for the child's death.
 */
#include "tests/platform/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kelm::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kelm-platform-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ChildProcess::ChildProcess(const std::function<bool()>& action) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    const char result = action() ? '1' : '0';
    if (write(ready[1], &result, 1) != 1) _exit(2);
    // Never returning keeps the child out of the rest of the test.
    for (;;) pause();
  }
  // Were this copy left open, read would never see the end of the pipe if the child died.
  close(ready[1]);
  char result = '0';
  succeeded_ = read(ready[0], &result, 1) == 1 && result == '1';
  close(ready[0]);
}

ChildProcess::~ChildProcess() { Kill(); }

void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Waits until the child is gone, so its descriptors are closed when Kill returns.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string UniqueName(const std::string& stem) {
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace kelm::test
