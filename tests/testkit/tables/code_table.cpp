/*
 * Builds the searchable code table once with the program's own database code and hands out copies.
 * build runs a temporary App over the master directory: the records go through a fixed-width text
 * file into ICD9.DBF, and the two indexes are made after the append. copy_code_table reaches that
 * directory through code_table_master_dir, so the first copy triggers the build.
 */
#include "testkit/tables/code_table.h"

#include <stdexcept>

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/fs/file_system.h"
#include "testkit/tables/code_records.h"
#include "testkit/temp_dir.h"

namespace kx::testkit {

namespace {

constexpr const char* kFiles[] = {"ICD9.DBF", "ICD9.NTX", "ICD9.IA"};

void must(const Status& st, const std::string& what) {
  if (!st) throw std::runtime_error(what + ": " + st.message());
}

void build(const std::string& dir) {
  ScriptedConsole console;
  MapEnvironment env;
  App app(console, posix_file_system(), env, dir);
  app.vars.set("NETWORKED", Value(false));
  const std::string dbf = dir + "/ICD9.DBF";
  must(app.db.create_table(
           dbf, {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}),
       "create ICD9.DBF");
  std::string sdf;
  // Each line is 6 + 1 + 67 = 74 characters, matching the field widths in order, with no
  // separators.
  for (const CodeRecord& r : distribution_records()) sdf += r.code + r.r_no + r.desc + "\r\n";
  write_file(dir + "/ICD9.SDF", sdf);
  must(app.db.select(data::kCodeArea).status(), "select the code area");
  must(app.db.use(dbf), "open ICD9.DBF");
  must(app.db.append_from_text(dir + "/ICD9.SDF"), "append the records");
  must(app.db.index_on("CODE+R_NO", dir + "/ICD9.NTX"), "index ICD9.NTX");
  const int handle = cfts::CFTS_INDEX(app, dir + "/ICD9.IA", 20);
  cfts::CFTS_CLOSE(app, handle);
  // Closed before build returns, because copy_code_table reads the files from disk.
  app.db.close_all();
  must(posix_file_system().remove(dir + "/ICD9.SDF"), "remove the text file");
}

}  // namespace

const std::string& code_table_master_dir() {
  static TempDir master;
  // If build throws, built stays uninitialised and the next call tries again in the same
  // directory.
  static const bool built = [] {
    build(master.path());
    return true;
  }();
  (void)built;
  return master.path();
}

void copy_code_table(const std::string& dir) {
  for (const char* name : kFiles)
    write_file(dir + "/" + name, read_file(code_table_master_dir() + "/" + name));
}

}  // namespace kx::testkit
