/*
 * Draws index-build progress from inside the key expression, then takes that term out of the
 * finished file. Builders append the term, and the engine's evaluations of it reach one registered
 * function whose shared state carries the bar from call to call. That state starts a display when
 * none is active and ends it at the last record. Once the build is over, the stored key text is
 * edited in place, and a read-only check tells whether an index still carries the term.
 */
#include "data/bar_ntx.h"

#include <memory>

#include "app/app.h"
#include "data/progress_bar.h"
#include "platform/core/text.h"
#include "ui/colour.h"

namespace kx::data {
namespace {

constexpr const char* kName = "BAR_NTX";

// A missing or non-numeric argument gives no value, and a fraction is cut off toward zero.
std::optional<int> int_arg(const std::vector<Value>& args, size_t i) {
  if (i < args.size() && args[i].is_num()) return static_cast<int>(args[i].num());
  return std::nullopt;
}

// The registered function's state: the bar between the first call of a
// build and its completion.
struct BarNtxState {
  ProgressBar bar;
};

Value bar_ntx_call(App& app, BarNtxState& st, const std::vector<Value>& args) {
  xbase::Engine& db = app.db;
  if (!st.bar.active()) {
    db.set_deleted(false);
    ui::PUSHCOLOR(app.ui);
    BarGeometry g = BarGeometry::from_args(int_arg(args, 0), int_arg(args, 1), int_arg(args, 2));
    st.bar.start(app.ui, db.lastrec(), ProgressStyle{"Indexing", 0.00000001}, true, g);
    app.vars.set("__BARCNTR", 0);  // marks the display in progress
  }
  const int64_t records = st.bar.records();
  const int64_t recno = db.recno();
  // The last record is passed as 0 and left to the completion branch: with 3 records, the steps
  // get 1, 2 and then 0, after which the bar is finished.
  st.bar.step(app.ui, recno < records ? recno : 0);
  if (recno == records) {
    st.bar.finish(app.ui);
    ui::POPCOLOR(app.ui);
    db.set_deleted(true);
    app.vars.release("__BARCNTR");
  }
  return Value(std::string());
}

}  // namespace

std::string with_bar_ntx(const std::string& key_expr) { return key_expr + "+bar_ntx()"; }

void register_bar_ntx(App& app) {
  // Registering again would swap in fresh state and lose a display in progress, so an existing
  // function stays.
  if (app.db.function(kName)) return;
  auto state = std::make_shared<BarNtxState>();
  app.db.register_function(kName, [&app, state](xbase::Engine&, const std::vector<Value>& args) {
    return bar_ntx_call(app, *state, args);
  });
}

std::string BAR_NTX(App& app, std::optional<int> row, std::optional<int> col,
                    std::optional<int> length) {
  register_bar_ntx(app);
  std::vector<Value> args;
  // Arguments are positional, so each is passed only when those before it are present; otherwise a
  // lone column would be read as the row.
  if (row) args.emplace_back(*row);
  if (row && col) args.emplace_back(*col);
  if (row && col && length) args.emplace_back(*length);
  Value v = (*app.db.function(kName))(app.db, args);
  return v.is_char() ? v.str() : std::string();
}

bool bar_ntx_active(App& app) { return app.vars.defined("__BARCNTR"); }

bool KEYREMOVE(App& app, const std::string& dos_name) {
  app.db.close_indexes();
  int h = app.dos.fopen(dos_name, 2);
  if (h < 4) return false;
  std::string text;
  bool removed = false;
  if (app.dos.fseek(h, 22, 0) == 22 && app.dos.fread(h, text, 255) > 0) {
    // Only the right end is trimmed, so positions found here still count from offset 22.
    const std::string upper = text::upper(text::trim(text, text::Side::Right));
    size_t at = upper.find("+BAR_NTX(");
    if (at != std::string::npos) {
      size_t close = upper.find(')', at);
      size_t end = close == std::string::npos ? text.size() : close + 1;
      // For "CODE+R_NO+bar_ntx()" the term starts at 9 and ends before 19, so 10 zero bytes go to
      // file offset 31. Without a ")" the zeros run to the end of the bytes read.
      std::string zeros(end - at, '\0');
      removed =
          app.dos.fseek(h, static_cast<int64_t>(22 + at), 0) == static_cast<int64_t>(22 + at) &&
          app.dos.fwrite(h, zeros) == static_cast<int64_t>(zeros.size());
    }
  }
  app.dos.fclose(h);
  return removed;
}

bool carries_bar_ntx(App& app, const std::string& dos_name) {
  if (!app.dos.file(dos_name)) return false;
  int h = app.dos.fopen(dos_name, 0);
  if (h < 4) return false;
  std::string text;
  const bool read = app.dos.fseek(h, 22, 0) == 22 && app.dos.fread(h, text, 255) > 0;
  app.dos.fclose(h);
  if (!read) return false;
  // Bytes after the first NUL are not key text; with no NUL, all the bytes read are tested.
  return key_carries_bar_ntx(text.substr(0, text.find('\0')));
}

bool key_carries_bar_ntx(const std::string& stored_key) {
  return text::upper(stored_key).find("+BAR_NTX(") != std::string::npos;
}

}  // namespace kx::data
