#include "data/index_repair.h"

#include "app/app.h"
#include "data/bar_ntx.h"
#include "data/network.h"

namespace kx::data {

bool index_needs_rebuild(App& app, const std::string& dbf, const std::string& ntx,
                         bool check_open) {
  if (!app.dos.file(ntx) || carries_bar_ntx(app, ntx)) return true;
  if (!check_open) return false;
  const std::string table = host_of(app, dbf + ".DBF");
  const std::string index = host_of(app, ntx);
  if (table.empty() || index.empty()) return false;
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
  return culprit;
}

}  // namespace kx::data
