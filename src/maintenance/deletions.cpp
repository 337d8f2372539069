// ICD92300, the CODE DELETIONS menu and its actions.
#include "maintenance/deletions.h"

#include <string>

#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/disk_space.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "maintenance/deletion_ranges.h"
#include "maintenance/table_steps.h"
#include "platform/console/keys.h"
#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/lightbar.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::maint {

namespace {

constexpr const char* kEntry4Line1 = " (4) codes V01-V82.9 File ICD9D91.ASC";
constexpr const char* kEntry4Line2 = "& E800-E999";

void draw_entry4_block(ui::Ui& u) {
  ui::SCROLL(u, 13, 19, 14, 56, 0, u.colour.standard);
  ui::say(u, 13, 20, "(4) codes V01-V82.9 File ICD9D91.ASC");
  ui::say(u, 14, 28, kEntry4Line2);
}

ui::LightBar deletion_bar() {
  ui::LightBar bar;
  bar.options = {
      {9, 19, " (D)elete 'ALL' codes on file.        ", {}},
      {10, 19, " (1) codes 001-389.9 File ICD9A91.ASC ", {}},
      {11, 19, " (2) codes 390-799.9 File ICD9B91.ASC ", {}},
      {12, 19, " (3) codes 800-999.9 File ICD9C91.ASC ", {}},
      {13, 19, kEntry4Line1, draw_entry4_block},
      {15, 19, " (R)eorganize file into code order.   ", {}},
      {16, 19, "             <ESC>=Exit               ", {}},
  };
  bar.optkeys = "D1234R";
  bar.start = 1;
  bar.highlight = [](ui::Ui& u) { ui::COLOR_M(u); };
  bar.normal = [](ui::Ui& u) { ui::COLOR_N(u); };
  return bar;
}

void draw_menu(ui::Ui& u, const ui::LightBar& bar) {
  ui::COLOR_N(u);
  ui::clear_rect(u, 8, 18, 17, 57);
  ui::frame_double(u, 8, 18, 17, 57);
  ui::say(u, 8, 30, "< CODE DELETIONS >");
  for (const auto& o : bar.options) ui::say(u, o.row, o.col, o.text);
  ui::say(u, 14, 28, kEntry4Line2);
}

// The table's size and the free space, for information before the go-ahead.
void size_display(App& app) {
  ui::Ui& u = app.ui;
  data::ICD9_SL1(app);
  const double mfsize =
      static_cast<double>(app.db.record_length()) * app.db.lastrec() + app.db.header_length() + 1;
  const double mspace = static_cast<double>(data::data_drive_space(app));
  ui::SETCOLOR(u, "");
  ui::say(u, 20, 29, "FILE:                       ");
  ui::say(u, 20, 35, data::data_file(app, "ICD9.DBF"));
  ui::say(u, 21, 23, "CURRENT FILE SIZE...:");
  show_bytes(u, 21, 45, static_cast<int64_t>(mfsize));
  ui::say(u, 22, 23, "AVAILABLE DISK SPACE:");
  show_bytes(u, 22, 45, static_cast<int64_t>(mspace));
}

// Marks every record of the scan deleted, each under its own record lock
// and commit. A record whose lock is given up is left as it is.
void delete_scan(App& app, const RangeScan& scan) {
  KX_DB(app, app.db.seek(Value(scan.seek_key)));
  while (!app.db.eof()) {
    const Value code = KX_DB(app, app.db.field("CODE"));
    if (!scan.continues(code.is_char() ? code.str() : std::string())) break;
    if (data::RECLOCK(app)) {
      KX_DB(app, app.db.delete_record());
      KX_DB(app, app.db.commit());
      app.db.unlock();
    }
    KX_DB(app, app.db.skip(1));
  }
}

void delete_range(App& app, char key) {
  data::ICD9_SL1(app);
  const bool softseek_before = app.db.softseek();
  app.db.set_softseek(true);
  for (const RangeScan& scan : deletion_scans(key)) delete_scan(app, scan);
  app.db.set_softseek(softseek_before);
  ui::COLOR_E(app.ui);
  ui::say(app.ui, 24, 26, "* REMOVING DELETED RECORDS *");
  show_now(app);
  ICD92310(app);
}

// Action D. True when the fresh table is open with both indexes rebuilt
// (the action ends there); false when the reopen was given up.
//
// The indexes go first; the table is then replaced by ICD9_FL1 in one step
// (the engine writes the new table under another name and renames it over
// the old one), so that a failure at any point leaves the old table or the
// new empty one on the disk, never none, and the next start builds the
// missing indexes over whichever it is. ICD9.IA is among them: the index of
// the old table would still name records that no longer exist.
bool delete_all(App& app) {
  data::ICD9_SL1(app);
  close_fulltext(app);
  app.db.close();
  discard_code_indexes(app);
  data::ICD9_FL1(app);
  app.db.close_all();
  const bool ia_existed = app.fs.exists(data_path(app, "ICD9.IA"));
  if (!data::OPEN_ICD9(app, true)) return false;
  if (!ia_existed) return true;  // OPEN_ICD9 built it over the empty table
  close_fulltext(app);
  app.vars.set("ICD_HNDL",
               Value(cfts::CFTS_INDEX(app, data_path(app, "ICD9.IA"), data::kIaBufferKb)));
  return true;
}

}  // namespace

void ICD92300(App& app) {
  KX_PROC(app, "ICD92300");
  ui::Ui& u = app.ui;
  const ui::LightBar bar = deletion_bar();

  // The menu; Esc leaves it.
  draw_menu(u, bar);
  const ui::LightBarResult choice = ui::LIGHTBAR(u, bar);
  if (choice.key == keys::kEsc || choice.newchoice < 1 || choice.newchoice > 6) return;
  const char action = bar.optkeys[static_cast<size_t>(choice.newchoice - 1)];

  // The table's size and the free space, then the go-ahead: only Y goes on.
  size_display(app);
  ui::show_cursor(u, true);
  std::string myn = "N";
  ui::say(u, 24, 31, "Continue (Y/N):");
  ui::GET(u, 24, 47, ui::FieldRef::text(myn, "MYN"), "Y");
  ui::READ(u, "ICD92300");
  ui::show_cursor(u, false);
  if (ui::last_key(u) == keys::kEsc || myn != "Y") {
    ui::COLOR_N(u);
    return;
  }

  // The chosen deletion: every code (done there), the removal of deleted
  // records, or one file's range of codes.
  ui::say(u, 24, 30, "* DELETING RECORDS *");
  show_now(app);
  switch (action) {
    case 'D':
      if (delete_all(app)) {
        ui::COLOR_N(u);
        return;
      }
      break;
    case 'R':
      data::ICD9_SL1(app);
      ui::COLOR_E(u);
      ui::say(u, 24, 25, "* REORGANIZING ICD-9-CM FILE *");
      show_now(app);
      ICD92310(app);
      break;
    default:
      delete_range(app, action);
      break;
  }

  // Both code indexes rebuilt over what the table now holds.
  const std::string mmsg = " ** BUILDING ICD-9 INDEX FILE **    ";
  ui::SETCOLOR(u, "");
  ui::say(u, 24, 0, std::string(80, ' '));
  ui::COLOR_E(u);
  ui::CENTERMSG(u, 24, mmsg);
  show_now(app);
  rebuild_code_indexes(app);

  // Back in the normal scheme for the utilities menu.
  ui::COLOR_N(u);
}

}  // namespace kx::maint
