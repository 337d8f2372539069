/*
 * Converts a list of codes with long descriptions into the text of four distribution files.
 * Reading checks each line's code, puts in its decimal point, and turns the description into
 * single-spaced code page 437 text. Writing wraps each description into short quoted lines, picks
 * a file by code, and closes each file with an end-of-file byte. The joined text is built from
 * those same files, so both forms hold the same lines in the same order.
 */
#include "maintenance/cms_list.h"

#include <cctype>

#include "platform/console/cp437.h"

namespace kx::maint {

namespace {

// With the closing quote a line reaches 67 characters, the width of the row the load keeps, so
// nothing is cut off.
constexpr size_t kLineWidth = 66;  // text of a distribution line, before the closing quote

// Windows-1252 bytes 0x80-0x9F as Unicode (0 where the code page has none).
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    pos = end + 1;
  }
  return out;
}

// An end-of-file byte counts as blank here, so a list ending in 0x1A is not reported as having a
// bad line.
bool blank_line(std::string_view line) {
  return line.find_first_not_of(" \x1A") == std::string_view::npos;
}

// The code of a list line, or nullopt.
std::optional<std::string> line_code(std::string_view line) {
  // At least one character must follow the blank, which also lets read_cms_list take substr(6)
  // without a length check.
  if (line.size() < 7 || line[5] != ' ') return std::nullopt;
  std::string_view field = line.substr(0, 5);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return code_with_point(field);
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(' ', pos);
    if (start == std::string::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  return words;
}

}  // namespace

std::optional<std::string> code_with_point(std::string_view c) {
  if (c.empty() || c.size() > 5) return std::nullopt;
  const char first = c[0];
  size_t head = 3;
  if (first == 'E') {
    head = 4;
    if (c.size() < 4 || !all_digits(c.substr(1))) return std::nullopt;
  } else if (first == 'V') {
    if (c.size() < 3 || !all_digits(c.substr(1))) return std::nullopt;
  } else if (c.size() < 3 || !all_digits(c)) {
    return std::nullopt;
  }
  std::string out(c);
  if (out.size() > head) out.insert(head, ".");
  return out;
}

std::string cp1252_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch == '"' ? '\'' : ch;
      continue;
    }
    // From 0xA0 up Windows-1252 and Unicode share the same values, so only 0x80 to 0x9F needs the
    // table.
    const char32_t u = b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b);
    const int c = u == 0 ? -1 : unicode_to_cp437(u);
    out += c < 0 ? '?' : static_cast<char>(c);
  }
  return out;
}

bool is_cms_list(std::string_view bytes) {
  for (std::string_view line : split_lines(bytes)) {
    if (blank_line(line)) continue;
    return line[0] != '"' && line_code(line).has_value();
  }
  return false;
}

CmsListResult read_cms_list(std::string_view bytes) {
  CmsListResult r;
  int number = 0;
  for (std::string_view line : split_lines(bytes)) {
    // Blank lines are counted too, so bad_line matches the line's place in the file.
    ++number;
    if (blank_line(line)) continue;
    std::optional<std::string> code = line_code(line);
    if (!code) {
      r.bad_line = number;
      r.problem = "not a code, a blank and a description";
      return r;
    }
    std::string desc;
    for (const std::string& w : words_of(cp1252_to_cp437(line.substr(6))))
      desc += (desc.empty() ? "" : " ") + w;
    r.codes.push_back({*code, desc});
  }
  return r;
}

std::vector<std::string> distribution_lines(const CmsCode& code) {
  std::vector<std::string> lines;
  std::string cur = "\"" + code.code + "\",\"";  // the code line begins so
  bool has_word = false;
  for (std::string w : words_of(code.description)) {
    // For code 001.0 the opening takes 9 characters, leaving 57 for words on the first line; a
    // first word that is longer leaves the opening alone on its line.
    if (cur.size() + (has_word ? 1 : 0) + w.size() <= kLineWidth) {
      cur += (has_word ? " " : "") + w;
      has_word = true;
      continue;
    }
    lines.push_back(cur);
    while (w.size() > kLineWidth) {  // a word longer than a whole line
      lines.push_back(w.substr(0, kLineWidth));
      w.erase(0, kLineWidth);
    }
    cur = w;
    has_word = !w.empty();
  }
  lines.push_back(cur + "\"");
  return lines;
}

int distribution_file_of(const std::string& code) {
  if (code.empty()) return 3;
  if (code[0] == 'V' || code[0] == 'E') return 3;
  // The code must start with a number here, or stoi throws; "389.99" gives 389 and file 0, "390"
  // gives file 1.
  const int category = std::stoi(code.substr(0, 3));
  return category < 390 ? 0 : category < 800 ? 1 : 2;
}

std::vector<std::string> distribution_files(const std::vector<CmsCode>& codes) {
  std::vector<std::string> files(4);
  // E codes are held back so that they follow the V codes whatever the list order.
  std::string e_codes;
  for (const CmsCode& c : codes) {
    std::string& to = c.code[0] == 'E' ? e_codes : files[distribution_file_of(c.code)];
    for (const std::string& l : distribution_lines(c)) to += l + "\r\n";
  }
  files[3] += e_codes;
  // A file without codes still gets this byte, so distribution_text can drop one from each.
  for (std::string& f : files) f += "\x1A";
  return files;
}

std::string distribution_text(const std::vector<CmsCode>& codes) {
  std::string out;
  for (std::string& f : distribution_files(codes)) {
    f.pop_back();  // the end-of-file byte would end the text there
    out += f;
  }
  return out;
}

}  // namespace kx::maint
