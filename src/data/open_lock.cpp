#include "data/open_lock.h"

#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "data/bar_ntx.h"
#include "data/network.h"
#include "data/wait_box.h"
#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "ui/error_handlers.h"
#include "ui/screen.h"

namespace kx::data {
namespace {

constexpr const char* kOpenLast = "Currently attempting to open file.  Press ESC to quit.";

// A file name or alias as the boxes show it: upper case, without the
// blanks that pad it.
std::string upper_trimmed(const std::string& s) {
  return text::upper(text::trim(s, text::Side::Right));
}

// The host path of a DOS name; the DOS name itself when it cannot be mapped
// (the engine then reports the file as not found).
std::string host_or_name(App& app, const std::string& dos_name) {
  std::string h = host_of(app, dos_name);
  return h.empty() ? dos_name : h;
}

// Retries of a refused lock whose holder cannot be named before a box says
// so: the first at once, the others a timer tick apart.
constexpr int kUnnamedRetries = 5;
// Retries, at once, of a refused open whose holder cannot be named.
constexpr int kUnnamedOpenRetries = 2;

bool lock_wait(App& app, bool whole_file) {
  networked(app);
  WaitBox box(app);
  int unnamed = 0;
  for (;;) {
    bool granted = whole_file ? KX_DB(app, app.db.flock()) : KX_DB(app, app.db.rlock());
    if (granted) {
      box.end();
      return true;
    }
    std::string holders = whole_file ? N_CHECK(app) : N_CHECK(app, app.db.recno());
    // No holder found: it let go between the refusal and the question (or
    // holds no station number). Try again, a few times, rather than show a
    // box that names nobody for two seconds. Esc typed meanwhile gives up
    // as usual.
    if (holders.empty() && unnamed < kUnnamedRetries) {
      if (unnamed++ > 0 && ui::WAITKEY(app.ui, 1) == keys::kEsc) {
        box.end();
        return false;
      }
      continue;
    }
    unnamed = 0;
    if (whole_file) {
      const StationBoxTexts t = file_lock_texts();
      box.show_stations(t.headline, t.prefix, holders, t.last_line);
    } else {
      box.show_stations("Unable to lock record at this time.",
                        "This record is locked by:  ", holders,
                        "Currently attempting to lock record.  Press ESC to quit.");
    }
    if (box.wait_for_esc()) {
      box.end();
      return false;
    }
  }
}

}  // namespace

void log_open_note(App& app) {
  const std::string note = app.db.take_open_note();
  if (note.empty()) return;
  ui::ErrorSite site = ui::error_site(app);
  ui::write_error_log(site, ui::message_with_detail({app.proc_name,
                                                     app.proc_line,
                                                     "table repaired",
                                                     {},
                                                     ui::detail_text(Status(Err::Io, note))}));
}

bool networked(App& app) {
  const Value* v = app.vars.find("NETWORKED");
  if (!v || !v->is_logical()) {
    app.vars.set("NETWORKED", N_READY(app));
    v = app.vars.find("NETWORKED");
  }
  return v->logical();
}

bool OPENFILE(App& app, const std::string& dbfile, bool exclusive,
              const std::vector<std::string>& indexes) {
  KX_PROC(app, "OPENFILE");
  const bool net = networked(app);
  join_station(app);
  register_bar_ntx(app);
  app.db.close();

  const std::string table = dbfile + ".DBF";
  const std::string shown_name = upper_trimmed(dbfile);
  std::vector<std::string> index_paths;
  for (const std::string& ix : indexes) index_paths.push_back(host_or_name(app, ix + ".NTX"));

  enum class Box { None, Find, InUse };
  Box box_kind = Box::None;
  WaitBox box(app);
  int unnamed = 0;
  auto give_up = [&] {
    box.end();
    return false;
  };

  for (;;) {
    // The table file must exist.
    std::optional<std::string> found;
    while (!(found = app.dos.existing_path(table))) {
      box.show_fixed(9, 4, 13, 74, "Unable to find " + shown_name + " at this time.", kOpenLast);
      box_kind = Box::Find;
      if (box.wait_for_esc()) return give_up();
    }
    if (box_kind == Box::Find) {
      box.end();
      box_kind = Box::None;
    }

    if (exclusive || !net) app.db.set_exclusive(true);

    // A single-user installation never opens a file another station has
    // open. This station's own tag is no other station's (the code table it
    // keeps carries it while closed).
    if (!net) {
      auto others = [&] {
        std::string holders = app.net.checku(*found);
        std::erase(holders, static_cast<char>(app.net.station()));
        return holders;
      };
      for (std::string holders; !(holders = others()).empty();) {
        box.show_stations("Configured for non network use, unable to open file " + dbfile,
                          "This file is in use by:  ", holders, kOpenLast);
        box_kind = Box::InUse;
        if (box.wait_for_esc()) return give_up();
        found = host_of(app, table);
      }
    }

    const std::string path = found->empty() ? table : *found;
    // The open leaves the table on its first record in the first index's
    // order, read under that index's update byte; another station may be
    // changing the index by the time it returns, so it is not read again.
    bool opened = KX_USE(app, table, app.db.use(path, index_paths));
    if (net) app.db.set_exclusive(false);
    if (opened) {
      log_open_note(app);
      box.end();
      return true;
    }

    // Refused by another holder: list who has it and try again. No holder
    // found: it let go between the refusal and the question (a station
    // closing the table to open it again), or holds no station number. Try
    // again at once, twice, rather than show a box that names nobody while
    // the table may already be free; the keys typed stay for the box.
    std::string holders = N_CHECKU(app, table);
    if (holders.empty() && unnamed < kUnnamedOpenRetries) {
      ++unnamed;
      continue;
    }
    unnamed = 0;
    if (net) {
      const StationBoxTexts t = open_refused_texts(shown_name);
      box.show_stations(t.headline, t.prefix, holders, t.last_line);
    } else {
      box.show_stations("Configured for non network use, unable to open file " + dbfile,
                        "This file is in use by:  ", holders, kOpenLast);
    }
    box_kind = Box::InUse;
    if (box.wait_for_esc()) return give_up();
  }
}

bool RECLOCK(App& app) {
  KX_PROC(app, "RECLOCK");
  return lock_wait(app, false);
}

bool FILELOCK(App& app) {
  KX_PROC(app, "FILELOCK");
  return lock_wait(app, true);
}

namespace {

constexpr const char* kAddLine1 = " at this time.";
constexpr const char* kAddLine2 = "Currently attempting to add record.  Press ESC to quit.";

// The append loop of ADDRECORD: `attempt` is tried at once, then with the
// waiting box every two seconds while the table or an index refuses it
// (the add box, unless `line1` and `line2` name another). Its result, or
// nullopt when the user gave up the wait.

std::optional<bool> add_with_wait(App& app, const std::function<Result<bool>()>& attempt,
                                  const std::string& line1 = {}, const std::string& line2 = {}) {
  networked(app);
  auto once = [&]() -> std::optional<bool> {
    app.proc_line = __LINE__;
    auto got = attempt();
    if (got) return *got;
    // Refused by another holder (the table's append lock, a record lock or
    // an index's update lock): the box waits for it; anything else ends.
    if (!app.db.neterr() && got.status().code() != Err::Busy) {
      ui::ErrorSite site = ui::error_site(app);
      ui::engine_failure(site, got.status(), __LINE__);
    }
    return std::nullopt;
  };
  if (auto got = once()) return got;
  WaitBox box(app);
  for (;;) {
    if (auto got = once()) {
      box.end();
      return got;
    }
    box.show_fixed(9, 8, 13, 70,
                   line1.empty()
                       ? "Unable to add a record in " + upper_trimmed(app.db.alias()) + kAddLine1
                       : line1,
                   line2.empty() ? kAddLine2 : line2);
    if (box.wait_for_esc()) {
      box.end();
      return std::nullopt;
    }
  }
}

}  // namespace

bool ADDRECORD(App& app, const std::vector<std::pair<std::string, Value>>& fields) {
  KX_PROC(app, "ADDRECORD");
  return add_with_wait(app,
                       [&]() -> Result<bool> {
                         Status st = app.db.append_record(fields);
                         if (!st) return st;
                         return true;
                       })
      .has_value();
}

std::optional<bool> seek_for_add(App& app, const Value& key) {
  KX_PROC(app, "ADDRECORD");
  return add_with_wait(app, [&] { return app.db.seek(key); });
}

bool replace_with_wait(App& app, const std::string& field, const Value& value) {
  return add_with_wait(
             app,
             [&]() -> Result<bool> {
               Status st = app.db.replace(field, value);
               if (!st) return st;
               return true;
             },
             "Unable to lock record at this time.",
             "Currently attempting to lock record.  Press ESC to quit.")
      .has_value();
}

AddResult add_record_unless(App& app, const Value& key,
                            const std::vector<std::pair<std::string, Value>>& fields) {
  KX_PROC(app, "ADDRECORD");
  auto got = add_with_wait(app, [&] { return app.db.append_record_unless(key, fields); });
  if (!got) return AddResult::GaveUp;
  return *got ? AddResult::Added : AddResult::Present;
}

}  // namespace kx::data
