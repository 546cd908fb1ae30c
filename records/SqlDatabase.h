#pragma once
// The little a record store asks of a database engine: one statement at a
// time with its parameters ($1, $2, ...), its rows typed, and transactions.
// SQLite and PostgreSQL each have one implementation, so that the record
// store's SQL is written once for both.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kelm::records {

// Null, an integer, a real or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct SqlRows {
  std::vector<std::vector<SqlValue>> rows;

  bool IsNull(std::size_t row, std::size_t col) const {
    return std::holds_alternative<std::monostate>(rows[row][col]);
  }
  std::int64_t Int(std::size_t row, std::size_t col) const;
  std::int32_t Int32(std::size_t row, std::size_t col) const { return static_cast<std::int32_t>(Int(row, col)); }
  double Real(std::size_t row, std::size_t col) const;
  std::string Text(std::size_t row, std::size_t col) const;
};

enum class SqlDialect { Sqlite, Postgres };

class ISqlDatabase {
 public:
  virtual ~ISqlDatabase() = default;
  virtual SqlDialect Dialect() const = 0;
  // Where the records are, as messages name it.
  virtual const std::string& Name() const = 0;
  // One statement; `rows` receives what it returns. False with `error`.
  virtual bool Query(const std::string& sql, const std::vector<SqlValue>& params, SqlRows& rows,
                     std::string& error) = 0;
  // Statements without parameters, one after the other.
  virtual bool Script(const std::string& sql, std::string& error) = 0;
  // A transaction that writes, begun so that a second writer waits for it
  // instead of failing half way.
  virtual bool BeginWrite(std::string& error) = 0;
};

}  // namespace kelm::records
