#pragma once
// What the platform tests need around them: a scratch folder, an environment
// variable set for one test, and a child process that does something and then
// waits to be killed.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace kelm::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullopt, unsets) a variable and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A forked process that runs `action`, reports its result and then sleeps
// until it is killed; the destructor kills it with SIGKILL if still running.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<bool()>& action);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // What the action returned (false as well when the child died first).
  bool Succeeded() const { return succeeded_; }
  void Kill();

 private:
  pid_t pid_ = -1;
  bool succeeded_ = false;
};

// A name no other test or run uses.
std::string UniqueName(const std::string& stem);

}  // namespace kelm::test
