#include "records/SqliteRecordStore.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "platform/Paths.h"

namespace kelm::records {

std::string RecordDatabasePath() { return DataHome() + "/KELM/zov73er/records.sqlite"; }

namespace {

class SqliteDatabase final : public ISqlDatabase {
 public:
  SqliteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteDatabase() override {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  SqlDialect Dialect() const override { return SqlDialect::Sqlite; }
  const std::string& Name() const override { return path_; }

  bool Query(const std::string& sql, const std::vector<SqlValue>& params, SqlRows& rows,
             std::string& error) override {
    rows.rows.clear();
    sqlite3_stmt* stmt = Prepared(sql);
    if (!stmt) return Failed(error);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int at = static_cast<int>(i + 1);
      const SqlValue& v = params[i];
      if (const auto* n = std::get_if<std::int64_t>(&v))
        sqlite3_bind_int64(stmt, at, *n);
      else if (const auto* d = std::get_if<double>(&v))
        sqlite3_bind_double(stmt, at, *d);
      else if (const auto* s = std::get_if<std::string>(&v))
        sqlite3_bind_text(stmt, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_null(stmt, at);
    }
    int result;
    while ((result = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<SqlValue>& row = rows.rows.emplace_back();
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER:
            row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, c)));
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(stmt, c));
            break;
          case SQLITE_NULL:
            row.emplace_back();
            break;
          default:
            row.emplace_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return result == SQLITE_DONE || Failed(error);
  }

  bool Script(const std::string& sql, std::string& error) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }

  // IMMEDIATE takes the write lock at once, so that the busy timeout covers
  // a second writer rather than failing it half way.
  bool BeginWrite(std::string& error) override { return Script("BEGIN IMMEDIATE", error); }

 private:
  bool Failed(std::string& error) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  // Each statement is prepared once and kept: Summary asks the same few.
  sqlite3_stmt* Prepared(const std::string& sql) {
    if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
    // The store numbers its parameters $1, $2, ...; SQLite's own form is ?1.
    std::string own = sql;
    for (std::size_t at = own.find('$'); at != std::string::npos; at = own.find('$', at)) own[at] = '?';
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, own.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
    statements_.emplace(sql, stmt);
    return stmt;
  }

  sqlite3* db_;
  std::string path_;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// What makes a file or folder unsafe to keep records in: someone else could
// change them, or reading them could hang or never end.
std::string Unsafe(const std::string& path, bool folder) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? "" : std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return folder ? "it is not a folder" : "it is not a regular file";
  if (st.st_uid != ::geteuid()) return "it belongs to another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write to it";
  return "";
}


}  // namespace

std::unique_ptr<SqlRecordStore> OpenSqliteRecords(const std::string& path, std::string& error) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const auto refuse = [&](const std::string& what, const std::string& why) {
    error = "The calibration records cannot be kept in " + what + ": " + why + ".";
    return nullptr;
  };
  if (!MakeDirectories(folder, 0700)) return refuse(folder, std::strerror(errno));
  if (const std::string why = Unsafe(folder, true); !why.empty()) return refuse(folder, why);
  // SQLite's own files beside the database are as much the records as it.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (const std::string why = Unsafe(path + suffix, false); !why.empty()) return refuse(path + suffix, why);

  sqlite3* handle = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  auto db = std::make_unique<SqliteDatabase>(handle, path);
  if (opened != SQLITE_OK) return refuse(path, handle ? sqlite3_errmsg(handle) : "out of memory");
  ::chmod(path.c_str(), 0600);
  sqlite3_busy_timeout(handle, 10000);
  std::string why;
  // The schema is read before anything is written (even the journal mode
  // marks the file), so that a file that is not ours, or is damaged, is
  // left exactly as it was.
  SqliteDatabase& raw = *db;
  if (!raw.Script("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL", why)) return refuse(path, why);
  std::unique_ptr<SqlRecordStore> store = SqlRecordStore::Open(std::move(db), why);
  if (!store || !raw.Script("PRAGMA journal_mode = WAL", why)) return refuse(path, why);
  return store;
}

}  // namespace kelm::records
