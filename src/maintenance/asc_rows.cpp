/*
 * Turns the bytes of one distribution file into code-table records. The bytes are split into
 * lines, each line is padded or cut to a fixed row, and a stateful converter reads the rows in
 * order. A row opening with a double quote sets the current code, which the rows after it reuse,
 * so rows must arrive in file order and each file needs a fresh converter.
 */
#include "maintenance/asc_rows.h"

#include <algorithm>

#include "platform/core/text.h"

namespace kx::maint {

namespace {

std::string_view cut_at_quote(std::string_view s) {
  size_t q = s.find('"');
  return q == std::string_view::npos ? s : s.substr(0, q);
}

}  // namespace

std::vector<std::string> split_lines(std::string_view raw) {
  std::string kept(raw);
  kept.erase(std::remove(kept.begin(), kept.end(), '\x1a'), kept.end());
  const std::string_view bytes(kept);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t lf = bytes.find('\n', start);
    size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    // An empty line has no byte of its own before the LF, so end > start keeps the look-back
    // inside the line.
    size_t text_end = (end > start && bytes[end - 1] == '\r') ? end - 1 : end;
    lines.emplace_back(bytes.substr(start, text_end - start));
    start = end + 1;
  }
  return lines;
}

std::string to_row(std::string_view line) {
  std::string row(line.substr(0, kRowWidth));
  row.resize(kRowWidth, ' ');
  return row;
}

std::string line_number_text(int n) {
  if (n < 1) n = 1;
  if (n <= 9) return std::string(1, static_cast<char>('0' + n));
  if (n <= 35) return std::string(1, static_cast<char>('A' + (n - 10)));
  return "Z";
}

std::optional<CodeRecord> RowConverter::convert(std::string_view raw) {
  const std::string row = to_row(raw);
  const std::string_view r(row);
  if (text::trim(r, text::Side::Right).size() <= 1) return std::nullopt;

  if (r[0] == '"') {
    // The closing quote of the code is searched from the 4th character on;
    // without one the code runs to the end of the row.
    size_t close = r.find('"', 3);
    std::string_view code;
    std::string_view desc;
    if (close == std::string_view::npos) {
      code = r.substr(1);
    } else {
      // For "001.0","Cholera" close is 6: the code is characters 1 to 5 and the description starts
      // at 9, past quote, comma and quote.
      code = r.substr(1, close - 1);
      // A quote in the last three columns leaves no description; the test also keeps substr from
      // throwing past the row's end.
      if (close + 3 < r.size()) desc = cut_at_quote(r.substr(close + 3));
    }
    code_ = std::string(text::trim(code.substr(0, kCodeWidth), text::Side::Right));
    have_code_ = true;
    next_line_ = 2;
    return CodeRecord{code_, "1", std::string(text::trim(desc, text::Side::Right))};
  }

  if (!have_code_) return std::nullopt;  // belongs to no code
  CodeRecord rec{code_, line_number_text(next_line_),
                 std::string(text::trim(cut_at_quote(r), text::Side::Right))};
  ++next_line_;
  return rec;
}

std::vector<CodeRecord> convert_file(std::string_view bytes) {
  std::vector<CodeRecord> out;
  RowConverter conv;
  for (const std::string& line : split_lines(bytes)) {
    if (auto rec = conv.convert(line)) out.push_back(std::move(*rec));
  }
  return out;
}

}  // namespace kx::maint
