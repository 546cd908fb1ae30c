/*
 * Turns files of JSON lines into runs of a record store. ImportLegacyFolder gathers the matching
 * names of a folder, hands each file to ImportJsonLines and renames it once its runs are stored.
 * ImportJsonLines checks the opened file, reads it whole, parses it line by line and stores the
 * result with one PutAll. Refusals and skipped lines come back as warnings, so one bad line or
 * file does not stop the rest.
 */
#include "records/RecordImport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/UniqueFd.h"
#include "records/RecordFile.h"

namespace kelm::records {
namespace {

// A records file is a few megabytes at most; a larger one is not ours.
constexpr off_t kLargestFile = off_t{512} << 20;

bool ReadWhole(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat gave its size, so the limit is applied again to the bytes
    // actually read. EFBIG gives the caller a reason to word with strerror.
    if (bytes.size() > static_cast<std::size_t>(kLargestFile)) {
      errno = EFBIG;
      return false;
    }
  }
}

bool IsBoardFile(const std::string& name) {
  // The length test comes first, so the subtraction cannot wrap. "board.jsonl" has exactly 11
  // characters and no digit, and is turned down; "board3.jsonl.imported" fails on its ending, so a
  // file already taken in is not picked up again.
  if (name.size() <= 11 || name.compare(0, 5, "board") != 0 || name.compare(name.size() - 6, 6, ".jsonl") != 0)
    return false;
  // For "board12.jsonl", 13 - 11 = 2 characters are taken from index 5: "12".
  const std::string digits = name.substr(5, name.size() - 11);
  return digits.size() <= 3 && digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

ImportResult ImportJsonLines(IRecordStore& store, const std::string& path) {
  ImportResult result;
  const auto refuse = [&](const std::string& why) {
    result.warnings.push_back(path + ": not imported: " + why);
    return result;
  };
  // Not followed, never blocking: a symlink to /dev/zero or a FIFO put in
  // place of the file is refused before a byte is read.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return refuse(std::strerror(errno));
  struct stat st {};
  // The checks ask the descriptor, not the path, so they speak of the very file that is read even
  // if the name is given to another one meanwhile.
  if (::fstat(fd.Get(), &st) != 0) return refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
  if (st.st_uid != ::geteuid()) return refuse("it belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return refuse("others may write to it");
  if (st.st_size > kLargestFile) return refuse("it is too large to be a records file");
  std::string bytes;
  if (!ReadWhole(fd.Get(), bytes)) return refuse(std::strerror(errno));

  std::vector<CalibrationRecord> records;
  std::size_t start = 0;
  // Empty lines are counted too, so the number in a warning is the line an editor shows.
  for (int number = 1; start < bytes.size(); ++number) {
    auto end = bytes.find('\n', start);
    // A last line without a newline ends at the end of the bytes; start then lies one past the
    // size and the loop stops.
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (auto record = FromJsonLine(line))
      records.push_back(std::move(*record));
    else
      result.warnings.push_back(path + ":" + std::to_string(number) + ": not a whole record, skipped");
  }
  const std::vector<CalibrationRecord> runs = LatestOfEachRun(records);
  std::string error;
  // A failed write adds its reason after the skipped lines and leaves `imported` false, so the
  // folder import does not rename the file.
  if (!store.PutAll(runs, error)) return refuse(error);
  result.imported = true;
  result.runs = runs.size();
  return result;
}

std::vector<std::string> ImportLegacyFolder(IRecordStore& store, const std::string& folder) {
  std::vector<std::string> warnings;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return warnings;  // no files of earlier versions
  // Names are collected before the first rename, since a directory changed while readdir walks it
  // may show an entry twice or not at all.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get()))
    if (IsBoardFile(entry->d_name)) names.emplace_back(entry->d_name);
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    ImportResult result = ImportJsonLines(store, path);
    warnings.insert(warnings.end(), result.warnings.begin(), result.warnings.end());
    // Renamed only once its records are committed: a crash before leaves
    // the file to be taken in again, which changes nothing.
    if (result.imported && ::rename(path.c_str(), (path + ".imported").c_str()) != 0)
      warnings.push_back(path + ": imported but not renamed: " + std::strerror(errno));
  }
  return warnings;
}

}  // namespace kelm::records
