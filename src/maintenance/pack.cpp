// ICD92310, the pack: the live records of the code table, in code order,
// through TEMPPACK.DBF and back over ICD9.DBF.
#include "data/network.h"
#include "data/open_lock.h"
#include "maintenance/deletions.h"
#include "maintenance/pack_bar.h"
#include "maintenance/table_steps.h"
#include "platform/core/program_end.h"
#include "ui/dialog.h"
#include "ui/error_handlers.h"

namespace kx::maint {

void ICD92310(App& app) {
  KX_PROC(app, "ICD92310");
  // A link under the work table's name: no pack, the table as it was.
  if (refuse_linked_work_table(app, "TEMPPACK.DBF")) return;
  const std::string pack_dos = data::data_file(app, "TEMPPACK.DBF");
  const std::string table_dos = data::data_file(app, "ICD9.DBF");
  const std::string pack_path = data_path(app, "TEMPPACK.DBF");

  // The live records copied into TEMPPACK.DBF: every record visited in code order; BAR_PACK draws
  // and decides.
  const bool hidden_before = app.db.deleted_hidden();
  app.db.set_deleted(false);
  {
    PackDisplay display;
    KX_DB(app, app.db.copy_to(pack_path, [&]() -> Result<bool> { return BAR_PACK(app, display); }));
  }
  // BAR_PACK hides deleted records again when it completes; a table without
  // records never calls it.
  app.db.set_deleted(hidden_before);

  // The code table closed, so that the copy back can replace it.
  app.db.close();

  // The copy back replaces ICD9.DBF atomically (old table or complete
  // copy, never a part); the work file goes only after a successful copy.
  // The indexes go first: once the copy is back they would not match the
  // record numbers, and the caller rebuilds them in any case. A copy that
  // fails on the disk (full, unwritable) is not passed over in silence: it
  // goes to the run-time handlers, with ICD9.DBF the old table and
  // TEMPPACK.DBF the packed one; a copy refused by another station's copy
  // leaves both the same way and the reopen follows.
  if (app.fs.exists(pack_path)) {
    discard_code_indexes(app);
    Status copied = data::copy_file(app, pack_dos, table_dos);
    if (copied) {
      KX_DB(app, app.db.erase(pack_path));
    } else if (copied.code() != Err::Busy) {
      KX_DB(app, copied);
    }
  }

  // The packed table reopened exclusively; giving the reopen up ends the
  // program with File Maintenance Error 001.
  if (!data::OPENFILE(app, data::data_file(app, "ICD9"), true)) {
    ui::DISP_ERROR(app.ui, "File Maintenance Error 001");
    throw ProgramEnd{1, "File Maintenance Error 001"};
  }
}

}  // namespace kx::maint
