#include "maintenance/load_convert.h"

#include "maintenance/asc_rows.h"
#include "maintenance/table_steps.h"
#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/error_handlers.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::maint {

namespace {

void status_line(App& app, const char* text) {
  ui::Ui& u = app.ui;
  ui::COLOR_N(u);
  ui::say(u, 20, 19, std::string(41, ' '));
  ui::COLOR_E2(u);
  ui::CENTERMSG(u, 20, text);
  show_now(app);
}

// Appends one record with its three values in one write: a failing disk
// leaves no blank or half-filled record behind, only the records appended
// before it. The failure goes to the handlers.
void append_record(App& app, const CodeRecord& rec) {
  KX_DB(app,
        app.db.append_record(
            {{"CODE", Value(rec.code)}, {"R_NO", Value(rec.r_no)}, {"DESC", Value(rec.desc)}}));
}

}  // namespace

long convert_distribution_file(App& app, const std::string& source) {
  KX_PROC(app, "ICD92200");
  const std::string temp1 = data_path(app, "TEMP1.DBF");
  const std::string icd9 = data_path(app, "ICD9.DBF");
  const std::string source_path =
      app.dos.host_path(source).is_ok() ? *app.dos.host_path(source) : "";

  // 10.1
  app.db.close_all();
  erase_if_exists(app, temp1);
  create_through_structure(app, temp1, {{"DATA", 'C', static_cast<int>(kRowWidth), 0, 0}});

  // 10.2-10.3
  ui::show_cursor(app.ui, false);
  status_line(app, "** READING DISKETTE FILE **");
  app.db.close_all();
  KX_DB(app, app.db.select(1));
  KX_DB(app, app.db.use(temp1));
  // An end-of-file byte in the middle of a file ends no row: every line of
  // the file is read.
  KX_DB(app, app.db.append_from_text(source_path, /*eof_byte_ends=*/false));
  app.db.close_all();

  // 10.4
  if (!app.fs.exists(icd9)) create_through_structure(app, icd9, code_table_fields());

  // 10.5-10.6. The indexes go before the first record is appended: from here
  // until the rebuild of step 13 they would not cover the table.
  status_line(app, "** BUILDING ICD-9 FILE **");
  discard_code_indexes(app);
  KX_DB(app, app.db.select(1));
  KX_DB(app, app.db.use(icd9));
  KX_DB(app, app.db.select(2));
  KX_DB(app, app.db.use(temp1));
  KX_DB(app, app.db.go_top());
  RowConverter conv;
  long appended = 0;
  while (!app.db.eof()) {
    const Value data = KX_DB(app, app.db.field("DATA"));
    if (auto rec = conv.convert(data.is_char() ? data.str() : std::string())) {
      KX_DB(app, app.db.select(1));
      append_record(app, *rec);
      ++appended;
      KX_DB(app, app.db.select(2));
    }
    KX_DB(app, app.db.skip(1));
  }

  // 10.7
  app.db.close_all();
  erase_if_exists(app, temp1);
  return appended;
}

}  // namespace kx::maint
