// The form editor: GET, READ, CLEAR_GETS.
#include "ui/form.h"

#include <algorithm>
#include <cstdlib>

#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "ui/colour.h"
#include "ui/picture.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

constexpr int kCols = VideoState::kCols;

// How a field lays out its value: the template (derived for dates), the
// width and which positions take typed characters.
struct Layout {
  Picture pic;
  Value::Type type = Value::Type::Character;
  std::string tmpl;  // per-position template; empty: every position free
  int width = 0;
  std::vector<bool> editable;
};

// The layout follows the type the value has now, not the picture. A width option of zero or less
// counts as absent.
Layout layout_of(const Ui& ui, const Field& f, const Value& v) {
  Layout l;
  l.pic = parse_picture(f.opts.picture);
  l.type = v.type();
  l.tmpl = l.pic.tmpl;
  if (l.type == Value::Type::Date) {
    // The date format's digit places, its separators fixed.
    l.tmpl = ui.form.date_format;
    // For example "mm/dd/yy" becomes "99/99/99", so a date field gets eight positions. Any
    // template in the picture is replaced.
    for (char& c : l.tmpl) {
      if (c == 'm' || c == 'M' || c == 'd' || c == 'D' || c == 'y' || c == 'Y') c = '9';
    }
  }
  if (f.opts.width && *f.opts.width > 0) {
    l.width = *f.opts.width;
  } else if (!l.tmpl.empty()) {
    l.width = static_cast<int>(l.tmpl.size());
  } else {
    switch (l.type) {
      case Value::Type::Character:
        // At least one column, so that an empty string still gives the cursor a position to type
        // in.
        l.width = std::max<int>(1, static_cast<int>(v.str().size()));
        break;
      case Value::Type::Numeric:
        l.width = 10;
        break;
      case Value::Type::Date:
        l.width = 8;
        break;
      case Value::Type::Logical:
        l.width = 1;
        break;
    }
  }
  l.editable.assign(static_cast<size_t>(l.width), true);
  // Positions beyond the template are free in a character field and locked in the other types:
  // with template "999" and width 5, the last two take typing only for character values.
  for (int i = 0; i < l.width; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (k < l.tmpl.size())
      l.editable[k] = is_edit_position(l.tmpl[k], l.type);
    else if (!l.tmpl.empty())
      l.editable[k] = l.type == Value::Type::Character;
  }
  return l;
}

// The value's text in exactly `width` characters.
std::string display_text(const Ui& ui, const Layout& l, const Value& v) {
  std::string s;
  if (l.type == Value::Type::Date) {
    s = DTOC(ui, v.date());
  } else {
    std::string pic = l.pic.tmpl;
    // The upper-case function was split off by parse_picture, so it is put back in front: template
    // "AAA" gives "@! AAA", no template gives "@!".
    if (l.pic.upper()) pic = "@!" + (pic.empty() ? "" : " " + pic);
    s = TRANSFORM(ui, v, pic);
  }
  const size_t w = static_cast<size_t>(l.width);
  if (s.size() < w) {
    if (l.type == Value::Type::Numeric)
      s.insert(0, w - s.size(), ' ');
    else
      s.resize(w, ' ');
  } else if (s.size() > w) {
    // A number that does not fit is shown as asterisks, since cutting it would show a different
    // number; other types lose their right end.
    s = l.type == Value::Type::Numeric ? std::string(w, '*') : s.substr(0, w);
  }
  return s;
}

void show(Ui& ui, const Field& f, std::string_view text, uint8_t attr) {
  PRINT(ui, f.row, f.col, text, attr);
}

// The value the edited text stands for; false when it stands for none (an
// invalid date).
bool parse_text(const Ui& ui, const Layout& l, const std::string& text, const Value& old,
                Value& out) {
  switch (l.type) {
    case Value::Type::Character: {
      std::string s = text;
      const std::string& before = old.str();
      // With old value "ABCDEFGH" and a field five wide, the edited text "ABXDE" stores
      // "ABXDEFGH". When the old value is shorter than the field, the text is stored with its
      // padding blanks.
      if (before.size() > text.size())
        s += before.substr(text.size());  // keep what the field did not show
      out = Value(std::move(s));
      return true;
    }
    case Value::Type::Numeric: {
      std::string digits;
      // Separators and blanks are dropped before conversion: "1,234.50" is read as 1234.5. A field
      // without digits, sign or point gives 0.
      for (char c : text)
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') digits += c;
      out = Value(digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr));
      return true;
    }
    case Value::Type::Date: {
      bool ok = true;
      const Date d = CTOD(ui, text, &ok);
      out = Value(d);
      return ok;
    }
    case Value::Type::Logical: {
      // Only the first character counts; a blank or anything other than T or Y in either case
      // stores false.
      const char c = text.empty() ? ' ' : text::upper(text[0]);
      out = Value(c == 'T' || c == 'Y');
      return true;
    }
  }
  return false;
}

// Next and Down differ on the last field: Next ends the read there, Down stays on the field.
enum class Exit { Next, Prev, Down, End };

struct FieldResult {
  Exit exit;
  int key;
};

// Edits one field until it is left; leaving stores and validates.
class FieldEditor {
 public:
  // The initialisers depend on the declaration order of the members: old_ is needed by l_, and
  // both by text_. The field and the procedure name are held by reference, so they must outlive
  // the editor.
  FieldEditor(Ui& ui, const Field& f, std::string_view proc)
      : ui_(ui),
        f_(f),
        proc_(proc),
        old_(f.ref.get()),
        l_(layout_of(ui, f, old_)),
        text_(display_text(ui, l_, old_)) {}

  FieldResult run() {
    pos_ = first();
    for (;;) {
      redraw();
      const int key = read_key();
      if (key == keys::kF1 && ui_.form.help) {
        help();
        continue;
      }
      // A hot key goes straight back to the top, leaving last_key, typed_out_ and touched_ as this
      // loop had them.
      if (run_hot_key(ui_, key)) continue;
      // Set before leave() runs, so a validity condition that looks at last_key sees the key that
      // is trying to leave.
      ui_.last_key = key;
      switch (key) {
        case keys::kEsc:
          if (!ui_.form.escape) break;
          // Unstored typing is dropped by redrawing from old_, the value last read or stored. The
          // variable is not written here.
          text_ = display_text(ui_, l_, old_);
          // Esc does not pass through leave(), so the message has to be taken away here.
          clear_form_message(ui_);
          finish();
          return {Exit::End, key};
        case keys::kEnter:
          if (leave()) return {Exit::Next, key};
          break;
        case keys::kDown:
          if (leave()) return {Exit::Down, key};
          break;
        case keys::kUp:
          if (leave()) return {Exit::Prev, key};
          break;
        case keys::kPgUp:
        case keys::kPgDn:
          if (leave()) return {Exit::End, key};
          break;
        case keys::kLeft:
          // After typing into the last position the cursor stands past the
          // end: Left comes back onto the last character.
          if (!typed_out_) pos_ = prev(pos_);
          break;
        case keys::kRight:
          pos_ = next(pos_);
          break;
        case keys::kHome:
          pos_ = first();
          break;
        case keys::kEnd:
          pos_ = end_of_text();
          break;
        case keys::kIns:
          ui_.form.insert = !ui_.form.insert;
          break;
        case keys::kDel:
          remove_at(pos_);
          break;
        case keys::kBackspace:
          // Past the end, the character left of the cursor is the one at pos_ itself, so it is
          // deleted without stepping back first.
          if (typed_out_) {
            remove_at(pos_);
          } else if (int p = prev(pos_); p != pos_) {
            pos_ = p;
            remove_at(pos_);
          }
          break;
        default:
          if (key >= 32 && key <= 255) {
            // With confirm on, characters typed past the end are ignored.
            if (typed_out_) continue;
            // The continue below skips the flag updates after the switch, because type() sets them
            // itself. A refused character thus leaves touched_ false, and the next accepted digit
            // still clears a numeric field.
            if (type(static_cast<char>(key)) && leave()) return {Exit::Next, key};
            continue;
          }
          break;
      }
      // Reached after cursor and editing keys and after a refused leave: the cursor no longer
      // stands past the end, and a digit typed next edits the number instead of clearing it.
      typed_out_ = false;
      touched_ = true;
    }
  }

 private:
  int read_key() {
    // Counting in screen cells lets a field run over the right edge: with 80 columns, row 5,
    // column 78 and position 4 put the cursor at row 6, column 2. Off the screen, the cursor stays
    // where it was.
    const int lin = f_.row * kCols + f_.col + pos_;
    VideoState& v = ui_.video();
    if (lin >= 0 && lin < VideoState::kRows * kCols) {
      v.cursor_row = lin / kCols;
      v.cursor_col = lin % kCols;
    }
    ui_.console().present();
    return ui_.console().wait_key(-1);
  }

  void help() {
    // The flag is shared with the hot keys, so help cannot start again from inside itself; run()
    // still consumes the key.
    if (ui_.in_hot_key) return;
    ui_.in_hot_key = true;
    struct Reset {
      Ui& u;
      // Done in a destructor so that the flag is also reset when the hook throws, as the end of
      // the program does.
      ~Reset() { u.in_hot_key = false; }
    } reset{ui_};
    // Calling a copy lets the hook replace or clear ui.form.help without destroying the function
    // that is running.
    auto hook = ui_.form.help;
    hook(std::string(proc_), 0, f_.ref.name());
  }

  void redraw() { show(ui_, f_, text_, ui_.colour.enhanced); }

  // Shows the field as not being edited.
  void finish() { show(ui_, f_, text_, ui_.colour.unselected); }

  bool editable(int p) const {
    return p >= 0 && p < l_.width && l_.editable[static_cast<size_t>(p)];
  }
  int first() const {
    for (int p = 0; p < l_.width; ++p)
      if (editable(p)) return p;
    return 0;
  }
  // Returns p itself when no editable position follows; type() relies on this to recognise the
  // last position.
  int next(int p) const {
    for (int q = p + 1; q < l_.width; ++q)
      if (editable(q)) return q;
    return p;
  }
  int prev(int p) const {
    for (int q = p - 1; q >= 0; --q)
      if (editable(q)) return q;
    return p;
  }
  int end_of_text() const {
    // Blanks inside the text do not stop the search: "A B  " gives position 3. In a full field the
    // result is the last editable position.
    int e = first();
    for (int p = 0; p < l_.width; ++p)
      if (editable(p) && text_[static_cast<size_t>(p)] != ' ') e = next(p);
    return e;
  }

  // Editable positions from p to the end of the field.
  std::vector<size_t> positions_from(int p) const {
    std::vector<size_t> out;
    for (int q = p; q < l_.width; ++q)
      if (editable(q)) out.push_back(static_cast<size_t>(q));
    return out;
  }

  // Removes the character at p; the editable characters after it move left.
  void remove_at(int p) {
    // An editable p also guarantees that the list below has at least one entry, which back()
    // needs.
    if (!editable(p)) return;
    const std::vector<size_t> ps = positions_from(p);
    // Template literals stay in place: deleting at position 0 of "12/34/56" under "99/99/99" gives
    // "23/45/6 ".
    for (size_t k = 0; k + 1 < ps.size(); ++k) text_[ps[k]] = text_[ps[k + 1]];
    text_[ps.back()] = ' ';
    changed_ = true;
  }

  // Types c at the cursor; true when the field is to be left (typed past
  // its end with confirm off).
  bool type(char c) {
    const char t =
        static_cast<size_t>(pos_) < l_.tmpl.size() ? l_.tmpl[static_cast<size_t>(pos_)] : '\0';
    // The check comes before any change, so a refused character neither clears a number nor shifts
    // text.
    if (!accept_char(t, l_.type, l_.pic.upper(), c)) return false;
    // Typing 5 as the first key over "       120" leaves a 5 in the first position and blanks
    // after it; leave() aligns it again. If a cursor key came first, the digits are kept.
    if (l_.type == Value::Type::Numeric && !touched_) {
      for (int p = 0; p < l_.width; ++p)
        if (editable(p)) text_[static_cast<size_t>(p)] = ' ';
      pos_ = first();
    }
    if (ui_.form.insert) {
      const std::vector<size_t> ps = positions_from(pos_);
      // Runs from the end backwards so that no character is overwritten before it is copied. The
      // last one drops out: X typed at position 1 of "ABCD" gives "AXBC".
      for (size_t k = ps.size(); k-- > 1;) text_[ps[k]] = text_[ps[k - 1]];
    }
    text_[static_cast<size_t>(pos_)] = c;
    changed_ = true;
    touched_ = true;
    const int n = next(pos_);
    if (n != pos_) {
      pos_ = n;
      return false;
    }
    typed_out_ = ui_.form.confirm;
    return !ui_.form.confirm;
  }

  // Stores the text (when edited) and checks the validity condition.
  bool leave() {
    if (changed_) {
      Value v;
      // Text that stands for no value stores nothing and leaves changed_ set, so the next attempt
      // parses it again.
      if (!parse_text(ui_, l_, text_, old_, v)) return false;
      // Stored before the condition runs, because the condition reads the variable. If it then
      // fails, the new value stays in the variable and the cursor in the field.
      f_.ref.set(v);
      old_ = v;
      changed_ = false;
      text_ = display_text(ui_, l_, old_);
    }
    // Runs even when nothing was edited, so a field that starts out invalid also holds the cursor.
    if (f_.opts.valid && !f_.opts.valid()) {
      if (f_.opts.invalid_message) form_message(ui_, f_.opts.invalid_message());
      return false;
    }
    clear_form_message(ui_);
    finish();
    return true;
  }

  Ui& ui_;
  const Field& f_;
  std::string_view proc_;
  Value old_;
  Layout l_;
  std::string text_;
  // Index into text_, not a screen column.
  int pos_ = 0;
  // True while text_ holds edits not yet stored in the variable.
  bool changed_ = false;
  // Whether a key has already acted on the field; until then the first digit replaces a number.
  bool touched_ = false;
  bool typed_out_ = false;  // typed into the last position (confirm on)
};

}  // namespace

void GET(Ui& ui, int row, int col, FieldRef ref, GetOptions opts) {
  Field f{row, col, std::move(ref), std::move(opts)};
  // Read here for display only. The editor reads the variable again when the field is entered, so
  // a change made in between is what gets edited.
  const Value v = f.ref.get();
  show(ui, f, display_text(ui, layout_of(ui, f, v), v), ui.colour.unselected);
  ui.form.pending.push_back(std::move(f));
}

void GET(Ui& ui, int row, int col, FieldRef ref, std::string picture, std::function<bool()> valid) {
  GetOptions o;
  o.picture = std::move(picture);
  o.valid = std::move(valid);
  GET(ui, row, col, std::move(ref), std::move(o));
}

int READ(Ui& ui, std::string_view proc) {
  // Taken out first, so that a hot key may place and read its own fields.
  std::vector<Field> fields = std::move(ui.form.pending);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly.
  ui.form.pending.clear();
  if (fields.empty()) return ui.last_key;
  // An own copy keeps the name valid should the caller's string change while a hook runs.
  const std::string proc_name(proc);
  size_t i = 0;
  for (;;) {
    // A new editor for every visit, even when Down or Up stays on the same field: value and layout
    // are taken afresh and the cursor starts at the first position.
    FieldEditor ed(ui, fields[i], proc_name);
    const FieldResult r = ed.run();
    // Set again because a validity condition may have changed last_key, for example through a read
    // of its own.
    ui.last_key = r.key;
    if (r.exit == Exit::End) break;
    if (r.exit == Exit::Next) {
      if (++i == fields.size()) break;
    } else if (r.exit == Exit::Down) {
      if (i + 1 < fields.size()) ++i;
    } else if (i > 0) {
      --i;
    }
  }
  return ui.last_key;
}

void CLEAR_GETS(Ui& ui) { ui.form.pending.clear(); }

void form_message(Ui& ui, std::string_view text) {
  // The old message must go first; otherwise the row saved below would contain it and be restored
  // with it. This also means that an empty text just removes the message.
  clear_form_message(ui);
  const int row = ui.form.message_row;
  if (row < 0 || row >= VideoState::kRows || text.empty()) return;
  VideoState& v = ui.video();
  // The whole row is saved, and a non-empty under_message doubles as the sign that a message is
  // showing.
  for (int c = 0; c < kCols; ++c) ui.form.under_message.push_back(v.at(row, c));
  if (text.size() > static_cast<size_t>(kCols)) text = text.substr(0, kCols);
  const ColourSlots saved = ui.colour;
  // COLOR_E works on the current colours, so they are saved, the attribute is picked out, and they
  // are put back before printing.
  COLOR_E(ui);
  const int attr = ui.colour.standard;
  ui.colour = saved;
  // With 80 columns, a text of 20 characters starts at column 30. The cut above keeps the column
  // from going negative.
  PRINT(ui, row, (kCols - static_cast<int>(text.size())) / 2, text, attr);
}

void clear_form_message(Ui& ui) {
  std::vector<Cell>& under = ui.form.under_message;
  if (under.empty()) return;
  VideoState& v = ui.video();
  // The row is looked up anew, so message_row must not change while a message is showing, or the
  // saved cells land on another row.
  const int row = ui.form.message_row;
  if (row >= 0 && row < VideoState::kRows && under.size() == static_cast<size_t>(kCols))
    for (int c = 0; c < kCols; ++c) v.at(row, c) = under[static_cast<size_t>(c)];
  under.clear();
}

// Consulted at each key, so a change made by a hot key during a read takes effect at once.
void set_confirm(Ui& ui, bool on) { ui.form.confirm = on; }
void set_escape(Ui& ui, bool on) { ui.form.escape = on; }
void set_help(Ui& ui,
              std::function<void(const std::string& proc, int line, const std::string& var)> help) {
  // An empty function switches the hook off; F1 is then handled like any other key.
  ui.form.help = std::move(help);
}

}  // namespace kx::ui
