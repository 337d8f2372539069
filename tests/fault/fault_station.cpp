/*
 * Builds a throwaway installation under a temporary directory, runs program states over it and
 * answers their error boxes by script. An Installation's environment map points drives C and A at
 * its directories; a Station copies that map, starts over the given file system and hooks console
 * reads, so answer() sees the screen at every read and pushes keys. A test can call
 * startup_state() and then open_tables(), which reads the NETWORKED variable set there, or run a
 * real start as next_start() does. run() turns the way a body ended into an Outcome.
 */
#include "fault/fault_station.h"

#include <filesystem>
#include <stdexcept>

#include "data/code_table.h"
#include "data/network.h"
#include "data/practice_table.h"
#include "platform/console/keys.h"
#include "platform/core/program_end.h"
#include "platform/xbase/engine.h"
#include "shell/startup.h"
#include "ui/form.h"
#include "ui/screen.h"
#include "ui/ui.h"

namespace kx::faulttest {

namespace fs = std::filesystem;

namespace {

// Throws std::runtime_error, which run() does not catch, so a broken fixture cannot pass for a
// program that ended.
void check(const Status& st, const std::string& what) {
  if (!st) throw std::runtime_error("fixture: " + what + ": " + st.message());
}

// Each row ends in a newline, so a text split over two rows is not found by a search.
std::string screen_text(const ScriptedConsole& c) {
  std::string s;
  for (int r = 0; r < VideoState::kRows; ++r) s += c.row_text(r) + "\n";
  return s;
}

// The configuration files of an installed program, written with the
// engine's memory-file writer.
void configure(const std::string& dir, const std::string& icd_users) {
  // An engine of its own on the real file system: faults set up in a station's file system do not
  // reach these writes.
  xbase::Engine db(posix_file_system(), system_clock());
  MemStore mmd;
  mmd.set("MMDPNAME", Value("FAULT TEST PRACTICE" + std::string(13, ' ')));
  mmd.set("MMDPZIP", Value("12345     "));
  mmd.set("MMDDSK", Value("C"));
  mmd.set("MMDDATE", Value(1));
  check(db.save_memory(dir + "/KORVALEX.MEM", mmd, "MMD"), "KORVALEX.MEM");
  MemStore icd;
  icd.set("ICD_USERS", Value(icd_users));
  icd.set("ICD_VER", Value("1.03"));
  icd.set("ICD_HNDL", Value(0));
  check(db.save_memory(dir + "/ICDMVBLS.MEM", icd, "ICD"), "ICDMVBLS.MEM");
}

}  // namespace

// ---------------------------------------------------------------------------

Installation::Installation(const std::string& icd_users) {
  dir = tmp.path() + "/work";
  floppy = tmp.path() + "/floppy_a";
  fs::create_directories(dir);
  fs::create_directories(floppy);
  configure(dir, icd_users);
}

std::map<std::string, std::string> Installation::environment(const std::string& station,
                                                             bool network) const {
  return {{"KORVALEX_DRIVE_C", dir},
          {"KORVALEX_DRIVE_A", floppy},
          {"KORVALEX_NETWORK", network ? "1" : "0"},
          {"KORVALEX_STATION", station},
          {"KORVALEX_DISKSPACE_C", "50000000"}};
}

// Matching files here are removed first, or an index absent from the source would stay behind
// beside a newly copied table. The .MEM files stay. `from` must be another directory, since the
// first loop would empty it.
void Installation::copy_data_from(const std::string& from) const {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".DBF" || ext == ".NTX" || ext == ".IA") fs::remove(e.path());
  }
  for (const auto& e : fs::directory_iterator(from)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".DBF" || ext == ".NTX" || ext == ".IA")
      fs::copy_file(e.path(), dir + "/" + e.path().filename().string(),
                    fs::copy_options::overwrite_existing);
  }
}

std::string Outcome::describe() const {
  switch (kind) {
    case Returned:
      return "returned " + std::to_string(status);
    case Ended:
      return "ended (" + std::to_string(status) + "): " + message;
    case ScriptOut:
      return "script ran out: " + message;
  }
  return "?";
}

// ---------------------------------------------------------------------------

Station::Station(const Installation& inst, FileSystem& fs, const std::string& name, bool network) {
  for (const auto& [k, v] : inst.environment(name, network)) env.set(k, v);
  start(inst.dir, &fs);
  // The hook captures this, so the Station must stay at its address while the console can still
  // read.
  console.set_read_hook([this](ScriptedConsole& c) { answer(c); });
}

void Station::answer(ScriptedConsole& c) {
  const std::string screen = screen_text(c);
  if (screens_.empty() || screens_.back() != screen) screens_.push_back(screen);
  // Keys already typed ahead are dropped, so that the box gets this answer and not the next key of
  // the script. The same box twice in a row is recorded once.
  auto reply = [&](const std::string& what, int key) {
    if (boxes_.empty() || boxes_.back() != what) boxes_.push_back(what);
    c.discard_typeahead();
    c.push_key(key);
  };
  if (screen.find("Retry? (Y/N)") != std::string::npos) {
    reply("Retry? (Y/N)", 'N');
  } else if (screen.find("Press ESC to quit") != std::string::npos) {
    // Records the message from "Unable" to the end of its row; screen_text() ends every row with a
    // newline, so the second find succeeds.
    size_t at = screen.find("Unable");
    reply(at == std::string::npos ? "Press ESC to quit"
                                  : screen.substr(at, screen.find('\n', at) - at),
          keys::kEsc);
  } else if (screen.find("File Maintenance Error") != std::string::npos) {
    reply("File Maintenance Error", keys::kEsc);
  } else if (c.pending_keys() == 0 && idle_answers_ < 8) {
    // With no key pending, ESC backs out of whatever is waiting, at most 8 times per Station; the
    // limit keeps a program that goes on reading from being fed forever.
    ++idle_answers_;
    c.push_key(keys::kEsc);
  }
  if (on_read) on_read(c);
}

bool Station::seen(const std::string& text) const {
  for (const std::string& s : screens_)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

// Keys are queued 10 ms apart and never before those of an earlier call. At 1000 ms, "ab" with a
// delay of 500 arrives at 1500 and 1510; a second call with a delay of 100 then begins at 1520,
// not 1100.
void Station::later(const std::string& text, int64_t delay_ms) {
  if (later_ms_ < console.virtual_clock().now_ms() + delay_ms)
    later_ms_ = console.virtual_clock().now_ms() + delay_ms;
  for (unsigned char ch : text) {
    console.push_key_at(later_ms_, ch);
    later_ms_ += 10;
  }
}

void Station::startup_state() {
  App& a = *app;
  a.db.set_deleted(true);
  ui::set_confirm(a.ui, true);
  ui::set_escape(a.ui, true);
  a.db.set_exclusive(false);
  a.vars.set("MSTATUS_S", Value(113));
  a.vars.set("SINGLEB", Value(ui::kSingleB));
  a.vars.set("DULLCLR", Value(ui::kDullClr));
  a.vars.set("ICD_HNDL", Value(0));
  a.vars.set("MMDDSK", Value("C"));
  const bool network = env.get("KORVALEX_NETWORK").value_or("0") == "1";
  a.vars.set("ICD_USERS", Value(network ? "?" : "1"));
  // N_READY is called only when the environment asks for a network; if it fails, the station
  // counts as single and open_tables() opens exclusively.
  const bool networked = network && data::N_READY(a);
  a.vars.set("NETWORKED", Value(networked));
  a.vars.set("MYID", Value(env.get("KORVALEX_STATION").value_or("").substr(0, 6)));
}

bool Station::open_tables() {
  App& a = *app;
  const bool exclusive = !a.vars.logical("NETWORKED", false);
  // The practice table is optional: a missing file is passed over, but one that is present and
  // fails to open ends the call before the ICD9 tables.
  if (a.dos.file(data::data_file(a, "CHGTABLE.DBF")) && !data::OPEN_ALL(a, exclusive)) return false;
  return data::OPEN_ICD9(a, exclusive);
}

// Only these two exceptions become an Outcome; others go on to the caller.
Outcome Station::run(const std::function<int()>& body) {
  Outcome o;
  try {
    o.status = body();
  } catch (const ScriptOutOfKeys& e) {
    o.kind = Outcome::ScriptOut;
    o.status = e.status;
    o.message = e.message;
  } catch (const ProgramEnd& e) {
    o.kind = Outcome::Ended;
    o.status = e.status;
    o.message = e.message;
  }
  return o;
}

// ---------------------------------------------------------------------------

std::string next_start(const Installation& inst) {
  // Uses the real file system, so this start meets only what the earlier run left on disk. An
  // empty result means success.
  Station st(inst, posix_file_system(), "CHECK");
  st.key(keys::kEnter);                                        // the date is correct
  st.later(std::string{static_cast<char>(keys::kEsc)} + "Y");  // at the MASTER MENU: Exit System
  const Outcome o = st.run([&] { return shell::ICD9X(*st.app, ""); });
  // Tested before the status, since a start that returned 0 without showing the menu must fail
  // too.
  if (!st.seen("MASTER MENU")) {
    std::string why = "the next start did not reach the MASTER MENU: " + o.describe();
    for (const std::string& b : st.boxes_answered()) why += "; answered '" + b + "'";
    return why;
  }
  if (o.kind != Outcome::Returned || o.status != 0)
    return "the next start ended badly: " + o.describe();
  return "";
}

// Values match fields by position. A short row leaves its remaining fields as append_blank() made
// them, surplus values are ignored, and rows beyond the end of `deleted` stay undeleted: three
// rows with {false, true} delete only the second.
void write_table(const std::string& path, const std::vector<FieldSpec>& fields,
                 const std::vector<std::vector<std::string>>& rows,
                 const std::vector<bool>& deleted) {
  xbase::Engine db(posix_file_system(), system_clock());
  db.set_exclusive(true);
  std::vector<xbase::FieldDef> defs;
  for (const FieldSpec& f : fields) defs.push_back({f.name, f.type, f.len, 0, 0});
  check(db.create_table(path, defs), path);
  check(db.select(1).status(), "select");
  check(db.use(path), path);
  for (size_t i = 0; i < rows.size(); ++i) {
    check(db.append_blank(), "append");
    for (size_t j = 0; j < fields.size() && j < rows[i].size(); ++j) {
      const FieldSpec& f = fields[j];
      // Date fields take their text in DTOS form, such as "19990131".
      Value v = f.type == 'D' ? Value(Date::from_dtos(rows[i][j])) : Value(rows[i][j]);
      check(db.replace(f.name, v), "replace " + f.name);
    }
    if (i < deleted.size() && deleted[i]) check(db.delete_record(), "delete");
  }
  check(db.commit(), "commit");
  db.close_all();
}

const std::vector<FieldSpec>& code_table_fields() {
  static const std::vector<FieldSpec> f = {{"CODE", 'C', 6}, {"R_NO", 'C', 1}, {"DESC", 'C', 67}};
  return f;
}

// LUPDATE comes last, so a row of three values leaves the date unset.
const std::vector<FieldSpec>& practice_table_fields() {
  static const std::vector<FieldSpec> f = {
      {"CHG_TABLE", 'C', 2}, {"CHG_CODE", 'C', 8}, {"CHG_DESC", 'C', 40}, {"LUPDATE", 'D', 8}};
  return f;
}

}  // namespace kx::faulttest
