#pragma once
// An installation and its stations for the fault sweeps.
//
// Installation: one directory that is the current directory, drive C and
// the data drive (MMDDSK "C"), configured (KORVALEX.MEM, ICDMVBLS.MEM) so
// that the program starts straight to its title screen, plus a directory
// for the source diskette (drive A).
//
// Station: one running program over an installation: a scripted console,
// a file system (the real one, or a fault decorator over it) and an App in
// the state the start-up leaves (switches, public state, NETWORKED), so a
// test can call a procedure directly. A read hook answers what the program
// asks when it meets a failure: "N" to "Retry? (Y/N)", Esc to a waiting box
// ("Press ESC to quit"), a key to an error box, and Esc whenever the script
// has run out (a bounded number of times), so every run ends.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testkit/station.h"

namespace kx::faulttest {

class Installation {
 public:
  // icd_users "1": single user; "?": a network installation.
  explicit Installation(const std::string& icd_users = "1");
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  std::string file(const std::string& name) const { return dir + "/" + name; }
  std::string source(const std::string& name) const { return floppy + "/" + name; }
  // The environment a station of this installation runs with.
  std::map<std::string, std::string> environment(const std::string& station, bool network) const;
  // Replaces the data files (every *.DBF, *.NTX, *.IA) by those of `from`.
  void copy_data_from(const std::string& from) const;

  testkit::TempDir tmp;
  std::string dir, floppy;
};

// How a run of the program (or of one procedure) ended.
struct Outcome {
  enum Kind { Returned, Ended, ScriptOut } kind = Returned;
  int status = 0;       // ProgramEnd status, or the procedure's result
  std::string message;  // the fatal line
  std::string describe() const;
};

class Station : public testkit::Station {
 public:
  // fs: the file system the App uses (the sweep's faulty decorator or the
  // real one); the App runs in the installation's directory.
  Station(const Installation& inst, FileSystem& fs, const std::string& name = "FAULT",
          bool network = false);

  // The state start-up leaves before the tables open: switches, public
  // variables, NETWORKED and MYID.
  void startup_state();
  // The tables as start-up opens them (OPEN_ALL when CHGTABLE.DBF exists,
  // OPEN_ICD9), exclusively on a single-user installation. False when an
  // open was given up.
  bool open_tables();

  // Runs `body`, turning every way the program can end into an Outcome.
  Outcome run(const std::function<int()>& body);

  void keys(const std::string& text) { console.push_text(text); }
  void key(int k) { console.push_key(k); }
  // Keys that arrive after `delay_ms` of virtual time from now.
  void later(const std::string& text, int64_t delay_ms = 100'000);

  // Boxes answered by the hook (their first text line), and whether the
  // screen ever showed a text.
  const std::vector<std::string>& boxes_answered() const { return boxes_; }
  bool seen(const std::string& text) const;
  // Extra work at every key read, after the answers were queued.
  std::function<void(ScriptedConsole&)> on_read;

 private:
  void answer(ScriptedConsole& c);
  std::vector<std::string> boxes_;
  std::vector<std::string> screens_;
  int idle_answers_ = 0;
  int64_t later_ms_ = 0;
};

// The program's normal next start over the installation (the real file
// system): the whole start-up to the MASTER MENU, then "Exit System". ""
// when it reached the menu and ended with status 0; otherwise what
// happened.
std::string next_start(const Installation& inst);

// Writes a table of these fields and records (values as strings, N/D as
// their stored text) with the engine, replacing any file of that name.
struct FieldSpec {
  std::string name;
  char type;
  int len;
};
void write_table(const std::string& path, const std::vector<FieldSpec>& fields,
                 const std::vector<std::vector<std::string>>& rows,
                 const std::vector<bool>& deleted = {});

// Fields of the code table and of the practice table.
const std::vector<FieldSpec>& code_table_fields();
const std::vector<FieldSpec>& practice_table_fields();

}  // namespace kx::faulttest
