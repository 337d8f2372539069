#include "ui/error_handlers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "platform/core/program_end.h"
#include "platform/core/text.h"
#include "platform/dos/dos.h"
#include "platform/xbase/engine.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

std::string number_text(double n) {
  if (std::isfinite(n) && n == std::floor(n) && std::fabs(n) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", n);
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", n);
  return buf;
}

std::string operand_text(const Operand& op) {
  if (!op) return "";
  switch (op->type()) {
    case Value::Type::Logical:
      return op->logical() ? "T" : "F";
    case Value::Type::Numeric:
      return number_text(op->num());
    case Value::Type::Character:
      return op->str();
    default:
      return "";
  }
}

std::string right_aligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

void append_log(dos::Dos& dos, const std::string& line) {
  int h = dos.file(kErrorLog) ? dos.fopen(kErrorLog, 2) : dos.fcreate(kErrorLog);
  if (h < 0) return;  // neither created nor opened: the line is not written
  if (dos.fseek(h, 0, 2) >= 0) (void)dos.fwrite(h, line);
  (void)dos.fclose(h);
}

// Waits (no hot keys) until Y or N in either case; returns true for Y.
bool ask_retry(Ui& ui) {
  say(ui, 0, 65, "Retry? (Y/N)");
  for (;;) {
    int k = wait_key(ui);
    if (k == 'Y' || k == 'y') return true;
    if (k == 'N' || k == 'n') return false;
  }
}

// Descriptions of the platform, and which handler each goes to.
struct Known {
  std::string_view text;
  Handler handler;
};
constexpr std::array<Known, 29> kKnown{{
    {"undefined identifier", Handler::Undef},
    {"type mismatch", Handler::Expr},
    {"subscript range", Handler::Expr},
    {"not an array", Handler::Expr},
    {"zero divide", Handler::Expr},
    {"expression error", Handler::Expr},
    {"missing EXTERNAL", Handler::Misc},
    {"out of memory", Handler::Misc},
    {"RUN error", Handler::Misc},
    {"open error", Handler::Db},
    {"database required", Handler::Db},
    {"lock required", Handler::Db},
    {"exclusive required", Handler::Db},
    {"field numeric overflow", Handler::Db},
    {"index file corrupted", Handler::Db},
    {"table file corrupted", Handler::Db},
    {"table file not usable", Handler::Db},
    {"memo file corrupted", Handler::Db},
    {"corruption detected", Handler::Db},
    {"zero length index key", Handler::Db},
    {"file in use", Handler::Db},
    {"no controlling index", Handler::Db},
    {"write error", Handler::Db},
    {"read error", Handler::Db},
    {"create error", Handler::Db},
    {"data width error", Handler::Db},
    {"lock table exhausted", Handler::Db},
    {"disk full", Handler::Db},
    {"line too long", Handler::Db},
}};

const Known* known_of(const std::string& message) {
  for (const Known& k : kKnown) {
    if (message.size() < k.text.size() || message.compare(0, k.text.size(), k.text) != 0) continue;
    if (message.size() == k.text.size() || message[k.text.size()] == ':' ||
        message[k.text.size()] == ' ' || message[k.text.size()] == ',' ||
        message[k.text.size()] == '(')
      return &k;
  }
  return nullptr;
}

// The base name of the first host path in a failure's text, upper case, so
// that a missing index file given with a table is named itself.
std::string failing_file(const Status& st) {
  const std::string& m = st.message();
  size_t slash = m.find('/');
  if (slash == std::string::npos) return "";
  size_t end = m.find_first_of(" :,)'\"", slash);
  std::string path = m.substr(slash, end == std::string::npos ? std::string::npos : end - slash);
  return text::upper(text::base_name(path));
}

// Whether a refused access was a write: the file was being written or
// created (a new file is first made under a hidden work name beside it).
bool refused_write(const Status& st) {
  const std::string& m = st.message();
  return m.find(".kxtmp") != std::string::npos || m.find("write") != std::string::npos ||
         m.find("create") != std::string::npos || m.find("read-only") != std::string::npos ||
         st.sys_errno() == EROFS;
}

// A file this user may not read or write: the file (the one being written,
// not its work name), what cannot be done and why, and the way out.
std::string access_detail(const Status& st) {
  std::string file = failing_file(st);
  if (file.empty()) file = "the file";
  if (!refused_write(st)) return file + ": cannot be read; let this user read it";
  std::string why = "this user may not write it";
  if (st.sys_errno() == EROFS)
    why = "the disk is read-only";
  else if (st.message().find(".kxtmp") != std::string::npos)
    why = "this user may not write in its directory";
  return file + ": cannot be written (" + why + "); let this user write there and start again";
}

}  // namespace

std::string error_message(const ErrorCall& call) {
  std::string name = call.name.empty() ? "<startup>" : call.name;
  return "Proc " + name + " line " + std::to_string(call.line) + ", " + call.info + " " +
         operand_text(call.first);
}

std::string error_log_line(ErrorSite& site, const std::string& message) {
  std::string line =
      DTOC(site.ui, site.dos.today()) + "  " + site.dos.time_of_day() + "  " + message;
  line += ", Select: " + std::to_string(site.db.selected());
  line += ", Alias: " + site.db.alias();
  const Value* myid = site.ui.vars().find("MYID");
  // A station name comes from outside (KORVALEX_STATION): a control
  // character in it, a line break above all, would forge a log line.
  std::string user = myid && myid->is_char() ? myid->str() : std::string("Undefined");
  for (char& c : user)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = '?';
  line += ", User: " + user;
  line += ", Record number " + right_aligned(std::to_string(site.db.recno()), 10);
  line += "\r\n";
  return line;
}

std::string message_with_detail(const ErrorCall& call) {
  std::string message = error_message(call);
  if (call.detail.empty()) return message;
  if (message.back() != ' ') message += ' ';
  return message + call.detail;
}

std::string WRITE_ERRO(ErrorSite& site, const ErrorCall& call, int room) {
  // Output goes to the screen: this system has no printer or alternate
  // output, so there is nothing to switch.
  (void)site.db.commit();  // best effort: a damaged table may refuse it
  const std::string full = message_with_detail(call);
  // The detail goes on as far as the row has room; the message itself
  // is always shown whole.
  const size_t shown = std::max(error_message(call).size(), static_cast<size_t>(room));
  say(site.ui, 0, 0, full.substr(0, shown));
  append_log(site.dos, error_log_line(site, full));
  return full;
}

void write_error_log(ErrorSite& site, const std::string& message) {
  append_log(site.dos, error_log_line(site, message));
}

void fatal_ending(ErrorSite& site, const std::string& message) {
  CLEAR_GETS(site.ui);
  (void)site.db.commit();
  site.db.close_all();
  show_cursor(site.ui, true);
  site.ui.console().present();
  throw ProgramEnd{1, message};
}

void EXPR_ERROR(ErrorSite& site, const std::string& name, int line, const std::string& info,
                const std::string&, Operand _1, Operand, Operand, const std::string& detail) {
  fatal_ending(site, WRITE_ERRO(site, {name, line, info, std::move(_1), detail}));
}

void UNDEF_ERRO(ErrorSite& site, const std::string& name, int line, const std::string& info,
                const std::string&, Operand _1, const std::string& detail) {
  fatal_ending(site, WRITE_ERRO(site, {name, line, info, std::move(_1), detail}));
}

void MISC_ERROR(ErrorSite& site, const std::string& name, int line, const std::string& info,
                const std::string&, const std::string& detail) {
  fatal_ending(site, WRITE_ERRO(site, {name, line, info, {}, detail}));
}

bool OPEN_ERROR(ErrorSite& site, const std::string& name, int line, const std::string& info,
                const std::string& model, Operand _1, const std::string& detail) {
  if (site.db.neterr() && model == "USE") return false;
  // The detail shows only where it leaves room for the question at column 65.
  std::string message = WRITE_ERRO(site, {name, line, info, std::move(_1), detail}, 64);
  if (ask_retry(site.ui)) return true;
  fatal_ending(site, message);
}

void DB_ERROR(ErrorSite& site, const std::string& name, int line, const std::string& info,
              const std::string& detail) {
  fatal_ending(site, WRITE_ERRO(site, {name, line, info, {}, detail}));
}

bool PRINT_ERRO(ErrorSite& site, const std::string& name, int line) {
  std::string shown = name.empty() ? "<startup>" : name;
  say(site.ui, 0, 0, "Proc " + shown + " line " + std::to_string(line) + ", printer not ready");
  // N: printer output is off and the print abandoned (the caller's part:
  // this system sends nothing to a printer); Y: the caller retries.
  return ask_retry(site.ui);
}

void ERRORSYS(ErrorSite&) {}

Handler handler_for(const Status& st) {
  if (const Known* k = known_of(st.message())) return k->handler;
  if (st.code() == Err::Invalid) return Handler::Expr;
  return Handler::Db;
}

std::string info_text(const Status& st) {
  if (st.code() == Err::NoSpace) return "disk full";
  if (st.code() == Err::Access && refused_write(st)) return "write error";
  if (const Known* k = known_of(st.message())) return std::string(k->text);
  const std::string& m = st.message();
  switch (st.code()) {
    case Err::Corrupt:
      return "corruption detected";
    case Err::NoSpace:
      return "write error";
    case Err::NotFound:
      return "open error";
    case Err::Busy:
      return "file in use";
    case Err::Invalid:
      return "expression error";
    case Err::Unsupported:
      return "RUN error";
    case Err::Access:
    case Err::Io:
    default:
      if (m.find("read") != std::string::npos) return "read error";
      if (m.find("open") != std::string::npos) return "open error";
      if (m.find("create") != std::string::npos) return "create error";
      return "write error";
  }
}

std::string detail_text(const Status& st) {
  if (st.code() == Err::Access) return access_detail(st);
  std::string m = st.message();
  if (const Known* k = known_of(m)) {
    m.erase(0, k->text.size());
    while (!m.empty() && (m[0] == ':' || m[0] == ' ' || m[0] == ',')) m.erase(0, 1);
  }
  // Host paths become their file names: the screen and the log speak of
  // the files the user knows, not of where the host keeps them.
  std::string out;
  for (size_t i = 0; i < m.size();) {
    if (m[i] != '/' || (i > 0 && m[i - 1] != ' ' && m[i - 1] != '(' && m[i - 1] != '"')) {
      out += m[i++];
      continue;
    }
    size_t end = m.find_first_of(" :,)'\"", i);
    if (end == std::string::npos) end = m.size();
    std::string path = m.substr(i, end - i);
    out += text::upper(text::base_name(path));
    i = end;
  }
  return out;
}

std::string undefined_name(const Status& st) {
  const std::string& m = st.message();
  const std::string_view key = "undefined identifier";
  if (m.compare(0, key.size(), key) != 0) return "";
  size_t p = key.size();
  while (p < m.size() && (m[p] == ':' || m[p] == ' ')) ++p;
  size_t e = p;
  while (e < m.size() && m[e] != ' ' && m[e] != ',' && m[e] != ':' && m[e] != ')') ++e;
  return m.substr(p, e - p);
}

void engine_failure(ErrorSite& site, const Status& st, int line) {
  site.proc_line = line;
  const std::string& name = site.proc_name;
  std::string info = info_text(st);
  const std::string detail = detail_text(st);
  switch (handler_for(st)) {
    case Handler::Undef: {
      std::string id = undefined_name(st);
      UNDEF_ERRO(site, name, line, info, "EVAL", id.empty() ? Operand{} : Operand{Value(id)},
                 detail);
    }
    case Handler::Expr:
      EXPR_ERROR(site, name, line, info, "EVAL", {}, {}, {}, detail);
    case Handler::Misc:
      MISC_ERROR(site, name, line, info, "EVAL", detail);
    case Handler::Open:
    case Handler::Db:
      break;
  }
  DB_ERROR(site, name, line, info, detail);
}

bool open_failure(ErrorSite& site, const Status& st, int line, const std::string& file) {
  site.proc_line = line;
  if (st.code() == Err::Busy) {
    site.db.set_neterr(true);  // refused by another holder: the opener waits
    return OPEN_ERROR(site, site.proc_name, line, "open error", "USE", Operand{Value(file)});
  }
  // A damaged file cannot be cured by trying again.
  if (st.code() != Err::NotFound && st.code() != Err::Access) engine_failure(site, st, line);
  std::string shown = failing_file(st);
  return OPEN_ERROR(site, site.proc_name, line, "open error", "USE",
                    Operand{Value(shown.empty() ? file : shown)}, detail_text(st));
}

}  // namespace kx::ui
