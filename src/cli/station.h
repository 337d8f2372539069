#pragma once
// One command-line run as a station of the practice: the same App the
// screens run on, over a console nobody sees (cli/batch_console.h), set up
// from the configuration files of its directory exactly as start-up reads
// them (ORSMVBLS.MEM or KORVALEX.MEM for MMDDSK, ICDMVBLS.MEM for the
// installation type; drive mapping from the environment), with the same
// network probe and station name, and opening the tables through the same
// procedures and locks (OPEN_ICD9, OPENFILE).
//
// Failures come back as a CommandError: the message for standard error and
// the exit status (2 for a data error, 3 when another station holds what an
// exclusive command needs, 4 when a command needs a practice table this
// system cannot use).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "cli/batch_console.h"
#include "platform/core/environment.h"
#include "platform/fs/file_system.h"

namespace kx::cli {

inline constexpr int kMatched = 0;
inline constexpr int kNothing = 1;
inline constexpr int kDataError = 2;
inline constexpr int kHeld = 3;
inline constexpr int kPracticeUnusable = 4;

struct CommandError {
  int status = kDataError;
  std::string message;
};

class Station {
 public:
  // `env` supplies the drive mapping and the network settings; the station
  // works on a copy it can add to (load maps its source files' directory to
  // drive A, the source drive of the load).
  Station(FileSystem& fs, const Environment& env, std::string working_dir);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  App& app() { return app_; }
  BatchConsole& console() { return console_; }
  MapEnvironment& env() { return env_; }

  // The configuration files of the directory, as start-up restores them.
  // Fails (status 2) when the directory does not exist or was never set up.
  std::optional<CommandError> configure();

  // Opens the code table and its two indexes as start-up does (OPEN_ICD9;
  // exclusively unless NETWORKED). Fails with status 2 when the table is
  // missing or another station holds it in a way that refuses this open.
  std::optional<CommandError> open_for_reading();

  // Opens the code table exclusively and keeps it to this station for the
  // whole run (data/keep_code_table.h: the load's closes and reopens let
  // nobody in), and CHGTABLE.DBF too when `practice_table` and it exists.
  // Fails with status 3 naming the stations that have either open, and
  // with status 4 naming the practice table and why when this system cannot
  // use it (damaged, of another kind, unreadable, read-only), before
  // anything is opened; with status 2 when this user may only read the
  // code table (it cannot be kept).
  std::optional<CommandError> open_exclusively(bool practice_table);

  // The stations other than this one that have the DOS file open, by name.
  std::vector<std::string> holders_of(const std::string& dos_name);

  // The data drive's directory (MMDDSK mapped), "" when it has none.
  std::string data_dir();

  // Closes the full-text index and every table, and lets a kept code
  // table go.
  void close();

 private:
  std::optional<CommandError> held_error(const std::string& dos_name, int status);

  MapEnvironment env_;
  BatchConsole console_;
  App app_;
};

// "A, B and C" style list of names: "A, B, C".
std::string join_names(const std::vector<std::string>& names);

}  // namespace kx::cli
