// The configuration variable families, their defaults and the three
// memory-variable files of the current directory.
#include "shell/config.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/console/keys.h"
#include "platform/xbase/file_util.h"
#include "platform/xbase/mem.h"
#include "shell/forms.h"
#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/error_handlers.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

namespace {

void define_text(App& app, const char* name, int width, const char* text = "") {
  std::string v(text);
  v.resize(static_cast<size_t>(width), ' ');
  app.vars.set(name, Value(std::move(v)));
}

}  // namespace

void set_mmd_defaults(App& app) {
  define_text(app, "MMDPNAME", 32);
  define_text(app, "MMDPADD1", 32);
  define_text(app, "MMDPADD2", 32);
  define_text(app, "MMDPCITY", 20);
  define_text(app, "MMDPST", 12);
  define_text(app, "MMDPZIP", 10);
  define_text(app, "MMDDSK", 1, "C");
  app.vars.set("MMDDATE", Value(1));
  define_text(app, "MMDMONO", 1, "N");
  // The colour strings behind the variable-backed schemes.
  for (const ui::Scheme* s :
       {&ui::kColorN, &ui::kColorNS, &ui::kColorB, &ui::kColorM, &ui::kColorE, &ui::kColorS}) {
    app.vars.set(s->var, Value(s->colour));
  }
  for (const char* printer : {"MMDNPRT", "MMDCPRT", "MMD6LPI", "MMD8LPI"})
    define_text(app, printer, 1, " ");
  app.vars.set("MMDINITDT", Value(app.dos.today()));
  app.vars.set("MMD_MODULE", Value("KORVALEX"));
}

void set_icd_defaults(App& app) {
  app.vars.set("ICD_USERS", Value("1"));
  app.vars.set("ICD_VER", Value(kVersion));
  if (!app.vars.defined("ICD_HNDL")) app.vars.set("ICD_HNDL", Value(0));
}

std::string version_line(const App& app) {
  std::string line = std::string("KORVALEX - Version ") + kVersion;
  if (app.vars.str("ICD_USERS", "1") != "1") line += "X 'NETBIOS'";
  return line;
}

// The names are plain DOS names without a drive: files of the current
// directory, found whatever their case on disk.
bool config_file_exists(App& app, const std::string& name) { return app.dos.file(name); }

// What the user can do about a damaged configuration file: the program
// never writes over it by itself.
std::string way_out(const std::string& name) {
  if (name == kKorvalexMem) return "; erase it and start again to fill in the practice form anew";
  if (name == kProgramMem) return "; erase it and start again to choose the installation type anew";
  return "; it belongs to the practice system, which can write it again";
}

namespace {

// The failure of a damaged file, with what the user can do about it.
Status with_way_out(const Status& st, const std::string& name) {
  if (st || st.code() != Err::Corrupt) return st;
  return Status(st.code(), st.message() + way_out(name), st.sys_errno());
}

// The question for a damaged file of this program ("" for the companion's,
// which this program never writes).
std::string renew_question(const std::string& name) {
  if (name == kKorvalexMem) return name + " is damaged: fill in the practice form again?";
  if (name == kProgramMem) return name + " is damaged: choose the installation type again?";
  return "";
}

// Keeps the damaged file's bytes under NAME.BAD in the current directory
// (NAME.BA1 to NAME.BA9 when an earlier, different copy has the name; a
// copy of the same bytes is kept as it is). False when every name is taken.
bool keep_damaged_copy(App& app, const std::string& name, const std::string& bytes) {
  const std::string stem = name.substr(0, name.find('.'));
  for (const char* ext :
       {".BAD", ".BA1", ".BA2", ".BA3", ".BA4", ".BA5", ".BA6", ".BA7", ".BA8", ".BA9"}) {
    const std::string copy = stem + ext;
    const std::string host = KX_DB(app, app.dos.host_path(copy));
    if (app.dos.file(copy)) {
      const Result<std::string> old = xbase::read_whole_file(app.fs, host);
      if (old && *old == bytes) return true;
      continue;
    }
    KX_DB(app, xbase::write_file_atomically(app.fs, host, bytes));
    return true;
  }
  return false;
}

// Restores the variables of a file open_existing found and opened, as
// restore_memory does, and closes it.
Status restore_opened(App& app, dos::Dos::OpenedFile& opened) {
  if (!opened.file) return xbase::context(opened.file.status(), "open error " + opened.path);
  const Status st = xbase::restore_mem(**opened.file, app.vars);
  opened.file->reset();
  return st;
}

}  // namespace

bool restore_mem(App& app, const std::string& name) {
  auto opened = app.dos.open_existing(name, OpenMode::Read);
  if (!opened) return false;
  KX_DB(app, with_way_out(restore_opened(app, *opened), name));
  return true;
}

MemRestore restore_or_renew(App& app, const std::string& name) {
  auto opened = app.dos.open_existing(name, OpenMode::Read);
  if (!opened) return MemRestore::Missing;
  const std::string path = opened->path;
  app.proc_line = __LINE__ + 1;
  const Status st = restore_opened(app, *opened);
  const std::string question = renew_question(name);
  if (st || st.code() != Err::Corrupt || question.empty()) {
    KX_DB(app, with_way_out(st, name));
    return MemRestore::Restored;
  }
  // Nothing is written over the damaged file unless the user agrees, and
  // then only after its bytes are kept.
  const Result<std::string> bytes = xbase::read_whole_file(app.fs, path);
  if (ui::M_QUERY(app.ui, question) && bytes && keep_damaged_copy(app, name, *bytes)) {
    ui::ErrorSite site = ui::error_site(app);
    ui::write_error_log(
        site, ui::message_with_detail(
                  {app.proc_name, app.proc_line, ui::info_text(st), {}, ui::detail_text(st)}));
    ui::SETCOLOR(app.ui, "");
    ui::clear_screen(app.ui);
    return MemRestore::Renew;
  }
  KX_DB(app, with_way_out(st, name));
  return MemRestore::Restored;
}

void save_mem(App& app, const std::string& prefix, const std::string& name) {
  std::string path = KX_DB(app, app.dos.host_path(name));
  KX_DB(app, app.db.save_memory(path, app.vars, prefix));
}

bool restore_practice_config(App& app) {
  if (restore_mem(app, kOrsamiMem)) return true;
  if (restore_or_renew(app, kKorvalexMem) == MemRestore::Restored) return true;
  practice_form(app);
  if (ui::last_key(app.ui) == keys::kEsc) return false;
  save_mem(app, "MMD", kKorvalexMem);
  return true;
}

}  // namespace kx::shell
