#include "data/keep_code_table.h"

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/network.h"
#include "ui/error_handlers.h"

namespace kx::data {

bool keep_code_table(App& app) {
  for (;;) {
    // Waits in the box while another station has the table.
    if (!OPEN_ICD9(app, true)) return false;
    // The keeping handle locks the table apart from the open one, which
    // must be closed for it (its own use of the table is in the way).
    cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL", 0)));
    KX_DB(app, app.db.select(kCodeArea));
    app.db.close();
    const Status kept = app.db.keep_table(host_of(app, data_file(app, "ICD9.DBF")));
    // A table that cannot be kept otherwise (a file this user may only
    // read) is used as before, open exclusively, without the keep.
    if (kept || kept.code() != Err::Busy) {
      if (OPEN_ICD9(app, true)) return true;
      app.db.release_table();
      return false;
    }
    // Another station opened it in between: wait for it in the box again.
  }
}

void release_code_table(App& app) { app.db.release_table(); }

}  // namespace kx::data
