/*
 * Connects to a PostgreSQL server and gives SqlRecordStore a database to run its SQL on. The
 * connection text is parsed and checked before anything is sent; then the connection is wrapped in
 * a PostgresDatabase, which owns it from there on, and handed to SqlRecordStore::Open. Values
 * travel as text in both directions, and a column's type id decides what a result becomes again.
 * Failures are reported as false or null with the message in `error`.
 */
#include "records/PostgresRecordStore.h"

#include <libpq-fe.h>

#include <cstdio>

namespace kelm::records {
namespace {

// Type ids of the columns the store reads (pg_type's fixed oids).
constexpr Oid kInt2 = 21, kInt4 = 23, kInt8 = 20, kFloat4 = 700, kFloat8 = 701;
// Writers of one database take turns on this lock, held to the end of
// their transaction: two programs migrating at once do it once.
constexpr const char* kWriteLock = "SELECT pg_advisory_xact_lock(7373022)";

// PQclear accepts null, and a result is freed on every return path, errors included.
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class PostgresDatabase final : public ISqlDatabase {
 public:
  PostgresDatabase(PGconn* conn, std::string name) : conn_(conn), name_(std::move(name)) {}
  ~PostgresDatabase() override { PQfinish(conn_); }
  PostgresDatabase(const PostgresDatabase&) = delete;
  PostgresDatabase& operator=(const PostgresDatabase&) = delete;

  SqlDialect Dialect() const override { return SqlDialect::Postgres; }
  const std::string& Name() const override { return name_; }

  bool Query(const std::string& sql, const std::vector<SqlValue>& params, SqlRows& rows,
             std::string& error) override {
    rows.rows.clear();
    // Sized once and never grown: `values` points into these strings, and a reallocation would
    // leave its pointers dangling.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const SqlValue& v = params[i];
      if (const auto* n = std::get_if<std::int64_t>(&v)) {
        texts[i] = std::to_string(*n);
      } else if (const auto* d = std::get_if<double>(&v)) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", *d);  // every bit of the double
        texts[i] = text;
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        texts[i] = *s;
      } else {
        // Its entry in `values` stays a null pointer, which libpq sends as SQL NULL; an empty
        // string is sent as an empty string.
        continue;  // null
      }
      values[i] = texts[i].c_str();
    }
    // No parameter types are given, so the server infers each from its place in the statement. The
    // final 0 asks for results as text, which the conversions below rely on.
    const Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                     nullptr, nullptr, 0));
    // A null result, as when memory runs out, reads as PGRES_FATAL_ERROR here, so it needs no test
    // of its own.
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      error = PQerrorMessage(conn_);
      return false;
    }
    for (int r = 0; r < PQntuples(result.get()); ++r) {
      std::vector<SqlValue>& row = rows.rows.emplace_back();
      for (int c = 0; c < PQnfields(result.get()); ++c) {
        // Asked first because PQgetvalue returns an empty string for a null, which would then
        // become 0 or "".
        if (PQgetisnull(result.get(), r, c)) {
          row.emplace_back();
          continue;
        }
        const char* text = PQgetvalue(result.get(), r, c);
        const Oid type = PQftype(result.get(), c);
        // Columns of types not listed here, such as numeric or boolean, arrive as the server's
        // text for them.
        if (type == kInt2 || type == kInt4 || type == kInt8)
          row.emplace_back(static_cast<std::int64_t>(std::strtoll(text, nullptr, 10)));
        else if (type == kFloat4 || type == kFloat8)
          row.emplace_back(std::strtod(text, nullptr));
        else
          row.emplace_back(std::string(text));
      }
    }
    return true;
  }

  bool Script(const std::string& sql, std::string& error) override {
    // Unlike PQexecParams, PQexec takes several statements in one string; it stops at the first
    // that fails, and its result is that of the last one run.
    const Result result(PQexec(conn_, sql.c_str()));
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK || PQresultStatus(result.get()) == PGRES_TUPLES_OK)
      return true;
    error = PQerrorMessage(conn_);
    return false;
  }

  bool BeginWrite(std::string& error) override {
    if (!Script("BEGIN", error)) return false;
    if (Script(kWriteLock, error)) return true;
    std::string ignored;
    // BEGIN has already succeeded, so the transaction must be closed or the connection would stay
    // inside it. The outcome is ignored to keep the lock's own error for the caller.
    Script("ROLLBACK", ignored);
    return false;
  }

 private:
  PGconn* conn_;
  std::string name_;
};

// What the operator is shown of the server: the connection text without
// anything secret (there is none, it was refused).
std::string Shown(const std::string& conninfo) { return "the records server " + conninfo; }

}  // namespace

std::unique_ptr<SqlRecordStore> OpenPostgresRecords(const std::string& conninfo, std::string& error) {
  char* parseError = nullptr;
  // Parsing contacts no server, and fills in only what the text itself sets: a password from
  // PGPASSWORD does not show up in `options` and is not refused below.
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parseError);
  if (!options) {
    error = "The records server setting '" + conninfo + "' cannot be used: " + (parseError ? parseError : "?");
    PQfreemem(parseError);
    return nullptr;
  }
  bool password = false;
  for (const PQconninfoOption* o = options; o->keyword; ++o)
    if (std::string(o->keyword) == "password" && o->val && *o->val) password = true;
  PQconninfoFree(options);
  if (password) {
    error = "The records server setting names a password: it is refused, since the settings file is no place "
            "for one. Put the password in ~/.pgpass or the PGPASSWORD environment variable.";
    return nullptr;
  }
  // A server that does not answer is given up soon: the record then goes to
  // the bench's own store.
  const char* keywords[] = {"dbname", "connect_timeout", "application_name", nullptr};
  // The final 1 below lets libpq expand dbname as a whole connection string. Keywords after it
  // override what that string sets, so the wait stays at 5 seconds even if the setting names
  // another connect_timeout.
  const char* values[] = {conninfo.c_str(), "5", "kelm-calibration", nullptr};
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  // Wrapped before the status is checked, because a failed connection must be finished too. The
  // message below is copied into `error` while `db` still holds the connection.
  auto db = std::make_unique<PostgresDatabase>(conn, Shown(conninfo));
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    error = "Cannot reach " + Shown(conninfo) + ": " + (conn ? PQerrorMessage(conn) : "out of memory");
    return nullptr;
  }
  std::string why;
  // The store takes over the connection; if it cannot be opened, null is returned with the reason.
  auto store = SqlRecordStore::Open(std::move(db), why);
  if (!store) error = "The records on " + Shown(conninfo) + " cannot be used: " + why;
  return store;
}

}  // namespace kelm::records
