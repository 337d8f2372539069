// ICD9TEMP.DBF from a distribution file, through the table engine.
#include "shell/sample_table.h"

#include <string>
#include <vector>

#include "maintenance/asc_rows.h"
#include "platform/xbase/engine.h"

namespace kx::shell {

namespace {

// Loads the whole file with one read sized from the file's length; a failure to open, measure or
// read comes back as its status.
Result<std::string> read_all(FileSystem& fs, const std::string& path) {
  Result<std::unique_ptr<File>> f = fs.open(path, OpenMode::Read);
  if (!f) return f.status();
  Result<uint64_t> size = (*f)->size();
  if (!size) return size.status();
  std::string bytes(static_cast<size_t>(*size), '\0');
  Result<size_t> got = (*f)->read_at(0, bytes.data(), bytes.size());
  if (!got) return got.status();
  // Fewer bytes than asked for may arrive; the zero padding left over must not reach the row
  // conversion.
  bytes.resize(*got);
  return bytes;
}

// The slash is kept, so "a/b.dbf" gives "a/" plus `name`; a path without one gives `name` alone.
std::string sibling(const std::string& path, const std::string& name) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

// Stops at the first failure and leaves the table open, so the caller must close it.
Status fill(xbase::Engine& db, const std::string& table,
            const std::vector<maint::CodeRecord>& records) {
  if (Result<int> area = db.select(1); !area) return area.status();
  if (Status st = db.use(table); !st) return st;
  for (const maint::CodeRecord& r : records) {
    if (Status st = db.append_blank(); !st) return st;
    if (Status st = db.replace("CODE", Value(r.code)); !st) return st;
    if (Status st = db.replace("R_NO", Value(r.r_no)); !st) return st;
    if (Status st = db.replace("DESC", Value(r.desc)); !st) return st;
  }
  return db.commit();
}

}  // namespace

Result<int> write_sample_table(FileSystem& fs, Clock& clock, const std::string& asc_path,
                               const std::string& dbf_path) {
  Result<std::string> bytes = read_all(fs, asc_path);
  if (!bytes) return bytes.status();
  const std::vector<maint::CodeRecord> records = maint::convert_file(*bytes);

  const std::string temp = sibling(dbf_path, "ICD9TNEW.DBF");
  xbase::Engine db(fs, clock);
  db.set_exclusive(true);
  const std::vector<xbase::FieldDef> fields = {
      {"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}};
  if (Status st = db.create_table(temp, fields); !st) return st;
  Status st = fill(db, temp, records);
  // Closed whether or not the fill succeeded, so the engine has let go of the file before it is
  // renamed or removed.
  db.close_all();
  if (st) st = fs.rename(temp, dbf_path);
  // A failed fill and a failed rename both end here; the removal's own result is ignored so the
  // first error is reported.
  if (!st) {
    (void)fs.remove(temp);
    return st;
  }
  return static_cast<int>(records.size());
}

}  // namespace kx::shell
