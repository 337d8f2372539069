#include "search/search_screen.h"

#include "app/app.h"
#include "data/code_table.h"
#include "platform/console/keys.h"
#include "search/code_table_area.h"
#include "search/matcher.h"
#include "search/page.h"
#include "search/screen_texts.h"
#include "search/transfer.h"
#include "ui/colour.h"
#include "ui/error_handlers.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::search {

namespace {

// Column at which a text centred on column 40 starts (fraction dropped).
int centred(std::string_view text) {
  return static_cast<int>(40 - static_cast<double>(text.size()) / 2);
}

class SearchScreen {
 public:
  SearchScreen(App& app, int mode, SearchKeys keys)
      : app_(app),
        ui_(app.ui),
        table_(app),
        candidates_(app),
        mode_(mode),
        keys_(std::move(keys)) {}

  // Opening: draws the screen, runs the opening search. False when the
  // search was abandoned with Esc.
  bool open(std::string& mkey, std::string& mkey2, std::string& mkey3, int& newchoice);
  void browse();

 private:
  // What a browse step may change, taken before it.
  struct Step {
    Page page;
    int selected_row;
    uint32_t list_start;
    bool exhausted;
    std::string pending_message;
    std::string screen;
  };
  // One key of the browse; false when the screen ends (Esc in N's search).
  bool step(int key);
  void draw_frame();
  void show_searching();
  bool esc_waiting() { return ui::poll_key(ui_) == keys::kEsc; }
  void fill();
  void show_selection();
  void page_down();
  void page_up();
  bool next_match();  // false: Esc
  uint32_t selected_record() const {
    return page_.slots[static_cast<size_t>(selected_row_ - kFirstListRow)];
  }
  bool table_has_records() {
    table_.go_top();
    return !table_.eof();
  }

  App& app_;
  ui::Ui& ui_;
  AreaCodeTable table_;
  IndexCandidates candidates_;
  int mode_;
  SearchKeys keys_;
  Page page_;
  int selected_row_ = kFirstListRow;  // ML: screen row of the selected list row
  uint32_t list_start_ = 0;  // MRECNO: record the next page fill starts at; 0 = nothing found
  // The enumeration has no more candidates (or was never started): the
  // next N starts it again from the first candidate.
  bool exhausted_ = true;
  std::string pending_message_;  // MMSG: shown once in the detail area, then cleared
};

void SearchScreen::draw_frame() {
  ui::SETCOLOR(ui_, "");
  ui::clear_screen(ui_);
  ui::show_cursor(ui_, false);
  ui::COLOR_N(ui_);
  ui::clear_rect(ui_, 1, 0, 24, 79);
  ui::frame_double(ui_, 1, 0, 24, 79);
  ui::say(ui_, 6, 0, kSeparatorRow);
  if (app_.dos.file("ORSMVBLS.MEM")) ui::say(ui_, 6, 13, kTransferHint);
  const std::string legend = mode_ == kDescriptionMode ? kLegendDescription : kLegendCode;
  ui::say(ui_, 24, (80 - static_cast<int>(legend.size())) / 2, legend);
}

void SearchScreen::show_searching() {
  ui::COLOR_M1(ui_);
  ui::clear_rect(ui_, 2, 1, 5, 78);
  ui::COLOR_E1(ui_);
  ui::say(ui_, 2, centred(kSearching), kSearching);
  ui::COLOR_N(ui_);
}

bool SearchScreen::open(std::string& mkey, std::string& mkey2, std::string& mkey3, int& newchoice) {
  if (all_blank(mkey)) mode_ = kCodeMode;
  newchoice = mode_;
  draw_frame();
  show_searching();
  KX_DB(app_, app_.db.select(data::kCodeArea));
  EscCheck esc = [this] { return esc_waiting(); };
  OpeningResult r = open_search(table_, candidates_, mode_, mkey, mkey2, mkey3, esc);
  keys_ = SearchKeys{mkey, mkey2, mkey3};
  if (r.abandoned) return false;
  list_start_ = r.list_start;
  exhausted_ = r.no_match;
  if (r.no_match) pending_message_ = kNoMatch;
  fill();
  return true;
}

void SearchScreen::fill() {
  page_ = fill_page(table_, list_start_ != 0);
  for (size_t i = 0; i < page_.rows.size(); ++i) {
    const int row = kFirstListRow + static_cast<int>(i);
    const int attr = ui::UNSELECTED(ui_);
    ui::PRINT(ui_, row, 4, page_.rows[i].code, attr);
    ui::PRINT(ui_, row, 11, page_.rows[i].desc, attr);
  }
  const int fill_row = page_.end_row();
  if (page_.reached_end) {
    ui::clear_rect(ui_, fill_row, 1, 23, 78);
    ui::COLOR_S(ui_);
    ui::say(ui_, fill_row, 27, kEndOfTable);
    ui::COLOR_N(ui_);
  } else {
    ui::PRINT(ui_, 23, 27, std::string(24, ' '));
  }
  selected_row_ = kFirstListRow;
  ui::show_cursor(ui_, false);
}

void SearchScreen::show_selection() {
  ui::COLOR_M1(ui_);
  ui::clear_rect(ui_, 2, 1, 5, 78);
  const uint32_t rec = selected_record();
  if (rec != 0) {
    Detail d = detail_of(table_, rec);
    ui::say(ui_, 2, 4, d.code);
    for (size_t i = 0; i < d.lines.size(); ++i)
      ui::say(ui_, 2 + static_cast<int>(i), 11, d.lines[i]);
    ui::COLOR_S(ui_);
    ui::say(ui_, selected_row_, 1, ">>>");
  } else if (!pending_message_.empty()) {
    ui::COLOR_E1(ui_);
    ui::say(ui_, 2, centred(pending_message_), pending_message_);
    pending_message_.clear();
  }
  ui::COLOR_N(ui_);
  ui::show_cursor(ui_, false);
}

void SearchScreen::page_down() {
  if (page_.next_page_rec == 0) {
    table_.go_top();
    list_start_ = table_.eof() ? 0 : table_.recno();
    if (mode_ == kDescriptionMode && list_start_ != 0) {
      candidates_.set(keys_.key1);
      exhausted_ = false;
    }
  } else {
    table_.go_to(page_.next_page_rec);
  }
  fill();
}

void SearchScreen::page_up() {
  const uint32_t slot1 = page_.slots[0];
  if (slot1 != 0) back_one_page(table_, slot1);
  fill();
}

bool SearchScreen::next_match() {
  // The enumeration starts again from the first candidate only once it has
  // run out (after the last match, or after a failed search). A page that
  // merely reached the end of the table (a match among the last codes)
  // goes on with the candidates after it. An empty table has no index
  // entries to enumerate: it simply has no next match.
  bool empty = false;
  if (exhausted_) {
    empty = !table_has_records();
    if (!empty) candidates_.set(keys_.key1);
  }
  show_searching();
  pending_message_.clear();
  if (empty) {
    list_start_ = 0;
    table_.go_past_end();
  } else {
    EscCheck esc = [this] { return esc_waiting(); };
    const MatchResult r = search::next_match(table_, candidates_, keys_, esc, list_start_);
    if (r == MatchResult::Abandoned) return false;
    exhausted_ = r == MatchResult::Exhausted;
  }
  fill();
  return true;
}

void SearchScreen::browse() {
  show_selection();
  for (;;) {
    const int key = ui::wait_key(ui_);
    if (key == keys::kEsc) return;
    // A step given up in a lock wait leaves the list as it was before the
    // key; N given up ends the screen, as its own Esc does.
    const Step before{page_,      selected_row_,    list_start_,
                      exhausted_, pending_message_, ui::save_screen(ui_)};
    try {
      if (!step(key)) return;
    } catch (const StepGivenUp&) {
      if (key == 'N' || key == 'n') return;
      page_ = before.page;
      selected_row_ = before.selected_row;
      list_start_ = before.list_start;
      exhausted_ = before.exhausted;
      pending_message_ = before.pending_message;
      ui::restore_screen(ui_, before.screen);
      ui::COLOR_N(ui_);
      ui::show_cursor(ui_, false);
    }
  }
}

bool SearchScreen::step(int key) {
  ui::PRINT(ui_, selected_row_, 1, "   ");
  switch (key) {
    case 'T':
    case 't': {
      const uint32_t rec = selected_record();
      const std::string drive = app_.vars.str("MMDDSK");
      if (rec != 0 && app_.dos.file(drive + ":CHGTABLE.DBF")) {
        transfer_code(app_, rec);
        KX_DB(app_, app_.db.select(data::kCodeArea));
      }
      break;
    }
    case 'N':
    case 'n':
      if (mode_ == kDescriptionMode && !next_match()) return false;
      break;
    case keys::kPgDn:
      page_down();
      break;
    case keys::kDown:
    case keys::kRight:
      if (selected_row_ < page_.last_filled_row())
        ++selected_row_;
      else
        page_down();
      break;
    case keys::kPgUp:
      page_up();
      break;
    case keys::kUp:
    case keys::kLeft:
      if (selected_row_ > kFirstListRow)
        --selected_row_;
      else
        page_up();
      break;
    default:
      break;
  }
  show_selection();
  return true;
}

}  // namespace

void ICD91100(App& app, int& newchoice, std::string& mkey, std::string& mkey2, std::string& mkey3) {
  KX_PROC(app, "ICD91100");
  SearchScreen screen(app, newchoice, {});
  try {
    if (screen.open(mkey, mkey2, mkey3, newchoice)) screen.browse();
  } catch (const StepGivenUp&) {
    // The opening search given up in a lock wait: back to the caller, as
    // Esc during the search goes.
  }
  ui::show_cursor(app.ui, true);
  ui::COLOR_N(app.ui);
}

}  // namespace kx::search
