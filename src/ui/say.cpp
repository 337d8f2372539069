// The general layer's output: say, TRANSFORM, dates, clearing, frames and
// whole-screen save/restore.
#include "ui/say.h"

#include <algorithm>
#include <cstdint>

#include "platform/core/text.h"
#include "ui/picture.h"
#include "ui/screen.h"

namespace kx::ui {
namespace {

// These bounds are the buffer's own, so the limits used here follow VideoState.
constexpr int kRows = VideoState::kRows;
constexpr int kCols = VideoState::kCols;

// A date format's letters in lower case: only m, d and y mean anything in
// it, so the plain letters are enough (no locale table is asked).
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Positions of the date parts in a format: the start and length of mm, dd
// and yy/yyyy (length 0 when the part is missing).
struct DateLayout {
  size_t m = 0, mlen = 0, d = 0, dlen = 0, y = 0, ylen = 0;
};

// Scans the format run by run, taking the first run of each letter: "dd.mm.yyyy" gives day 0
// length 2, month 3 length 2 and year 6 length 4. A later run of the same letter is passed over.
DateLayout layout_of(const std::string& fmt) {
  DateLayout l;
  for (size_t i = 0; i < fmt.size();) {
    const char c = lower(fmt[i]);
    size_t run = 1;
    while (i + run < fmt.size() && lower(fmt[i + run]) == c) ++run;
    if (c == 'm' && l.mlen == 0) {
      l.m = i;
      l.mlen = run;
    } else if (c == 'd' && l.dlen == 0) {
      l.d = i;
      l.dlen = run;
    } else if (c == 'y' && l.ylen == 0) {
      l.y = i;
      l.ylen = run;
    }
    i += run;
  }
  return l;
}

void put_number(std::string& s, size_t pos, size_t len, int v) {
  // Digits are written from the right, so short numbers get leading zeros and digits that do not
  // fit are dropped: 7 in two places is "07".
  for (size_t k = len; k-- > 0;) {
    s[pos + k] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// The number in s[pos, pos+len): -1 when blank, -2 when not digits.
int get_number(std::string_view s, size_t pos, size_t len) {
  if (len == 0) return -1;
  if (pos + len > s.size()) return -2;
  bool blank = true;
  int v = 0;
  for (size_t k = pos; k < pos + len; ++k) {
    const char c = s[k];
    // Blanks are skipped wherever they stand, so " 5" and "5 " both read as 5.
    if (c == ' ') continue;
    if (c < '0' || c > '9') return -2;
    blank = false;
    v = v * 10 + (c - '0');
  }
  return blank ? -1 : v;
}

}  // namespace

// --- dates --------------------------------------------------------------

std::string DTOC(const Ui& ui, Date d) {
  const std::string& fmt = ui.form.date_format;
  // Starting from a copy of the format keeps its separators in place; only the letter runs are
  // overwritten.
  std::string s = fmt;
  if (d.blank()) {
    for (char& c : s) {
      const char lc = lower(c);
      if (lc == 'm' || lc == 'd' || lc == 'y') c = ' ';
    }
    return s;
  }
  const DateLayout l = layout_of(fmt);
  int y = 0, m = 0, day = 0;
  d.to_ymd(y, m, day);
  if (l.mlen) put_number(s, l.m, l.mlen, m);
  if (l.dlen) put_number(s, l.d, l.dlen, day);
  // With fewer than four year letters the century is left out, and CTOD has to guess it back.
  if (l.ylen) put_number(s, l.y, l.ylen, l.ylen >= 4 ? y : y % 100);
  return s;
}

Date CTOD(const Ui& ui, std::string_view text, bool* ok) {
  if (ok) *ok = true;
  const DateLayout l = layout_of(ui.form.date_format);
  const int m = get_number(text, l.m, l.mlen);
  const int d = get_number(text, l.d, l.dlen);
  int y = get_number(text, l.y, l.ylen);
  // A part missing from the format reads as blank too. When no part has digits the result is a
  // blank date and ok stays true.
  if (m == -1 && d == -1 && y == -1) return Date{};
  auto fail = [&] {
    if (ok) *ok = false;
    return Date{};
  };
  // Here at least one part was filled in, so a blank one (-1) counts as an error just like a
  // non-digit (-2).
  if (m < 1 || d < 1 || y < 0) return fail();
  // A short year gets its century from the split at 50: 49 becomes 2049 and 50 becomes 1950.
  if (l.ylen < 4) y += y < 50 ? 2000 : 1900;
  if (m > 12 || d > 31) return fail();
  const Date date = Date::from_ymd(y, m, d);
  // The date is taken apart again and compared, so a day its month does not have, such as 31
  // February, is refused and not shifted to another date.
  int yy = 0, mm = 0, dd = 0;
  date.to_ymd(yy, mm, dd);
  if (yy != y || mm != m || dd != d) return fail();
  return date;
}

void set_date_format(Ui& ui, std::string format) { ui.form.date_format = std::move(format); }

// --- say ----------------------------------------------------------------

void say(Ui& ui, int row, int col, std::string_view text) {
  if (row < 0 || row >= kRows) return;
  VideoState& v = ui.video();
  const uint8_t a = ui.colour.standard;
  // The text runs from col to col + size on the row; only the part from
  // column 0 to the row's end is written, and the cursor stops after the
  // last character that fits (or where it began, past the row's end).
  const int64_t begin = col;
  // The sum is made in 64 bits, so a column near the int limits cannot overflow. "HELLO" at column
  // 78 ends at 80 and writes two cells; at column -2 it ends at 3 and starts with its third
  // character.
  const int64_t end = begin >= kCols ? begin : std::min<int64_t>(begin + std::ssize(text), kCols);
  Cell* cells = &v.at(row, 0);
  for (int64_t c = std::max<int64_t>(begin, 0); c < end; ++c)
    cells[c] = Cell{static_cast<uint8_t>(text[static_cast<size_t>(c - begin)]), a};
  v.cursor_row = row;
  // The end may be one past the last column or below 0, so the cursor is pulled back onto the row.
  v.cursor_col = static_cast<int>(std::clamp<int64_t>(end, 0, kCols - 1));
}

void say(Ui& ui, int row, int col, const Value& value, std::string_view picture) {
  say(ui, row, col, TRANSFORM(ui, value, picture));
}

std::string TRANSFORM(const Ui& ui, const Value& value, std::string_view picture) {
  const Picture pic = parse_picture(picture);
  switch (value.type()) {
    case Value::Type::Character: {
      const std::string& s = value.str();
      if (pic.tmpl.empty()) return pic.upper() ? text::upper(s) : s;
      // The template sets the length: a longer text is cut and a shorter one is filled with
      // blanks.
      std::string out(pic.tmpl.size(), ' ');
      for (size_t i = 0; i < pic.tmpl.size(); ++i) {
        const char t = pic.tmpl[i];
        if (!is_edit_position(t, Value::Type::Character)) {
          // A literal replaces the character at the same index and does not push it along: "12/34"
          // through "99-99" gives "12-34".
          out[i] = t;
          continue;
        }
        char c = i < s.size() ? s[i] : ' ';
        const char u = text::upper(t);
        // Characters are not checked against the template here, merely upper-cased where it asks:
        // "hello" through "!XXX" gives "Hell".
        if (pic.upper() || u == '!' || u == 'Y' || u == 'L') c = text::upper(c);
        out[i] = c;
      }
      return out;
    }
    case Value::Type::Numeric:
      if (pic.tmpl.empty()) return format_number_plain(value.num());
      return format_numeric(value.num(), pic.tmpl);
    case Value::Type::Date:
      return DTOC(ui, value.date());
    case Value::Type::Logical: {
      // Only the first template character decides between Y/N and T/F.
      const bool yn = !pic.tmpl.empty() && (pic.tmpl[0] == 'Y' || pic.tmpl[0] == 'y');
      return value.logical() ? (yn ? "Y" : "T") : (yn ? "N" : "F");
    }
  }
  return {};
}

// --- clearing and frames ------------------------------------------------

void clear_screen(Ui& ui) {
  // A scroll by 0 lines blanks the whole rectangle.
  SCROLL(ui, 0, 0, kRows - 1, kCols - 1, 0, ui.colour.standard);
  ui.video().cursor_row = 0;
  ui.video().cursor_col = 0;
  ui.form.pending.clear();
}

void clear_rect(Ui& ui, int top, int left, int bottom, int right) {
  // Unlike clear_screen, this leaves the pending form fields alone.
  SCROLL(ui, top, left, bottom, right, 0, ui.colour.standard);
  ui.video().cursor_row = std::clamp(top, 0, kRows - 1);
  ui.video().cursor_col = std::clamp(left, 0, kCols - 1);
}

void box_frame(Ui& ui, int top, int left, int bottom, int right, std::string_view frame) {
  std::string f(frame);
  // Short frames are padded to eight because BOX replaces just the characters it is given; the
  // rest would come from its current frame. At exactly eight, BOX also leaves the interior
  // untouched.
  if (f.size() < 8) f.resize(8, ' ');
  // BOX stores the frame it draws in ui.box_frame, so the old one is kept here and put back.
  const std::string keep = ui.box_frame;
  BOX(ui, top, left, bottom, right, std::string_view(f), ui.colour.standard);
  ui.box_frame = keep;
  // The cursor goes to the first cell inside the frame, limited to the screen.
  ui.video().cursor_row = std::clamp(top + 1, 0, kRows - 1);
  ui.video().cursor_col = std::clamp(left + 1, 0, kCols - 1);
}

void frame_single(Ui& ui, int top, int left, int bottom, int right) {
  box_frame(ui, top, left, bottom, right, kSingleFrame);
}

void frame_double(Ui& ui, int top, int left, int bottom, int right) {
  box_frame(ui, top, left, bottom, right, kDoubleFrame);
}

// The string holds cells alone; cursor position and colour slots are not part of it.
std::string save_screen(Ui& ui) { return SAVESCREEN(ui); }

void restore_screen(Ui& ui, std::string_view saved) { RESTSCREEN(ui, saved); }

}  // namespace kx::ui
