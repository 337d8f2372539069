#include "data/index_repair.h"

#include "app/app.h"
#include "data/bar_ntx.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "fulltext/cfts.h"
#include "fulltext/cfts_codes.h"
#include "platform/xbase/verified_index.h"

namespace kx::data {

bool index_needs_rebuild(App& app, const std::string& dbf, const std::string& ntx,
                         bool check_open) {
  // The looks that find both files give their stamps too.
  std::optional<FileStamp> ntx_stamp, dbf_stamp;
  const std::optional<std::string> ntx_found = app.dos.existing_path(ntx, ntx_stamp);
  if (!ntx_found) return true;
  const Result<std::string> dbf_found =
      check_open ? app.dos.host_path(dbf + ".DBF", dbf_stamp) : Result<std::string>("");
  const std::string table = dbf_found ? *dbf_found : "";
  const std::string index = check_open ? *ntx_found : "";
  if (table.empty() || index.empty()) return carries_bar_ntx(app, ntx);
  // The stored key comes with the look at the index's first page that the
  // stamp needs; it is read on its own only when that look failed.
  std::optional<std::string> key;
  const std::optional<xbase::IndexStamp> current =
      xbase::stamp_current(app.fs, table, index, &key, dbf_stamp, ntx_stamp);
  if (key ? key_carries_bar_ntx(*key) : carries_bar_ntx(app, ntx)) return true;
  // Both files as they were at a passing check: the open below would pass
  // without its walk, so it is not needed, and it takes them as found here.
  if (current) {
    app.db.note_verified(index, *current);
    return false;
  }
  register_bar_ntx(app);
  // An exclusive open checks everything, the key count included; while
  // another station has the table open it is refused, and the normal open
  // goes on as it would.
  const bool was_exclusive = app.db.exclusive();
  app.db.set_exclusive(true);
  const Status with_index = app.db.use(table, {index});
  app.db.close();
  bool culprit = false;
  if (!with_index.is_ok() && with_index.code() == Err::Corrupt) {
    // The index is to blame only when the table opens on its own.
    culprit = app.db.use(table).is_ok();
    app.db.close();
  }
  app.db.set_exclusive(was_exclusive);
  log_open_note(app);
  return culprit;
}

FullTextCheck check_full_text(App& app, const std::string& ia, bool exclusive, int buffer_kb) {
  FullTextCheck out;
  if (!exclusive) return out;
  // A missing index is no index the open finds: nothing to check.
  const int h = app.fts.open(ia, buffer_kb, 1);
  if (h == cfts::BADREAD) out.rebuild = true;
  if (h < 0) return out;
  const cfts::HandleInfo info = app.fts.info(h);
  const int32_t entries = app.fts.recn(h);
  if (entries < 0) {
    out.rebuild = entries == cfts::BADREAD;
  } else if (static_cast<uint32_t>(entries) != app.db.lastrec()) {
    out.rebuild = true;
  } else {
    auto size = app.fts.file_size(h);
    out.rebuild =
        size && *size < 512 + uint64_t{info.record_length} * static_cast<uint32_t>(entries);
    // Checked on the handle that serves: nothing could change the file
    // between the check and the use.
    if (size && !out.rebuild) return {false, h};
  }
  app.fts.close(h);
  return out;
}

std::optional<uint32_t> rebuilt_index_mode(App& app, const std::string& index) {
  return app.fs.mode_of(index);
}

void give_rebuilt_index_mode(App& app, const std::string& index, std::optional<uint32_t> mode) {
  if (!mode || !app.fs.exists(index)) return;
  if (app.fs.mode_of(index) == mode) return;
  (void)app.fs.set_mode(index, *mode);  // see the header: the index works as made
}

}  // namespace kx::data
