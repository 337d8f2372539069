/*
 * Shows a help box over the current screen, waits for a key and puts the screen, cursor position
 * and colours back. The installed handler forwards the names of the active entry to HELP, which
 * turns them into a lookup key; the lookup has a catch-all, so there is a box to draw even for an
 * unknown field.
 */
#include "search/help.h"

#include "app/app.h"
#include "search/help_texts.h"
#include "search/matcher.h"
#include "ui/colour.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::search {

namespace {
constexpr const char* kMonoColours = "W/N,N/W,N+,,W+/N";
constexpr const char* kColourColours = "N+/GB,N+/GB";
}  // namespace

void HELP(App& app, const std::string& call_prg, int /*line_num*/, const std::string& input_var) {
  if (upper(call_prg) == "HELP") return;
  ui::Ui& ui = app.ui;

  const std::string old_colours = ui::SETCOLOR(ui);
  const bool mono = app.vars.str("MMDMONO") == "Y" || !ui::ISCOLOR(ui);
  ui::SETCOLOR(ui, mono ? kMonoColours : kColourColours);
  const std::string saved = ui::save_screen(ui);
  const VideoState& v = ui.video();
  // Copied as numbers because v refers to the live video state and would follow later cursor
  // moves.
  const int cursor_row = v.cursor_row, cursor_col = v.cursor_col;

  const HelpText& h = find_help(help_key(call_prg, input_var));
  ui::show_cursor(ui, false);
  ui::clear_rect(ui, h.top, h.left, h.bottom, h.right);
  ui::frame_double(ui, h.top, h.left, h.bottom, h.right);
  ui::say(ui, h.bottom, h.left + 7, "PRESS ANY KEY TO CONTINUE");
  for (size_t i = 0; i < h.lines.size(); ++i)
    if (!h.lines[i].empty()) ui::say(ui, h.top + 1 + static_cast<int>(i), 20, h.lines[i]);

  ui::wait_key(ui);

  ui::show_cursor(ui, true);
  ui::restore_screen(ui, saved);
  ui.video().cursor_row = cursor_row;
  ui.video().cursor_col = cursor_col;
  ui::SETCOLOR(ui, old_colours);
}

void install_help(App& app) {
  // The handler holds app by reference, so the App must outlive the binding.
  ui::set_help(app.ui, [&app](const std::string& proc, int line, const std::string& var) {
    HELP(app, proc, line, var);
  });
}

}  // namespace kx::search
