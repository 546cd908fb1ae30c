#include "emulator/BoardStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/UniqueFd.h"

namespace kelm::emu {
namespace {

// Reads up to `size` bytes at `offset`; the count read, short at the end of
// the file.
std::size_t ReadAt(int fd, void* data, std::size_t size, off_t offset) {
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool WriteAt(int fd, const void* data, std::size_t size, off_t offset) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A new version of a board file is written beside it and renamed over it:
// readers see the old file or the new one, never a part of either. Writers
// hold the board's lock, so one fixed name serves, and a killed writer's
// file is found by the next user of the board without a look through the
// folder.
constexpr const char* kNewSuffix = ".new";

bool ReplaceFile(const std::string& path, const void* data, std::size_t size) {
  const std::string temporary = path + kNewSuffix;
  UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd || !WriteAt(fd.Get(), data, size, 0) || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

void FlockRetrying(int fd, int operation) {
  while (::flock(fd, operation) != 0 && errno == EINTR) {
  }
}

// The EEPROM file holds two copies of the words and which one is current. A
// write fills the other copy, then makes it current with one word, so a
// writer killed at any moment leaves the previous words whole, and no
// temporary file is needed.
struct EepromFile {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t current;  // 0 or 1
  std::uint32_t reserved;
  CalibrationWords copies[2];
};
static_assert(sizeof(EepromFile) == 16 + 2 * 3104);
static_assert(offsetof(EepromFile, copies) == 16);
struct EepromHeader {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t current;
  std::uint32_t reserved;
};
static_assert(sizeof(EepromHeader) == offsetof(EepromFile, copies));

constexpr std::uint32_t kEepromMagic = 0x4B5A4545;  // "EEZK"
constexpr std::uint32_t kEepromVersion = 1;

bool IsEepromHeader(const EepromHeader& header) {
  return header.magic == kEepromMagic && header.version == kEepromVersion &&
         (header.current == 0 || header.current == 1);
}

off_t CopyOffset(std::uint32_t copy) {
  return static_cast<off_t>(offsetof(EepromFile, copies) + copy * sizeof(CalibrationWords));
}

std::string NoBoard(int number) { return "there is no board " + std::to_string(number); }

class MemorySlot final : public BoardSlot {
 public:
  MemorySlot(const BoardShared& shared, const CalibrationWords& eeprom)
      : shared_(std::make_unique<BoardShared>(shared)), eeprom_(eeprom) {}
  bool Read(std::size_t offset, void* data, std::size_t size) override {
    if (offset > sizeof(BoardShared) || size > sizeof(BoardShared) - offset) return false;
    std::lock_guard guard(bytesMutex_);
    std::memcpy(data, reinterpret_cast<const char*>(shared_.get()) + offset, size);
    return true;
  }
  bool Write(std::size_t offset, const void* data, std::size_t size) override {
    if (offset > sizeof(BoardShared) || size > sizeof(BoardShared) - offset) return false;
    std::lock_guard guard(bytesMutex_);
    std::memcpy(reinterpret_cast<char*>(shared_.get()) + offset, data, size);
    return true;
  }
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
  std::mutex bytesMutex_;  // the bytes, against torn words between threads
  std::mutex mutex_;       // the lock users take
};

class MemoryBoardStore final : public BoardStore {
 public:
  bool Create(int number, const BoardShared& shared, const CalibrationWords& eeprom) override {
    std::lock_guard guard(mutex_);
    auto& slot = boards_[number];
    if (slot) {
      const std::uint32_t retired = 1;
      slot->Write(offsetof(BoardShared, retired), &retired, sizeof retired);
    }
    slot = std::make_shared<MemorySlot>(shared, eeprom);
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
  std::shared_ptr<BoardSlot> Open(int number, bool, std::string& problem) override {
    std::lock_guard guard(mutex_);
    auto it = boards_.find(number);
    if (it == boards_.end()) {
      problem = NoBoard(number);
      return nullptr;
    }
    return it->second;
  }
  void Forget(int, const BoardSlot&) override {}
  std::string Check(int number) override {
    std::lock_guard guard(mutex_);
    return boards_.count(number) ? std::string() : NoBoard(number);
  }
  void NoteLibraryFault() override {}
  bool MayHaveLibraryFaults() override { return true; }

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

// Tells the users of a state file that it is no longer the board's.
void Retire(const UniqueFd& state) {
  const std::uint32_t retired = 1;
  if (state) WriteAt(state.Get(), &retired, sizeof retired, offsetof(BoardShared, retired));
}

class FolderSlot final : public BoardSlot {
 public:
  FolderSlot(UniqueFd state, UniqueFd eeprom, const std::string& lockPath)
      : state_(std::move(state)), eeprom_(std::move(eeprom)), lockFile_(lockPath) {}
  bool IsOpen() const { return lockFile_.IsOpen(); }
  bool Read(std::size_t offset, void* data, std::size_t size) override {
    return ReadAt(state_.Get(), data, size, static_cast<off_t>(offset)) == size;
  }
  bool Write(std::size_t offset, const void* data, std::size_t size) override {
    return WriteAt(state_.Get(), data, size, static_cast<off_t>(offset));
  }
  void lock() override {
    mutex_.lock();
    lockFile_.Lock();
  }
  void unlock() override {
    lockFile_.Unlock();
    mutex_.unlock();
  }
  bool ReadEeprom(CalibrationWords& words) override {
    EepromHeader header;
    return ReadHeader(header) &&
           ReadAt(eeprom_.Get(), words.data(), sizeof words, CopyOffset(header.current)) ==
               sizeof words;
  }
  bool WriteEeprom(const CalibrationWords& words) override {
    EepromHeader header;
    if (!ReadHeader(header)) return false;
    const std::uint32_t next = 1 - header.current;
    return WriteAt(eeprom_.Get(), words.data(), sizeof words, CopyOffset(next)) &&
           WriteAt(eeprom_.Get(), &next, sizeof next, offsetof(EepromHeader, current));
  }

 private:
  bool ReadHeader(EepromHeader& header) {
    return ReadAt(eeprom_.Get(), &header, sizeof header, 0) == sizeof header &&
           IsEepromHeader(header);
  }

  UniqueFd state_;
  UniqueFd eeprom_;
  BoardLockFile lockFile_;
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
    UniqueFd old(::open(Path(number, "state").c_str(), O_RDWR | O_CLOEXEC));
    auto file = std::make_unique<EepromFile>();
    *file = EepromFile{kEepromMagic, kEepromVersion, 0, 0, {eeprom, eeprom}};
    // The EEPROM first: a state file that can be seen always has its EEPROM.
    const bool done = ReplaceFile(Path(number, "eeprom"), file.get(), sizeof *file) &&
                      ReplaceFile(Path(number, "state"), &shared, sizeof shared);
    if (done)
      Retire(old);
    else if (!old)
      ::unlink(Path(number, "eeprom").c_str());
    lockFile.Unlock();
    Forget(number);
    return done;
  }

  bool Remove(int number) override {
    BoardLockFile lockFile(Path(number, "lock"));
    if (!lockFile.IsOpen()) return false;
    lockFile.Lock();
    UniqueFd old(::open(Path(number, "state").c_str(), O_RDWR | O_CLOEXEC));
    const bool removed = ::unlink(Path(number, "state").c_str()) == 0;
    ::unlink(Path(number, "eeprom").c_str());
    if (removed) Retire(old);
    lockFile.Unlock();
    Forget(number);
    return removed;
  }

  std::vector<int> List() override {
    std::vector<int> numbers;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
      const auto number = NumberOf(entry.path().filename().string(), ".state");
      if (number) numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  std::shared_ptr<BoardSlot> Open(int number, bool keep, std::string& problem) override {
    std::lock_guard guard(mutex_);
    if (auto it = slots_.find(number); it != slots_.end()) return it->second;
    auto slot = OpenFiles(number, problem);
    if (slot && keep) {
      RemoveLeftovers(number, *slot);
      slots_[number] = slot;
    }
    return slot;
  }

  void Forget(int number, const BoardSlot& slot) override {
    std::lock_guard guard(mutex_);
    auto it = slots_.find(number);
    if (it != slots_.end() && it->second.get() == &slot) slots_.erase(it);
  }

  std::string Check(int number) override {
    std::string problem;
    OpenFiles(number, problem);
    return problem;
  }

  // A file in the folder, made before the first library fault is written and
  // left there: one look tells every process whether to look further.
  void NoteLibraryFault() override {
    UniqueFd note(::open(LibraryFaultNote().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  }
  bool MayHaveLibraryFaults() override { return ::access(LibraryFaultNote().c_str(), F_OK) == 0; }

 private:
  std::string Path(int number, const char* kind) const {
    return directory_ + "/board" + std::to_string(number) + "." + kind;
  }
  std::string LibraryFaultNote() const { return directory_ + "/library-faults"; }

  // The board's files as they are now, each checked; null with `problem`
  // set when they are no board.
  std::shared_ptr<FolderSlot> OpenFiles(int number, std::string& problem) {
    const std::string statePath = Path(number, "state");
    UniqueFd fd(::open(statePath.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) {
      problem = errno == ENOENT ? NoBoard(number) : statePath + ": " + std::strerror(errno);
      return nullptr;
    }
    // One byte more than a record, so that a longer file shows.
    std::array<char, sizeof(BoardShared) + 1> bytes;
    const std::size_t size = ReadAt(fd.Get(), bytes.data(), bytes.size(), 0);
    std::string why;
    const auto record = ParseBoardState(bytes.data(), size, why);
    if (!record) {
      problem = statePath + ": " + why;
      return nullptr;
    }
    if (record->retired) {
      problem = NoBoard(number);
      return nullptr;
    }
    const std::string eepromPath = Path(number, "eeprom");
    UniqueFd eeprom(::open(eepromPath.c_str(), O_RDWR | O_CLOEXEC));
    struct stat st {};
    EepromHeader header{};
    if (!eeprom || ::fstat(eeprom.Get(), &st) != 0 ||
        static_cast<std::size_t>(st.st_size) != sizeof(EepromFile) ||
        ReadAt(eeprom.Get(), &header, sizeof header, 0) != sizeof header ||
        !IsEepromHeader(header)) {
      problem = eepromPath + ": missing, or not an EEPROM file of " +
                std::to_string(sizeof(EepromFile)) + " bytes";
      return nullptr;
    }
    auto slot =
        std::make_shared<FolderSlot>(std::move(fd), std::move(eeprom), Path(number, "lock"));
    if (!slot->IsOpen()) {
      problem = Path(number, "lock") + ": cannot be opened";
      return nullptr;
    }
    return slot;
  }

  // N of a name "board<N><suffix>".
  static std::optional<int> NumberOf(std::string_view name, std::string_view suffix) {
    constexpr std::string_view kPrefix = "board";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());
    std::size_t digits = 0;
    int number = 0;
    while (digits < name.size() && digits < 3 && name[digits] >= '0' && name[digits] <= '9')
      number = number * 10 + (name[digits++] - '0');
    if (digits == 0 || (digits > 1 && name[0] == '0') || number > kMaxBoard) return std::nullopt;
    name.remove_prefix(digits);
    if (name != suffix) return std::nullopt;
    return number;
  }

  // New files of writers that were killed before their rename.
  void RemoveLeftovers(int number, BoardSlot& slot) {
    std::lock_guard guard(slot);
    for (const char* kind : {"state", "eeprom"}) ::unlink((Path(number, kind) + kNewSuffix).c_str());
  }

  void Forget(int number) {
    std::lock_guard guard(mutex_);
    slots_.erase(number);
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
