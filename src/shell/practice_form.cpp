// The practice information form of the first run, and the field pieces it
// shares with the personalization update.
#include <functional>
#include <string>

#include "data/network.h"
#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "shell/config.h"
#include "shell/forms.h"
#include "ui/colour.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::shell {

namespace {

constexpr char kTL = '\xC9', kTR = '\xBB', kBL = '\xC8', kBR = '\xBC', kH = '\xCD', kV = '\xBA';

std::string bar_line(const std::string& inner) {
  return std::string(1, kV) + inner + std::string(1, kV);
}

bool not_blank(const App& app, const char* var) { return !text::trim(app.vars.str(var)).empty(); }

constexpr const char* kNameMissing = "** THE PRACTICE NAME CANNOT BE LEFT EMPTY **";
constexpr const char* kZipMissing = "** THE ZIP CODE CANNOT BE LEFT EMPTY **";

// A character variable brought to the declared width of its field: a value
// restored from a .MEM file may be longer (it would run past the frame) or
// empty (nothing could be typed into it).
void fit_to_width(App& app, const char* var, int width) {
  std::string s = app.vars.str(var);
  s.resize(static_cast<size_t>(width), ' ');
  app.vars.set(var, Value(std::move(s)));
}

// A field of a character variable fitted to its declared width.
void get_fitted(App& app, int row, int col, const char* var, int width, const char* picture = "",
                std::function<bool()> valid = {}, const char* missing = nullptr) {
  fit_to_width(app, var, width);
  ui::GetOptions o;
  o.picture = picture;
  o.width = width;
  o.valid = std::move(valid);
  if (missing != nullptr) o.invalid_message = [missing] { return std::string(missing); };
  ui::GET(app.ui, row, col, ui::FieldRef::var(app.vars, var), std::move(o));
}

// True when MMDDSK names a drive of this machine. Every data file is named
// by that drive, and the form is shown only on the first run: a drive that
// does not exist would be stored and stop every later start at its first
// open, with no way back into the form.
bool drive_exists(App& app) { return app.dos.drive_dir(data::data_drive(app)).has_value(); }

std::string no_such_drive(App& app) {
  return "** THERE IS NO DRIVE " + std::string(1, data::data_drive(app)) + ": ON THIS MACHINE **";
}

// The 53-column frame at column 13, rows 7 to 18, drawn as text.
void draw_practice_frame(App& app) {
  ui::Ui& u = app.ui;
  const int c = 13;
  ui::say(u, 7, c,
          std::string(1, kTL) + std::string(14, kH) + "< PRACTICE INFORMATION >" +
              std::string(13, kH) + std::string(1, kTR));
  const std::string empty = bar_line(std::string(51, ' '));
  for (int r : {8, 14, 15, 17}) ui::say(u, r, c, empty);
  ui::say(u, 9, c, bar_line("  Practice name:" + std::string(35, ' ')));
  ui::say(u, 10, c, bar_line("      Address..:" + std::string(35, ' ')));
  ui::say(u, 11, c, bar_line("      Address..:" + std::string(35, ' ')));
  ui::say(u, 12, c, bar_line("      City.....:" + std::string(35, ' ')));
  ui::say(u, 13, c, bar_line("      State....:               Zip.:               "));
  ui::say(u, 16, c, bar_line("        Disk drive to hold ICD-9-CM file:          "));
  ui::say(u, 18, c,
          std::string(1, kBL) + std::string(9, kH) + "< Information correct (Y/N):   >" +
              std::string(10, kH) + std::string(1, kBR));
}

}  // namespace

bool practice_complete(const App& app) {
  return not_blank(app, "MMDPNAME") && not_blank(app, "MMDPZIP");
}

void get_practice_fields(App& app) {
  get_fitted(
      app, 9, 31, "MMDPNAME", 32, "", [&app] { return not_blank(app, "MMDPNAME"); }, kNameMissing);
  get_fitted(app, 10, 31, "MMDPADD1", 32);
  get_fitted(app, 11, 31, "MMDPADD2", 32);
  get_fitted(app, 12, 31, "MMDPCITY", 20);
  get_fitted(app, 13, 31, "MMDPST", 12);
  get_fitted(
      app, 13, 51, "MMDPZIP", 10, "@!", [&app] { return not_blank(app, "MMDPZIP"); }, kZipMissing);
}

void explain_incomplete(App& app, int answer_row, int answer_col) {
  ui::say(app.ui, answer_row, answer_col, " ");
  if (!not_blank(app, "MMDPNAME")) {
    ui::form_message(app.ui, kNameMissing);
  } else if (!not_blank(app, "MMDPZIP")) {
    ui::form_message(app.ui, kZipMissing);
  }
}

std::string ask_yes_no(App& app, int row, int col, const std::string& start,
                       std::string_view proc) {
  std::string answer = start;
  ui::GET(app.ui, row, col, ui::FieldRef::text(answer, "MYN"), "Y");
  ui::READ(app.ui, proc);
  return answer;
}

void practice_form(App& app) {
  ui::Ui& u = app.ui;
  ui::SETCOLOR(u, "");
  ui::clear_screen(u);
  ui::COLOR_N(u);
  draw_practice_frame(app);
  for (;;) {
    get_practice_fields(app);
    get_fitted(app, 16, 56, "MMDDSK", 1, "!", [&app] { return drive_exists(app); });
    u.form.pending.back().opts.invalid_message = [&app] { return no_such_drive(app); };
    ui::READ(u, "ICD9INFO");
    const std::string answer = ask_yes_no(app, 18, 52, "N", "ICD9INFO");
    if (ui::last_key(u) == keys::kEsc) return;
    // "Y" ends the form only once the name and the ZIP code are filled in
    // and the drive exists: Esc in the fields can leave them as typed, and
    // all three must hold after the form.
    if (answer != "Y") continue;
    if (practice_complete(app) && drive_exists(app)) return;
    explain_incomplete(app, 18, 52);
    if (practice_complete(app)) ui::form_message(u, no_such_drive(app));
  }
}

}  // namespace kx::shell
