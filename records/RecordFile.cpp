#include "records/RecordFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/Paths.h"
#include "platform/UniqueFd.h"

namespace kelm::records {

std::string RecordsDir() { return DataHome() + "/KELM/zov73er/records"; }

std::string RecordFilePath(const std::string& directory, int index) {
  return directory + "/board" + std::to_string(index) + ".jsonl";
}

namespace {

std::string Folder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& bytes) {
  // One write for the whole line: a kill lands before it or after it.
  // Only a short write (a full disk) leaves part of it, which is retried
  // from where it stopped and, if it cannot finish, read as a torn line.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file's last byte is a line end (or the file is empty): a line
// torn earlier must not swallow the record appended after it.
bool EndsWithLineEnd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return true;
  char last = 0;
  return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
}

}  // namespace

bool AppendRecord(const std::string& path, const CalibrationRecord& record, std::string& error) {
  if (!MakeDirectories(Folder(path), 0700)) {
    error = "cannot create the folder " + Folder(path) + ": " + std::strerror(errno);
    return false;
  }
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string line = ToJsonLine(record) + "\n";
  // Writers take turns, so that two programs never interleave their lines.
  if (::flock(fd.Get(), LOCK_EX) != 0) {
    error = "cannot lock " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!EndsWithLineEnd(fd.Get())) line.insert(line.begin(), '\n');
  if (!WriteAll(fd.Get(), line) || ::fdatasync(fd.Get()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno ? errno : EIO);
    return false;
  }
  return true;
}

RecordLog ReadRecords(const std::string& path) {
  RecordLog log;
  std::ifstream in(path);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    if (auto record = FromJsonLine(line))
      log.records.push_back(std::move(*record));
    else
      log.warnings.push_back(path + ":" + std::to_string(number) +
                             ": not a whole record, skipped");
  }
  return log;
}

std::vector<CalibrationRecord> LatestOfEachRun(const std::vector<CalibrationRecord>& records) {
  std::vector<CalibrationRecord> runs;
  for (const CalibrationRecord& record : records) {
    bool replaced = false;
    for (CalibrationRecord& run : runs)
      if (!record.run.empty() && run.run == record.run) {
        run = record;
        replaced = true;
      }
    if (!replaced) runs.push_back(record);
  }
  return runs;
}

}  // namespace kelm::records
