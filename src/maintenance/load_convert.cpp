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

// TEMP1 rows read and code records appended at a time: one read of the rows
// and one write of the records (with one count update) per batch.
constexpr uint32_t kCopyBatch = 2048;
uint32_t copy_batch = kCopyBatch;

}  // namespace

void set_copy_batch_for_test(uint32_t rows) { copy_batch = rows ? rows : kCopyBatch; }

long convert_distribution_file(App& app, const std::string& source) {
  KX_PROC(app, "ICD92200");
  const std::string temp1 = data_path(app, "TEMP1.DBF");
  const std::string icd9 = data_path(app, "ICD9.DBF");
  const std::string source_path =
      app.dos.host_path(source).is_ok() ? *app.dos.host_path(source) : "";

  if (refuse_linked_work_table(app, "TEMP1.DBF")) return -1;

  // A fresh, empty work table.
  app.db.close_all();
  erase_if_exists(app, temp1);
  create_through_structure(app, temp1, {{"DATA", 'C', static_cast<int>(kRowWidth), 0, 0}});

  // Every line of the distribution file into the work table.
  ui::show_cursor(app.ui, false);
  status_line(app, "** READING DISKETTE FILE **");
  app.db.close_all();
  KX_DB(app, app.db.select(1));
  KX_DB(app, app.db.use_work_table(temp1));
  // An end-of-file byte in the middle of a file ends no row: every line of
  // the file is read.
  KX_DB(app, app.db.append_from_text(source_path, /*eof_byte_ends=*/false));
  app.db.close_all();

  // The code table created empty the first time.
  if (!app.fs.exists(icd9)) create_through_structure(app, icd9, code_table_fields());

  // The work table's rows converted into code records. The indexes go
  // before the first record is appended: from here until the load's closing
  // rebuild they would not cover the table.
  status_line(app, "** BUILDING ICD-9 FILE **");
  discard_code_indexes(app);
  KX_DB(app, app.db.select(1));
  KX_DB(app, app.db.use(icd9));
  KX_DB(app, app.db.select(2));
  KX_DB(app, app.db.use_work_table(temp1));
  // Each batch of records goes in with one write: a failing disk leaves no
  // blank or half-filled record behind, only the batches appended before
  // it. The failure goes to the handlers.
  RowConverter conv;
  long appended = 0;
  const bool hidden = app.db.deleted_hidden();
  const uint32_t rows = app.db.lastrec();
  std::vector<std::vector<std::pair<std::string, Value>>> batch;
  for (uint32_t from = 1; from <= rows; from += copy_batch) {
    KX_DB(app, app.db.select(2));
    const auto run = KX_DB(app, app.db.read_field_run("DATA", from, copy_batch));
    batch.clear();
    for (size_t i = 0; i < run.values.size(); ++i) {
      if (hidden && run.deleted[i]) continue;
      const Value& data = run.values[i];
      if (auto rec = conv.convert(data.is_char() ? data.str() : std::string()))
        batch.push_back(
            {{"CODE", Value(rec->code)}, {"R_NO", Value(rec->r_no)}, {"DESC", Value(rec->desc)}});
    }
    if (batch.empty()) continue;
    KX_DB(app, app.db.select(1));
    KX_DB(app, app.db.append_records(batch));
    appended += static_cast<long>(batch.size());
  }

  // The work table erased.
  app.db.close_all();
  erase_if_exists(app, temp1);
  return appended;
}

}  // namespace kx::maint
