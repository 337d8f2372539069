#pragma once
// Run-time error handlers: what the program does when a table operation,
// an expression, an open or a print fails. Each shows one line on row 0
// ("Proc NAME line LINE, INFO ..."), appends a line to F_ERROR.LOG in the
// current directory and ends the program, except that an open and a print
// may be retried.
//
// "The program ends" is `throw kx::ProgramEnd{1, <the row-0 line>}` after the
// tables were committed and closed and the cursor shown.
//
// ---------------------------------------------------------------------------
// How callers reach them (search, maintenance, shell, data all do this):
//
//   void ICD92300(App& app) {
//     KX_PROC(app, "ICD92300");                 // NAME for error lines
//     KX_DB(app, app.db.select(15));            // a failure -> its handler
//     bool found = KX_DB(app, app.db.seek(Value("001")));   // Result<T> -> T
//     if (!KX_USE(app, "C:ICD9", app.db.use(path, {ntx}))) ...  // see below
//   }
//
// KX_PROC(app, NAME) names the running procedure for the rest of the scope
//   (the previous name and line come back when the scope ends), so an error
//   line shows the innermost procedure, "<startup>" outside any.
// KX_DB(app, expr) evaluates expr — a kx::Status or kx::Result<T> from the
//   table engine (or anything returning one) — after recording __LINE__ as
//   the failing statement's line. Success: a Status gives void, a Result<T>
//   gives the T. Failure: the handler named by the failure (see
//   handler_for below) runs and ends the program; KX_DB never returns then.
// KX_USE(app, file, expr) is for opens (expr is the Status of use()):
//   true when the table is open; false at once, with nothing shown or
//   logged, when another station refused it (the engine's network-error
//   flag; the opener waits and retries itself); any other failure runs
//   OPEN_ERROR, which asks "Retry? (Y/N)": Y evaluates expr again, N ends
//   the program. `file` is the name shown as the operand (as the caller
//   wrote it, e.g. "C:ICD9.DBF").
// ---------------------------------------------------------------------------
#include <optional>
#include <string>
#include <utility>

#include "platform/core/status.h"
#include "platform/core/value.h"
#include "ui/ui.h"

namespace kx::xbase {
class Engine;
}
namespace kx::dos {
class Dos;
}

namespace kx::ui {

// What the handlers reach. Build it from an App with error_site(app).
struct ErrorSite {
  Ui& ui;
  xbase::Engine& db;
  dos::Dos& dos;
  std::string& proc_name;
  int& proc_line;
};

template <class AppT>
ErrorSite error_site(AppT& app) {
  return ErrorSite{app.ui, app.db, app.dos, app.proc_name, app.proc_line};
}

// A handler's first operand: a logical gives "T"/"F", a number its digits
// without leading blanks, a string itself; absent or a date gives nothing.
using Operand = std::optional<Value>;

// The arguments WRITE_ERRO reads from the handler that called it.
struct ErrorCall {
  std::string name;  // procedure, upper case; "" means "<startup>"
  int line = 0;
  std::string info;  // the fixed description ("type mismatch", ...)
  Operand first;     // _1
  // The file and the cause as the engine gave them ("ICD9.DBF: record
  // count 20814 larger than the file"); "" when there is none.
  std::string detail = {};
};

inline constexpr const char* kErrorLog = "F_ERROR.LOG";

// "Proc " + NAME + " line " + LINE + ", " + INFO + " " + operand text.
std::string error_message(const ErrorCall& call);
// Date (format in force) + "  " + hh:mm:ss + "  " + message + ", Select: "
// + area + ", Alias: " + alias + ", User: " + MYID (or "Undefined") +
// ", Record number " + recno right-aligned in 10 + CR LF.
std::string error_log_line(ErrorSite& site, const std::string& message);

// The message followed by the detail, when there is one.
std::string message_with_detail(const ErrorCall& call);

// Commits the tables, shows the message at 0,0 in the current colours (the
// rest of the row kept; the detail after it as far as `room` columns) and appends the log line,
// always with the detail, to F_ERROR.LOG in the current directory (created when missing; skipped
// silently when it can be neither created nor opened, or the write fails).
// Returns the message with its detail, which the program's end reports.
std::string WRITE_ERRO(ErrorSite& site, const ErrorCall& call, int room = 80);
// Appends the log line of `message` to F_ERROR.LOG (as WRITE_ERRO does),
// for failures that end the program elsewhere and for what an open put
// right.
void write_error_log(ErrorSite& site, const std::string& message);

// The fatal ending after WRITE_ERRO: pending fields cleared, every table
// committed and closed, cursor shown, then throw ProgramEnd{1, message}.
[[noreturn]] void fatal_ending(ErrorSite& site, const std::string& message);

// The handlers, arguments in the platform's order.
// `detail`: the file and the cause, added to the message (see ErrorCall).
[[noreturn]] void EXPR_ERROR(ErrorSite& site, const std::string& name, int line,
                             const std::string& info, const std::string& model, Operand _1 = {},
                             Operand _2 = {}, Operand _3 = {}, const std::string& detail = "");
[[noreturn]] void UNDEF_ERRO(ErrorSite& site, const std::string& name, int line,
                             const std::string& info, const std::string& model, Operand _1 = {},
                             const std::string& detail = "");
[[noreturn]] void MISC_ERROR(ErrorSite& site, const std::string& name, int line,
                             const std::string& info, const std::string& model,
                             const std::string& detail = "");
// false: the open fails (returned at once, silently, when the engine's
// network-error flag is set and model is "USE"); true: retry the open.
bool OPEN_ERROR(ErrorSite& site, const std::string& name, int line, const std::string& info,
                const std::string& model, Operand _1 = {}, const std::string& detail = "");
[[noreturn]] void DB_ERROR(ErrorSite& site, const std::string& name, int line,
                           const std::string& info, const std::string& detail = "");
// "Proc NAME line LINE, printer not ready" and "Retry? (Y/N)"; true: retry,
// false: the print is abandoned. No log line.
bool PRINT_ERRO(ErrorSite& site, const std::string& name, int line);
// The start-up hook; does nothing.
void ERRORSYS(ErrorSite& site);

// --- routing engine failures ------------------------------------------------

enum class Handler { Expr, Undef, Misc, Open, Db };

// Which handler a failure of the table engine goes to, by its description:
// "undefined identifier" -> UNDEF_ERRO; "type mismatch", "expression error",
// "zero divide", "subscript range", "not an array" -> EXPR_ERROR; "out of
// memory", "RUN error", "missing EXTERNAL" -> MISC_ERROR; everything else
// (damaged files, "database required", "lock required", I/O) -> DB_ERROR.
// Opens are routed by KX_USE, not here.
Handler handler_for(const Status& st);
// The fixed description shown for a failure: the engine's leading
// description when it is one of the known texts, otherwise one chosen by
// the error kind ("corruption detected", "write error", "read error",
// "open error", "out of memory", ...). Never a host path.
std::string info_text(const Status& st);
// The file and the cause of a failure: the engine's text after its leading
// description, each host path shown as its file name in upper case. A file
// this user may not read or write is named (the file being written, not the
// work name it is first written under) with what cannot be done, why and
// the way out: "KORVALEX.MEM: cannot be written (this user may not write in
// its directory); let this user write there and start again".
std::string detail_text(const Status& st);
// The identifier named by an "undefined identifier: X" failure ("" if none).
std::string undefined_name(const Status& st);

// Runs the handler of handler_for(st) with the running procedure and `line`.
[[noreturn]] void engine_failure(ErrorSite& site, const Status& st, int line);
// An open failed with `st`: false when refused by another station (silent);
// otherwise OPEN_ERROR with model "USE" and operand `file`: true to retry.
bool open_failure(ErrorSite& site, const Status& st, int line, const std::string& file);

// --- the glue -----------------------------------------------------------------

template <class AppT>
class ProcScope {
 public:
  ProcScope(AppT& app, std::string name)
      : app_(app), saved_name_(std::move(app.proc_name)), saved_line_(app.proc_line) {
    app_.proc_name = std::move(name);
    app_.proc_line = 0;
  }
  ~ProcScope() {
    app_.proc_name = std::move(saved_name_);
    app_.proc_line = saved_line_;
  }
  ProcScope(const ProcScope&) = delete;
  ProcScope& operator=(const ProcScope&) = delete;

 private:
  AppT& app_;
  std::string saved_name_;
  int saved_line_;
};

namespace detail {
inline void unwrap(ErrorSite& site, int line, const Status& st) {
  if (!st) engine_failure(site, st, line);
}
template <class T>
T unwrap(ErrorSite& site, int line, Result<T>&& r) {
  if (!r) engine_failure(site, r.status(), line);
  return std::move(r).value();
}
template <class AppT, class Fn>
decltype(auto) db_call(AppT& app, int line, Fn&& fn) {
  app.proc_line = line;
  ErrorSite site = error_site(app);
  return unwrap(site, line, fn());
}
template <class AppT, class Fn>
bool use_call(AppT& app, int line, const std::string& file, Fn&& fn) {
  for (;;) {
    app.proc_line = line;
    Status st = fn();
    if (st) return true;
    ErrorSite site = error_site(app);
    if (!open_failure(site, st, line, file)) return false;
  }
}
}  // namespace detail

}  // namespace kx::ui

#define KX_PROC_CAT2(a, b) a##b
#define KX_PROC_CAT(a, b) KX_PROC_CAT2(a, b)
#define KX_PROC(app, NAME) ::kx::ui::ProcScope KX_PROC_CAT(kx_proc_scope_, __LINE__)((app), (NAME))
#define KX_DB(app, ...) ::kx::ui::detail::db_call((app), __LINE__, [&]() { return (__VA_ARGS__); })
#define KX_USE(app, file, ...)                        \
  ::kx::ui::detail::use_call((app), __LINE__, (file), \
                             [&]() -> ::kx::Status { return (__VA_ARGS__); })
