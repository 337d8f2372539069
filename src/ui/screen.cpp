// Primitives on the cell buffer: rectangles, direct text, boxes, colour
// slots, switches, palette, the Yes/No box settings and frame buffers.
#include "ui/screen.h"

#include <algorithm>
#include <new>

namespace kx::ui {
namespace {

constexpr int kRows = VideoState::kRows;
constexpr int kCols = VideoState::kCols;

// Both clamps return a valid index for any input, so cells reached through a clamped rectangle
// need no further check.
int clamp_row(int r) { return std::clamp(r, 0, kRows - 1); }
int clamp_col(int c) { return std::clamp(c, 0, kCols - 1); }

// A rectangle clamped to the screen; empty when reversed.
struct Rect {
  int top, left, bottom, right;
  bool empty() const { return bottom < top || right < left; }
  size_t cells() const {
    return empty() ? 0 : static_cast<size_t>((bottom - top + 1) * (right - left + 1));
  }
};

// Corners are moved to the nearest edge one by one. A rectangle wholly below the screen therefore
// shrinks to its last row and does not become empty: rows 30 to 40 become row 24.
Rect clamped(int top, int left, int bottom, int right) {
  return {clamp_row(top), clamp_col(left), clamp_row(bottom), clamp_col(right)};
}

uint8_t current_attr(const Ui& ui, std::optional<int> attr) {
  // A missing or negative attribute means the standard colour; of any other value the low byte
  // counts.
  return attr && *attr >= 0 ? static_cast<uint8_t>(*attr & 0xFF) : ui.colour.standard;
}

bool on_screen(int row, int col) { return row >= 0 && row < kRows && col >= 0 && col < kCols; }

void put(VideoState& v, int row, int col, uint8_t ch, uint8_t attr) {
  // BOX passes coordinates it has not clamped, so each cell is tested here and parts outside the
  // screen are dropped.
  if (!on_screen(row, col)) return;
  Cell& c = v.at(row, col);
  c.ch = ch;
  c.attr = attr;
}

void put_attr(VideoState& v, int row, int col, uint8_t attr) {
  if (on_screen(row, col)) v.at(row, col).attr = attr;
}

// Cells are addressed without a test, so callers must pass bounds that are already clamped.
void clear_rows(VideoState& v, int from, int to, int left, int right, uint8_t ch, uint8_t attr) {
  for (int r = from; r <= to; ++r)
    for (int c = left; c <= right; ++c) v.at(r, c) = Cell{ch, attr};
}

}  // namespace

// --- rectangles ---------------------------------------------------------

void save_screen_into(Ui& ui, int top, int left, int bottom, int right, std::string& out) {
  Rect r = clamped(top, left, bottom, right);
  // Clearing first means a reversed rectangle leaves an empty string and no old contents.
  out.clear();
  if (r.empty()) return;
  try {
    out.resize(r.cells() * 2);
  } catch (const std::bad_alloc&) {
    // An empty result needs no special handling by the caller, because RESTSCREEN writes nothing
    // from an empty string.
    out.clear();  // memory short: nothing saved
    return;
  }
  const VideoState& v = ui.video();
  size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) {
      const Cell& c = v.at(row, col);
      out[i++] = static_cast<char>(c.ch);
      out[i++] = static_cast<char>(c.attr);
    }
}

std::string SAVESCREEN(Ui& ui, int top, int left, int bottom, int right) {
  std::string out;
  save_screen_into(ui, top, left, bottom, right, out);
  return out;
}

std::string SAVESCREEN(Ui& ui) { return SAVESCREEN(ui, 0, 0, kRows - 1, kCols - 1); }

void RESTSCREEN(Ui& ui, int top, int left, int bottom, int right, std::string_view saved) {
  // The saved string carries no dimensions, so it has to be restored with the same rectangle it
  // was saved from; another width would shift the rows.
  Rect r = clamped(top, left, bottom, right);
  if (r.empty()) return;
  VideoState& v = ui.video();
  size_t i = 0;
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) {
      // A cell needs two bytes. A short string ends the restore here, with the cells written so
      // far kept and an odd last byte ignored.
      if (i + 1 >= saved.size()) return;
      Cell& c = v.at(row, col);
      c.ch = static_cast<uint8_t>(saved[i]);
      c.attr = static_cast<uint8_t>(saved[i + 1]);
      i += 2;
    }
}

void RESTSCREEN(Ui& ui, std::string_view saved) {
  RESTSCREEN(ui, 0, 0, kRows - 1, kCols - 1, saved);
}

void SCROLL(Ui& ui) { SCROLL(ui, 0, 0, kRows - 1, kCols - 1, 0); }

void SCROLL(Ui& ui, int top, int left, int bottom, int right, int lines, std::optional<int> attr,
            std::optional<uint8_t> fill) {
  Rect r = clamped(top, left, bottom, right);
  if (r.empty()) return;
  VideoState& v = ui.video();
  const uint8_t a = current_attr(ui, attr);
  const uint8_t ch = fill.value_or(' ');
  const int height = r.bottom - r.top + 1;
  // From here on at least one row survives the scroll. The test against -height also catches the
  // most negative int, which could not be negated below.
  if (lines == 0 || lines >= height || lines <= -height) {
    clear_rows(v, r.top, r.bottom, r.left, r.right, ch, a);
    return;
  }
  const size_t width = static_cast<size_t>(r.right - r.left + 1);
  if (lines > 0) {
    // Scrolling up copies from the top down, so each row is read before it is overwritten. With
    // rows 0 to 4 and 2 lines, rows 2 to 4 move to 0 to 2 and rows 3 and 4 are blanked.
    for (int row = r.top; row + lines <= r.bottom; ++row)
      std::copy_n(&v.at(row + lines, r.left), width, &v.at(row, r.left));
    clear_rows(v, r.bottom - lines + 1, r.bottom, r.left, r.right, ch, a);
  } else {
    const int n = -lines;
    // Scrolling down needs the opposite order: starting at the top would overwrite rows that are
    // still to be copied.
    for (int row = r.bottom; row - n >= r.top; --row)
      std::copy_n(&v.at(row - n, r.left), width, &v.at(row, r.left));
    clear_rows(v, r.top, r.top + n - 1, r.left, r.right, ch, a);
  }
}

void SETATTR(Ui& ui, int top, int left, int bottom, int right, int attr,
             std::optional<uint8_t> ch) {
  Rect r = clamped(top, left, bottom, right);
  if (r.empty()) return;
  const uint8_t a = current_attr(ui, attr);
  VideoState& v = ui.video();
  for (int row = r.top; row <= r.bottom; ++row)
    for (int col = r.left; col <= r.right; ++col) {
      Cell& c = v.at(row, col);
      c.attr = a;
      // Without a character the text stays and just its colour changes.
      if (ch) c.ch = *ch;
    }
}

int GETATTR(Ui& ui, int row, int col) {
  // Attributes run from 0 to 255, so -1 cannot be mistaken for one.
  return on_screen(row, col) ? ui.video().at(row, col).attr : -1;
}

void PRINT(Ui& ui, int row, int col, std::string_view text, std::optional<int> attr,
           std::optional<int> count) {
  if (!on_screen(row, col)) return;
  const uint8_t a = current_attr(ui, attr);
  // A positive count sets the length, cutting the text or padding it with blanks: "AB" with 4
  // writes "AB  ". A count of 0 or less is treated as missing.
  const size_t n = count && *count > 0 ? static_cast<size_t>(*count) : text.size();
  VideoState& v = ui.video();
  // The position is a single index over the cells, so long text runs on into the next row, unlike
  // say, and stops at the end of the buffer.
  size_t pos = static_cast<size_t>(row * kCols + col);
  for (size_t i = 0; i < n && pos < v.cells.size(); ++i, ++pos) {
    const uint8_t ch = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    v.cells[pos] = Cell{ch, a};
  }
}

void BOX(Ui& ui, int top, int left, int bottom, int right, std::optional<std::string_view> frame,
         std::optional<int> attr, std::optional<int> shadow, std::optional<int> shadow_attr) {
  // Without a frame argument the box is drawn with the current frame and its interior is blanked.
  bool fill = true;
  uint8_t fill_ch = ' ';
  if (frame) {
    const std::string_view f = *frame;
    // The characters given stay as the current frame for later calls; a frame shorter than eight
    // replaces just the leading ones.
    for (size_t i = 0; i < f.size() && i < 8; ++i) ui.box_frame[i] = f[i];
    if (f.size() >= 9)
      fill_ch = static_cast<uint8_t>(f[8]);
    else
      fill = false;
  }
  // A reversed box collapses to one row or column at its top or left. The tests on right and
  // bottom below then keep the opposite side from being drawn over the first.
  if (bottom < top) bottom = top;
  if (right < left) right = left;
  const uint8_t a = current_attr(ui, attr);
  const std::string& fr = ui.box_frame;
  // Frame characters run clockwise from the top-left corner: 0 to 2 along the top, 3 at the right,
  // 4 to 6 back along the bottom, 7 at the left.
  auto ch = [&](int i) { return static_cast<uint8_t>(fr[static_cast<size_t>(i)]); };
  VideoState& v = ui.video();

  // Top row.
  put(v, top, left, ch(0), a);
  for (int c = left + 1; c < right; ++c) put(v, top, c, ch(1), a);
  if (right > left) put(v, top, right, ch(2), a);
  // Middle rows.
  for (int r = top + 1; r < bottom; ++r) {
    put(v, r, left, ch(7), a);
    if (fill)
      for (int c = left + 1; c < right; ++c) put(v, r, c, fill_ch, a);
    if (right > left) put(v, r, right, ch(3), a);
  }
  // Bottom row.
  if (bottom > top) {
    put(v, bottom, left, ch(6), a);
    for (int c = left + 1; c < right; ++c) put(v, bottom, c, ch(5), a);
    if (right > left) put(v, bottom, right, ch(4), a);
  }

  // A shadow needs both its direction and its attribute; with one missing the box is finished
  // here.
  if (!shadow || !shadow_attr) return;
  int dr = 0, dc = 0;
  // The low byte is a direction laid out like the numeric keypad: 3 is down and right, 7 is up and
  // left. The middle key 5 and values outside 1 to 9 give no shadow.
  switch (*shadow & 0xFF) {
    case 1:
      dr = 1;
      dc = -1;
      break;
    case 2:
      dr = 1;
      dc = 0;
      break;
    case 3:
      dr = 1;
      dc = 1;
      break;
    case 4:
      dr = 0;
      dc = -1;
      break;
    case 6:
      dr = 0;
      dc = 1;
      break;
    case 7:
      dr = -1;
      dc = -1;
      break;
    case 8:
      dr = -1;
      dc = 0;
      break;
    case 9:
      dr = -1;
      dc = 1;
      break;
    default:
      return;
  }
  // Bit 0x100 makes the shadow blank the text beneath it; without it the text stays readable in
  // the shadow attribute.
  const bool blank = (*shadow & 0x100) != 0;
  const uint8_t sa = static_cast<uint8_t>(*shadow_attr & 0xFF);
  // The box moved one cell in the direction, minus the box itself.
  for (int r = top + dr; r <= bottom + dr; ++r)
    for (int c = left + dc; c <= right + dc; ++c) {
      // For a box in rows 5 to 10 and columns 10 to 20 with direction 3, the moved box covers rows
      // 6 to 11 and columns 11 to 21. What remains is row 11 and column 21.
      if (r >= top && r <= bottom && c >= left && c <= right) continue;
      if (blank)
        put(v, r, c, ' ', sa);
      else
        put_attr(v, r, c, sa);
    }
}

// --- text and attributes ------------------------------------------------

std::string STRCENTER(std::string_view text, std::optional<int> width, char fill) {
  const int w = width.value_or(kCols);
  if (w <= 0) return {};
  const int len = static_cast<int>(text.size());
  // Text that is too long loses characters at both ends: "ABCDE" in width 3 gives "BCD".
  if (len >= w)
    return std::string(text.substr(static_cast<size_t>((len - w) / 2), static_cast<size_t>(w)));
  std::string out(static_cast<size_t>(w), fill);
  // With an odd remainder the extra fill goes to the right: "AB" in width 5 has one before it and
  // two after.
  out.replace(static_cast<size_t>((w - len) / 2), text.size(), text);
  return out;
}

// Swaps the three-bit foreground and background colours and drops the bright and blink bits: 0x1F
// becomes 0x71.
int ROLOC(int attr) { return ((attr & 7) << 4) | ((attr >> 4) & 7); }

int STANDARD(Ui& ui, std::optional<int> attr) {
  // The value returned is the one after the change, so a caller who wants to restore the old
  // colour must read it first.
  if (attr) ui.colour.standard = static_cast<uint8_t>(*attr & 0xFF);
  return ui.colour.standard;
}

int ENHANCED(Ui& ui, std::optional<int> attr) {
  if (attr) ui.colour.enhanced = static_cast<uint8_t>(*attr & 0xFF);
  return ui.colour.enhanced;
}

int UNSELECTED(Ui& ui, std::optional<int> attr) {
  if (attr) ui.colour.unselected = static_cast<uint8_t>(*attr & 0xFF);
  return ui.colour.unselected;
}

// --- switches, cursor, palette ------------------------------------------

bool STATUS(Ui& ui, int n) {
  if (n < 1 || n > 19) return false;
  // Switch 6 is the cursor's visibility and lives in the video state, so it agrees with
  // show_cursor; its place in ui.status is not used.
  if (n == 6) return ui.video().cursor_visible;
  return ui.status[static_cast<size_t>(n - 1)];
}

void set_status(Ui& ui, int n, bool on) {
  if (n < 1 || n > 19) return;
  if (n == 6)
    ui.video().cursor_visible = on;
  else
    ui.status[static_cast<size_t>(n - 1)] = on;
}

// Until a query has been installed, no record counts as deleted.
bool ISDELETE(Ui& ui) { return ui.deleted_query ? ui.deleted_query() : false; }

void SETCURSOR(Ui& ui, int top, int bottom) {
  ui.video().cursor_top = top;
  ui.video().cursor_bottom = bottom;
}

void show_cursor(Ui& ui, bool on) { ui.video().cursor_visible = on; }

void BLINKBIT(Ui& ui, bool blink) { ui.video().blink = blink; }

int PALETTE(Ui& ui, int reg, std::optional<int> value) {
  VideoState& v = ui.video();
  // Only EGA and VGA have these registers here; other adapters get -1, and so does a register
  // outside 0 to 15.
  if (v.adapter != Adapter::EGA && v.adapter != Adapter::VGA) return -1;
  if (reg < 0 || reg > 15) return -1;
  // A register holds six bits, so higher bits of the value are cut off.
  if (value) v.palette[static_cast<size_t>(reg)] = static_cast<uint8_t>(*value & 0x3F);
  return v.palette[static_cast<size_t>(reg)];
}

// The highest row index, not the number of rows; MAXCOL does the same for columns.
int MAXROW(const Ui&) { return kRows - 1; }
int MAXCOL(const Ui&) { return kCols - 1; }

int M_DATA(Ui& ui, int slot, std::optional<int> value) {
  if (slot < 1 || slot > 31) return -999;
  int32_t& s = ui.box_settings[static_cast<size_t>(slot - 1)];
  // Slot 31 keeps 32 bits, while the others wrap to 16: 40000 is stored as -25536.
  if (value) s = slot == 31 ? static_cast<int32_t>(*value) : static_cast<int16_t>(*value);
  return s;
}

std::string M_FRAME(Ui& ui, std::optional<std::string_view> frame) {
  // Works on its own frame, separate from BOX's current one. A short string changes just the
  // leading characters, and the result is the frame after the change.
  if (frame)
    for (size_t i = 0; i < frame->size() && i < 8; ++i) ui.query_frame[i] = (*frame)[i];
  return ui.query_frame;
}

bool ISCOLOR(const Ui& ui) { return ui.video().is_colour(); }

}  // namespace kx::ui
