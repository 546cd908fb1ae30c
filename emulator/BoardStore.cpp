#include "emulator/BoardStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <utility>

namespace kelm::emu {
namespace {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }
  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

class SharedMapping {
 public:
  SharedMapping() = default;
  SharedMapping(void* data, std::size_t size) : data_(data), size_(size) {}
  SharedMapping(SharedMapping&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
  SharedMapping& operator=(SharedMapping&&) = delete;
  ~SharedMapping() {
    if (data_) ::munmap(data_, size_);
  }
  void* Data() const { return data_; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the bytes to a fresh file beside `path` and renames it over `path`:
// readers see the old file or the new one, never a part of either, even when
// the writer is killed midway (the stray temporary is all that remains).
bool ReplaceFile(const std::string& path, const void* data, std::size_t size) {
  std::string pattern = path + ".XXXXXX";
  UniqueFd fd(::mkstemp(pattern.data()));
  if (!fd) return false;
  const bool written = ::fchmod(fd.Get(), 0600) == 0 && WriteAll(fd.Get(), data, size);
  if (!written || ::rename(pattern.c_str(), path.c_str()) != 0) {
    ::unlink(pattern.c_str());
    return false;
  }
  return true;
}

void FlockRetrying(int fd, int operation) {
  while (::flock(fd, operation) != 0 && errno == EINTR) {
  }
}

// The record is written by other processes: a board is only what passes here.
bool IsValidRecord(const BoardShared& shared) {
  return shared.magic == kBoardMagic && shared.version == kBoardVersion &&
         shared.description.Problem().empty();
}

class MemorySlot final : public BoardSlot {
 public:
  MemorySlot(const BoardShared& shared, const CalibrationWords& eeprom)
      : shared_(std::make_unique<BoardShared>(shared)), eeprom_(eeprom) {}
  BoardShared& Shared() override { return *shared_; }
  void lock() override { mutex_.lock(); }
  void unlock() override { mutex_.unlock(); }
  bool ReadEeprom(CalibrationWords& words) override {
    words = eeprom_;
    return true;
  }
  bool WriteEeprom(const CalibrationWords& words) override {
    eeprom_ = words;
    return true;
  }

 private:
  std::unique_ptr<BoardShared> shared_;
  CalibrationWords eeprom_;
  std::mutex mutex_;
};

class MemoryBoardStore final : public BoardStore {
 public:
  bool Create(int number, const BoardShared& shared, const CalibrationWords& eeprom) override {
    std::lock_guard guard(mutex_);
    boards_[number] = std::make_shared<MemorySlot>(shared, eeprom);
    return true;
  }
  bool Remove(int number) override {
    std::lock_guard guard(mutex_);
    return boards_.erase(number) > 0;
  }
  std::vector<int> List() override {
    std::lock_guard guard(mutex_);
    std::vector<int> numbers;
    for (const auto& [number, slot] : boards_) numbers.push_back(number);
    return numbers;
  }
  std::shared_ptr<BoardSlot> Open(int number) override {
    std::lock_guard guard(mutex_);
    auto it = boards_.find(number);
    return it == boards_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::map<int, std::shared_ptr<MemorySlot>> boards_;
};

// The lock lives in its own file, which is never replaced, so that users of
// an old and a new state file of the same board still exclude each other.
class BoardLockFile {
 public:
  explicit BoardLockFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  bool IsOpen() const { return static_cast<bool>(fd_); }
  void Lock() { FlockRetrying(fd_.Get(), LOCK_EX); }
  void Unlock() { FlockRetrying(fd_.Get(), LOCK_UN); }

 private:
  UniqueFd fd_;
};

class FolderSlot final : public BoardSlot {
 public:
  FolderSlot(SharedMapping mapping, std::string eepromPath, std::string lockPath,
             struct stat identity)
      : mapping_(std::move(mapping)),
        eepromPath_(std::move(eepromPath)),
        lockFile_(lockPath),
        identity_(identity) {}
  BoardShared& Shared() override { return *static_cast<BoardShared*>(mapping_.Data()); }
  void lock() override {
    mutex_.lock();
    lockFile_.Lock();
  }
  void unlock() override {
    lockFile_.Unlock();
    mutex_.unlock();
  }
  bool ReadEeprom(CalibrationWords& words) override {
    UniqueFd fd(::open(eepromPath_.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && ReadAll(fd.Get(), words.data(), sizeof words);
  }
  bool WriteEeprom(const CalibrationWords& words) override {
    return ReplaceFile(eepromPath_, words.data(), sizeof words);
  }
  bool IsFile(const struct stat& st) const {
    return st.st_dev == identity_.st_dev && st.st_ino == identity_.st_ino;
  }

 private:
  SharedMapping mapping_;
  std::string eepromPath_;
  BoardLockFile lockFile_;
  struct stat identity_;
  std::mutex mutex_;
};

class FolderBoardStore final : public BoardStore {
 public:
  explicit FolderBoardStore(std::string directory) : directory_(std::move(directory)) {
    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);
  }

  bool Create(int number, const BoardShared& shared, const CalibrationWords& eeprom) override {
    BoardLockFile lockFile(Path(number, "lock"));
    if (!lockFile.IsOpen()) return false;
    lockFile.Lock();
    // The EEPROM first: a state file that can be seen always has its EEPROM.
    const bool done = ReplaceFile(Path(number, "eeprom"), eeprom.data(), sizeof eeprom) &&
                      ReplaceFile(Path(number, "state"), &shared, sizeof shared);
    lockFile.Unlock();
    return done;
  }

  bool Remove(int number) override {
    BoardLockFile lockFile(Path(number, "lock"));
    if (!lockFile.IsOpen()) return false;
    lockFile.Lock();
    const bool removed = ::unlink(Path(number, "state").c_str()) == 0;
    ::unlink(Path(number, "eeprom").c_str());
    lockFile.Unlock();
    return removed;
  }

  std::vector<int> List() override {
    static const std::regex kStateName("board([0-9]{1,3})\\.state");
    std::vector<int> numbers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
      std::smatch match;
      const std::string name = entry.path().filename().string();
      if (!std::regex_match(name, match, kStateName)) continue;
      const int number = std::stoi(match[1].str());
      if (number <= kMaxBoard && Open(number)) numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  std::shared_ptr<BoardSlot> Open(int number) override {
    const std::string statePath = Path(number, "state");
    std::lock_guard guard(mutex_);
    struct stat st {};
    if (::stat(statePath.c_str(), &st) != 0) {
      slots_.erase(number);
      return nullptr;
    }
    auto it = slots_.find(number);
    if (it != slots_.end() && it->second->IsFile(st)) return it->second;

    UniqueFd fd(::open(statePath.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd || ::fstat(fd.Get(), &st) != 0 ||
        static_cast<std::size_t>(st.st_size) != sizeof(BoardShared))
      return nullptr;
    void* data = ::mmap(nullptr, sizeof(BoardShared), PROT_READ | PROT_WRITE, MAP_SHARED,
                        fd.Get(), 0);
    if (data == MAP_FAILED) return nullptr;
    SharedMapping mapping(data, sizeof(BoardShared));
    if (!IsValidRecord(*static_cast<BoardShared*>(data))) return nullptr;
    auto slot = std::make_shared<FolderSlot>(std::move(mapping), Path(number, "eeprom"),
                                             Path(number, "lock"), st);
    slots_[number] = slot;
    return slot;
  }

 private:
  std::string Path(int number, const char* kind) const {
    return directory_ + "/board" + std::to_string(number) + "." + kind;
  }

  std::string directory_;
  std::mutex mutex_;
  std::map<int, std::shared_ptr<FolderSlot>> slots_;
};

}  // namespace

std::unique_ptr<BoardStore> MakeMemoryBoardStore() { return std::make_unique<MemoryBoardStore>(); }

std::unique_ptr<BoardStore> MakeFolderBoardStore(std::string directory) {
  return std::make_unique<FolderBoardStore>(std::move(directory));
}

}  // namespace kelm::emu
