// The application's full-text procedures: one entry point each, any failure
// ending the program through CFTS_ERR.
#include "data/cfts_wrappers.h"

#include "app/app.h"
#include "data/wait_box.h"
#include "fulltext/cfts.h"
#include "platform/core/program_end.h"
#include "platform/core/text.h"
#include "platform/xbase/file_util.h"
#include "ui/error_handlers.h"
#include "ui/say.h"

namespace kx::cfts {

namespace {

bool networked(App& app) { return app.vars.logical("NETWORKED", false); }

// A table-engine failure while building goes to the run-time error handler
// it belongs to (which shows it, logs it and ends the program).
[[noreturn]] void table_failure(App& app, int location, const Status& st) {
  KX_PROC(app, "CFTS_INDEX");
  app.proc_line = location;
  ui::ErrorSite site = ui::error_site(app);
  ui::engine_failure(site, st, location);
}

}  // namespace

std::string cfts_error_line(const std::string& proc, int location, int code) {
  return "Proc " + proc + " line " + std::to_string(location) + ", " + description(code);
}

void CFTS_ERR(App& app, const std::string& proc, int location, int code, const std::string& file) {
  std::string line = cfts_error_line(proc, location, code);
  ui::ErrorSite site = ui::error_site(app);
  ui::write_error_log(site, file.empty() ? line : line + " " + xbase::base_name(file));
  ui::say(app.ui, 0, 0, line);
  app.console.present();
  throw ProgramEnd{1, line};
}

namespace {

// The build's work file: a hidden sibling of the index in its directory,
// under a name new to this build (created new, never through a link).
std::string build_file(const std::string& file) { return xbase::temp_sibling(file); }

// A station holds the header lock of a shared index only while it reads or
// rewrites the 512-byte header, and the engine refuses a held lock at once.
// So a call that only reads under that lock, refused, is tried again for a
// moment before the refusal counts: two stations opening the index at the
// same moment both get it. A lock still held after that moment is waited
// for in a box, reading keys (CFTS_OPEN).
constexpr int64_t kLockPatienceMs = 60;
constexpr int64_t kLockPauseUs = 2000;

template <class Call>
int32_t patiently(App& app, Call call) {
  return retry_for(app.console.clock(), kLockPatienceMs, kLockPauseUs, call,
                   [](int32_t rc) { return rc == LOCKFAILED; });
}

}  // namespace

int CFTS_INDEX(App& app, const std::string& file, int buffer_kb) {
  const bool exclusive_reopen = !networked(app);
  // An index another station has open is never replaced (as a create would
  // refuse to truncate it); any other state of an existing file (damaged,
  // cut short) is replaced by the new build.
  if (app.fs.exists(file)) {
    const int probe = app.fts.open(file, 1, 1);
    if (probe >= 0) app.fts.close(probe);
    if (probe == OPENERR) CFTS_ERR(app, "CFTS_INDEX", 212, CREATEFAIL, file);
  }
  // The index is built under a work name and renamed into place only when
  // complete, so a failure leaves the earlier file (or none), never a part.
  const std::string work = build_file(file);
  // A work file that cannot be removed after a failure stays as a stray file
  // under its work name, which the next exclusive open of the code table
  // clears away; the failure raised is the one that stopped the build.
  auto drop_work = [&] { (void)app.fs.remove(work); };
  int32_t handle =
      CFTSCREA(app.fts, {Value(work), Value(buffer_kb), Value(1), Value(true), Value(1)});
  if (handle < 0) {
    drop_work();
    CFTS_ERR(app, "CFTS_INDEX", 212, handle, file);
  }

  xbase::Engine& db = app.db;
  const int order = db.order();
  const uint32_t recno = db.recno();
  const bool was_hidden = db.deleted_hidden();
  if (was_hidden) db.set_deleted(false);
  auto restore_setting = [&] {
    if (was_hidden) db.set_deleted(true);
  };

  auto give_up = [&] {
    restore_setting();
    drop_work();
  };

  if (Status st = db.set_order(0); !st) {
    give_up();
    table_failure(app, 212, st);
  }
  // Every record in record-number order, whatever its mark (or any filter):
  // entry n belongs to record n.
  const Result<uint32_t> last = db.record_count();
  if (!last) {
    give_up();
    table_failure(app, 212, last.status());
  }
  for (uint32_t n = 1; n <= *last; ++n) {
    Status st = db.go_to(n);
    Result<Value> desc = st ? db.field("DESC") : Result<Value>(st);
    if (!desc || !desc->is_char()) {
      give_up();
      table_failure(app, 240, desc ? Status(Err::Invalid, "type mismatch") : desc.status());
    }
    int32_t rc = CFTSADD(app.fts, {Value(static_cast<double>(handle)),
                                   Value(std::string(text::trim(desc->str(), text::Side::Right)))});
    if (rc < 1) {
      give_up();
      CFTS_ERR(app, "CFTS_INDEX", 240, rc);
    }
  }
  restore_setting();

  if (int32_t rc = CFTSCLOSE(app.fts, {Value(static_cast<double>(handle))}); rc < 0) {
    drop_work();
    CFTS_ERR(app, "CFTS_CLOSE", 49, rc);
  }
  if (!app.fs.keep_mode(file, work) || !app.fs.rename(work, file) ||
      !app.fs.sync_dir(text::dir_of(file))) {
    drop_work();
    CFTS_ERR(app, "CFTS_INDEX", 212, CREATEFAIL, file);
  }
  // The bit-sliced side file of the new index (none when it cannot be
  // written: the search then scans the index itself).
  app.fts.write_slices(file);
  // A reopen whose wait is given up (kGivenUp) leaves the index complete.
  int reopened = CFTS_OPEN(app, file, buffer_kb, exclusive_reopen);

  if (Status st = db.go_to(recno); !st) table_failure(app, 240, st);
  if (Status st = db.set_order(order); !st) table_failure(app, 240, st);
  return reopened;
}

int CFTS_OPEN(App& app, const std::string& file, int buffer_kb, bool exclusive) {
  int mode = (!networked(app) || exclusive) ? 1 : 2;
  auto open = [&] {
    return patiently(app, [&] {
      return CFTSOPEN(app.fts, {Value(file), Value(buffer_kb), Value(mode)});
    });
  };
  int32_t rc = open();
  // The header lock held on: the open box, as for a table refused. The
  // index carries no station tags, so the holder cannot be named.
  if (rc == LOCKFAILED &&
      !data::wait_while_refused(app, data::open_refused_texts(text::upper(text::base_name(file))),
                                {}, [&] {
                                  rc = open();
                                  return rc != LOCKFAILED;
                                }))
    return kGivenUp;
  if (rc < 0) CFTS_ERR(app, "CFTS_OPEN", 332, rc, file);
  return rc;
}

int CFTS_CLOSE(App& app, int handle) {
  if (handle == kGivenUp) return 0;  // nothing was opened
  int32_t rc = CFTSCLOSE(app.fts, {Value(handle)});
  if (rc < 0) CFTS_ERR(app, "CFTS_CLOSE", 49, rc);
  return 0;
}

int CFTS_ADD(App& app, int handle, const std::function<std::string()>& text) {
  int32_t rc = CFTSADD(app.fts, {Value(handle), Value(text ? text() : std::string())});
  if (rc < 1) CFTS_ERR(app, "CFTS_ADD", 31, rc);
  return 0;
}

int CFTS_REPL(App& app, int handle, const std::function<std::string()>& text, int32_t record) {
  int32_t rc = CFTSREPLAC(app.fts, {Value(handle), Value(text ? text() : std::string()),
                                    Value(static_cast<double>(record))});
  if (rc < 1) CFTS_ERR(app, "CFTS_REPL", 373, rc);
  return 0;
}

int CFTS_DEL(App& app, int handle, int32_t record) {
  int32_t rc = CFTSDELETE(app.fts, {Value(handle), Value(static_cast<double>(record))});
  if (rc < 1 && rc != ISDELETED) CFTS_ERR(app, "CFTS_DEL", 69, rc);
  return 0;
}

int CFTS_UNDEL(App& app, int handle, int32_t record) {
  int32_t rc = CFTSUNDEL(app.fts, {Value(handle), Value(static_cast<double>(record))});
  if (rc < 1 && rc != NOTDELETED) CFTS_ERR(app, "CFTS_UNDEL", 412, rc);
  return 0;
}

bool CFTS_IFDEL(App& app, int handle, int32_t record) {
  int32_t rc = patiently(app, [&] {
    return CFTSIFDEL(app.fts, {Value(handle), Value(static_cast<double>(record))});
  });
  if (rc < 0) CFTS_ERR(app, "CFTS_IFDEL", 276, rc);
  return rc == 1;
}

int32_t CFTS_RECN(App& app, int handle) {
  int32_t rc = patiently(app, [&] { return CFTSRECN(app.fts, {Value(handle)}); });
  if (rc < 1) CFTS_ERR(app, "CFTS_RECN", 350, rc);
  return rc;
}

int CFTS_SET(App& app, int handle, const std::string& query, SetUp how) {
  int32_t rc = how == SetUp::ByText ? app.fts.set_text(handle, query)
                                    : CFTSSET(app.fts, {Value(handle), Value(query)});
  if (rc < 1) CFTS_ERR(app, "CFTS_SET", 393, rc);
  return 0;
}

// NEXT and VERI run once per candidate: they call the engine with their
// typed arguments, as the entry points would after checking them.
int32_t CFTS_NEXT(App& app, int handle) {
  int32_t rc = app.fts.next(handle);
  if (rc < 0) CFTS_ERR(app, "CFTS_NEXT", 302, rc);
  return rc;
}

int CFTS_VERI(App& app, int handle, const std::string& source, const std::string& target,
              int type) {
  int32_t rc = app.fts.verify(handle, source, target, type);
  if (rc < 0) CFTS_ERR(app, "CFTS_VERI", 434, rc);
  return rc;
}

}  // namespace kx::cfts
