#pragma once
// The code table supplied with the installation files (ICD9TEMP.DBF, which
// the first run's initial build appends to ICD9.DBF), made from a file in
// the distribution layout. Used by the demo set-up (`make run`), through
// the program's --sample-table helper mode.
#include <string>

#include "platform/core/clock.h"
#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::shell {

// Converts the distribution file `asc_path` by the load's row rules
// (maintenance/asc_rows.h) into a table in the layout of ICD9.DBF (CODE C 6,
// R_NO C 1, DESC C 67) at `dbf_path`, one record per description line in
// file order. The table is written under a temporary name in the same
// directory and renamed into place only when complete, so `dbf_path` is
// either absent, the previous file, or the whole new table. Returns the
// number of records written. The table's header date comes from `clock`.
Result<int> write_sample_table(FileSystem& fs, Clock& clock, const std::string& asc_path,
                               const std::string& dbf_path);

}  // namespace kx::shell
