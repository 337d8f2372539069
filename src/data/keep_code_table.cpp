#include "data/keep_code_table.h"

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/network.h"
#include "ui/dialog.h"
#include "ui/error_handlers.h"

namespace kx::data {

namespace {

// Why a table this user may only read cannot be kept: the keep, like the
// exclusive open, needs the file open for writing, and without it other
// stations would get in while the maintenance run changes the table and
// builds its indexes afresh under them.
constexpr const char* kReadOnlyTable = "ICD9.DBF: cannot be written (this user may only read it)";

}  // namespace

bool keep_code_table(App& app, std::string* refused) {
  for (;;) {
    // Waits in the box while another station has the table.
    if (!OPEN_ICD9(app, true)) return false;
    // The keeping handle locks the table apart from the open one, which
    // must be closed for it (its own use of the table is in the way).
    cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL", 0)));
    KX_DB(app, app.db.select(kCodeArea));
    app.db.close();
    app.proc_line = __LINE__ + 1;
    const Status kept = app.db.keep_table(host_of(app, data_file(app, "ICD9.DBF")));
    if (kept) {
      if (OPEN_ICD9(app, true)) return true;
      app.db.release_table();
      return false;
    }
    // Another station opened it in between: wait for it in the box again.
    if (kept.code() == Err::Busy) continue;
    if (kept.code() != Err::Access) KX_DB(app, kept);
    ui::ErrorSite site = ui::error_site(app);
    ui::write_error_log(
        site, ui::message_with_detail({app.proc_name, app.proc_line, "open error",
                                       Value(data_file(app, "ICD9.DBF")), kReadOnlyTable}));
    if (refused) {
      *refused = kReadOnlyTable;
    } else {
      ui::DISP_ERROR(app.ui, std::string(kReadOnlyTable) + "; no utilities");
    }
    return false;
  }
}

void release_code_table(App& app) { app.db.release_table(); }

}  // namespace kx::data
