#include "search/transfer.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/app.h"
#include "data/code_table.h"
#include "data/open_lock.h"
#include "data/practice_table.h"
#include "platform/console/keys.h"
#include "ui/colour.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::search {

namespace {

using data::kCodeArea;
using data::kPracticeArea;
const std::string kHeaderTitle = "ICD-9-CM DIAGNOSTIC CODES";

std::string padded(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// Area 9 holds the practice table; when it was not there at start-up and
// the file has appeared since, it is opened now as start-up would have
// opened it (missing indexes rebuilt). False when it cannot be had (the
// user gave up the wait, or the table is one this system cannot use).
bool practice_table_ready(App& app) {
  KX_DB(app, app.db.select(kPracticeArea));
  if (app.db.used()) return true;
  if (!data::practice_table_usable(app)) return false;
  if (!data::OPEN_ALL(app, !data::networked(app))) return false;
  KX_DB(app, app.db.select(kPracticeArea));
  return true;
}

using Fields = std::vector<std::pair<std::string, Value>>;

// One step: seek `key`; when missing, append a record holding `fields` (in
// one write, so a failing disk leaves no blank or half-filled record: a
// blank code under "99" would read as a second header), sought again under
// the append lock so that two stations adding the same key leave one
// record; when there (or added by another station meanwhile), change it
// under its record lock with `on_found`, when given. Each write is
// committed before its lock is released. A refused append or lock given up:
// nothing written.
void write_step(App& app, const std::string& key, const Fields& fields,
                const std::function<void()>& on_found) {
  const std::optional<bool> found = data::seek_for_add(app, Value(key));
  if (!found) return;
  if (!*found) {
    const data::AddResult added = data::add_record_unless(app, Value(key), fields);
    if (added == data::AddResult::GaveUp) return;
    if (added == data::AddResult::Added) {
      KX_DB(app, app.db.commit());
      app.db.unlock();
      return;
    }
  }
  if (!on_found || !data::RECLOCK(app)) return;
  on_found();
  KX_DB(app, app.db.commit());
  app.db.unlock();
}

}  // namespace

void write_transfer(App& app, const std::string& mcode, const std::string& mdesc) {
  if (practice_table_ready(app)) {
    const Date today = app.dos.today();
    const std::string mtable = "99" + std::string(8, ' ');
    const std::string mxkey = "99" + padded(mcode, 6) + "  ";

    write_step(
        app, mtable,
        {{"CHG_TABLE", Value("99")}, {"CHG_DESC", Value(kHeaderTitle)}, {"LUPDATE", Value(today)}},
        {});

    write_step(app, mxkey,
               {{"CHG_TABLE", Value("99")},
                {"CHG_CODE", Value(mcode)},
                {"CHG_DESC", Value(mdesc)},
                {"LUPDATE", Value(today)}},
               [&] {
                 // The description moves the key of the second index; the
                 // date, written only after it, moves none.
                 if (!data::replace_with_wait(app, "CHG_DESC", Value(mdesc))) return;
                 KX_DB(app, app.db.replace("LUPDATE", Value(today)));
               });
  }
  KX_DB(app, app.db.select(kCodeArea));
}

void transfer_code(App& app, uint32_t record) {
  ui::Ui& ui = app.ui;
  KX_DB(app, app.db.select(kCodeArea));
  KX_DB(app, app.db.go_to(record));
  Value code = KX_DB(app, app.db.field("CODE"));
  Value desc = KX_DB(app, app.db.field("DESC"));
  std::string mcode = padded(code.is_char() ? code.str() : "", 6);
  std::string mdesc = padded(desc.is_char() ? desc.str() : "", 32);

  const std::string mtemp = ui::save_screen(ui);
  ui::COLOR_S(ui);
  ui::box_frame(ui, 7, 16, 11, 62, ui::kDoubleFrame + " ");
  ui::say(ui, 7, 27, "< ORSAMI ICD-9-CM UPDATE >");
  ui::say(ui, 8, 19, "Code     Description");
  ui::show_cursor(ui, true);
  ui::GET(ui, 9, 20, ui::FieldRef::text(mcode, "MCODE"));
  ui::GET(ui, 9, 28, ui::FieldRef::text(mdesc, "MDESC"), "@!");
  ui::CLEAR_GETS(ui);

  bool confirmed = false;
  for (;;) {
    std::string myn = "Y";
    ui::say(ui, 10, 32, "Correct (Y/N):");
    ui::GET(ui, 10, 47, ui::FieldRef::text(myn, "MYN"));
    if (ui::READ(ui, "ICD91100") == keys::kEsc) break;
    if (myn == "Y") {
      confirmed = true;
      break;
    }
    ui::GET(ui, 9, 28, ui::FieldRef::text(mdesc, "MDESC"), "@!");
    ui::READ(ui, "ICD91100");
  }

  if (confirmed) write_transfer(app, mcode, mdesc);
  ui::restore_screen(ui, mtemp);
  ui::COLOR_N(ui);
}

}  // namespace kx::search
