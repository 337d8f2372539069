/*
 * Sets up the program's state for one command and opens its tables, shared or exclusive. configure
 * comes first, since it sets variables the opening methods read, such as NETWORKED; then
 * open_for_reading or open_exclusively is called, and close, also run by the destructor, ends the
 * work. A failure comes back as a CommandError with a status and a message, which for a table in
 * use names the stations found by holders_of.
 */
#include "cli/station.h"

#include "data/code_table.h"
#include "data/keep_code_table.h"
#include "data/network.h"
#include "data/practice_table.h"
#include "data/wait_box.h"
#include "maintenance/table_steps.h"
#include "platform/console/cp437.h"
#include "platform/core/text.h"
#include "shell/config.h"
#include "ui/colour.h"
#include "ui/screen.h"

namespace kx::cli {

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// app_ is built from console_ and env_, so both have to be declared before it in the class.
Station::Station(FileSystem& fs, const Environment& env, std::string working_dir)
    : env_({}, &env), app_(console_, fs, env_, std::move(working_dir)) {}

Station::~Station() { close(); }

std::optional<CommandError> Station::configure() {
  App& app = app_;
  const std::string& dir = app.dos.working_dir();
  if (!app.fs.list_dir(dir)) return CommandError{kDataError, dir + ": no such directory"};

  // The switches and shared state of start-up.
  app.db.set_deleted(true);
  app.db.set_exclusive(false);
  app.vars.set("MSTATUS_S", Value(113));
  app.vars.set("SINGLEB", Value(ui::kSingleB));
  app.vars.set("ICD_HNDL", Value(0));

  shell::set_mmd_defaults(app);
  // kKorvalexMem is tried only when kOrsamiMem is not restored, and kProgramMem only when one of
  // the two was; if the chain fails, the command stops here.
  const bool practice =
      shell::restore_mem(app, shell::kOrsamiMem) || shell::restore_mem(app, shell::kKorvalexMem);
  shell::set_icd_defaults(app);
  const bool program = practice && shell::restore_mem(app, shell::kProgramMem);
  if (!program) {
    return CommandError{kDataError, "KORVALEX was never set up in " + dir +
                                        ": start korvalex there once to set it up."};
  }
  // Without ICD_USERS the value is 1 and the station counts as not networked; N_READY is asked
  // only when the value is a question mark.
  const bool networked = app.vars.str("ICD_USERS", "1") == "?" && data::N_READY(app);
  app.vars.set("NETWORKED", Value(networked));
  // Converted first so that six bytes are six characters; the trim follows the cut, so the name
  // can come out shorter.
  app.vars.set("MYID",
               Value(text::upper(text::trim(utf8_to_cp437(data::N_WHOAMI(app)).substr(0, 6)))));
  app.vars.set("MMD_MODULE", Value("KORVALEX"));
  if (data_dir().empty()) {
    return CommandError{kDataError, std::string("the data drive ") + data::data_drive(app) +
                                        ": is not mapped to a directory (KORVALEX_DRIVE_" +
                                        data::data_drive(app) + ")."};
  }
  return std::nullopt;
}

std::string Station::data_dir() {
  auto d = app_.dos.drive_dir(data::data_drive(app_));
  return d ? *d : std::string();
}

std::vector<std::string> Station::holders_of(const std::string& dos_name) {
  std::vector<std::string> names;
  data::join_station(app_);
  const std::string stations = data::N_CHECKU(app_, dos_name);
  // Each byte of the result is a station number, and the cast keeps numbers above 127 from going
  // negative. This station's own number is left out.
  for (char s : stations) {
    const int n = static_cast<unsigned char>(s);
    if (n == app_.net.station()) continue;
    names.push_back(data::station_name(app_, n));
  }
  return names;
}

std::optional<CommandError> Station::held_error(const std::string& dos_name, int status) {
  // Asked after the refusal, so the holder may have let go by then; an empty list falls back to
  // kUnnamedHolder.
  std::vector<std::string> names = holders_of(dos_name);
  // Drops the drive: X:ICD9.DBF gives ICD9.DBF, and without a colon npos + 1 wraps to 0 and keeps
  // the whole name.
  const std::string file = dos_name.substr(dos_name.find(':') + 1);
  if (names.empty()) names.push_back(data::kUnnamedHolder);
  return CommandError{status, file + " is in use by: " + join_names(names)};
}

std::optional<CommandError> Station::open_for_reading() {
  App& app = app_;
  const std::string table = data::data_file(app, "ICD9.DBF");
  if (!app.dos.file(table)) {
    return CommandError{kDataError, "there is no code table: " + maint::data_path(app, "ICD9.DBF") +
                                        " does not exist."};
  }
  const bool exclusive = !app.vars.logical("NETWORKED", false);
  if (!data::OPEN_ICD9(app, exclusive)) return held_error(table, kDataError);
  return std::nullopt;
}

std::optional<CommandError> Station::open_exclusively(bool practice_table) {
  App& app = app_;
  const std::string table = data::data_file(app, "ICD9.DBF");
  if (!app.dos.file(table)) {
    return CommandError{kDataError, "there is no code table: " + maint::data_path(app, "ICD9.DBF") +
                                        " does not exist."};
  }
  const std::string practice = data::data_file(app, "CHGTABLE.DBF");
  // The practice table is taken first; when the code table then fails, it stays open until close
  // runs.
  if (practice_table && app.dos.file(practice)) {
    // A practice table this system cannot use fails only the command that
    // needs it, as the program leaves out only the transfer.
    const std::string why = data::practice_table_problem(app);
    if (!why.empty()) return CommandError{kPracticeUnusable, why + "; no transfers"};
    if (!holders_of(practice).empty()) return held_error(practice, kHeld);
    if (!data::OPEN_ALL(app, true)) return held_error(practice, kHeld);
  }
  if (!holders_of(table).empty()) return held_error(table, kHeld);
  std::string refused;
  // A refusal text gives kDataError, since waiting for other stations would not help; without one
  // the table is reported as held, with kHeld.
  if (!data::keep_code_table(app, &refused)) {
    if (!refused.empty()) return CommandError{kDataError, refused + "; the command changes it"};
    return held_error(table, kHeld);
  }
  return std::nullopt;
}

// The code table is released last, after close_all.
void Station::close() {
  maint::close_fulltext(app_);
  app_.db.close_all();
  data::release_code_table(app_);
}

}  // namespace kx::cli
