#pragma once
// The record store on a lab's PostgreSQL server: the same tables as the
// bench's own database, made or migrated on first use. The password never
// comes from our settings: libpq takes it from PGPASSWORD or ~/.pgpass.

#include <memory>
#include <string>

#include "records/SqlRecordStore.h"

namespace kelm::records {

// `conninfo` is a postgresql:// URI or libpq's key=value form. Null with
// `error` when it names a password (our settings file is no place for one),
// when the server cannot be reached within a few seconds, or when its
// database holds something else.
std::unique_ptr<SqlRecordStore> OpenPostgresRecords(const std::string& conninfo, std::string& error);

}  // namespace kelm::records
