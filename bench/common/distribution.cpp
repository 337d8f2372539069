/*
 * Reads distribution files into records, derives a synthetic set from them, and works out search
 * and seek keys and the number of matches to expect. write_synthetic() first boils the real
 * records down to a Shape, then draws line counts, word counts and words from it, row by row.
 * Those draws share one random state passed by reference, so their number and order fix the bytes
 * written: an added or moved pick() changes what follows it. The matching and key functions work
 * on records in memory and leave them unchanged.
 */
#include "common/distribution.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace kx::bench {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The remainder needs n above 0; shape_of() and seek_keys() see to that before a draw happens.
size_t pick(uint64_t& state, size_t n) { return static_cast<size_t>(next_random(state) % n); }

// Five base-36 digits of v, written "xxx.xx".
std::string code_text(uint64_t v) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  char d[5];
  // Fills from the last digit back: v = 60 is 1 * 36 + 24, which gives "000.1O". Values from 36^5
  // up would lose their upper digits.
  for (int i = 4; i >= 0; --i) {
    d[i] = kDigits[v % 36];
    v /= 36;
  }
  return std::string{d[0], d[1], d[2], '.', d[3], d[4]};
}

// The real data's shape, as the generator draws from it.
struct Shape {
  std::vector<std::string> words;    // every word of every line
  std::vector<int> lines_per_code;   // one entry per real code
  std::vector<int> code_line_words;  // one entry per real code line
  std::vector<int> cont_line_words;  // one entry per real continuation line
};

Shape shape_of(const std::vector<maint::CodeRecord>& real) {
  Shape s;
  for (const auto& r : real) {
    auto w = words_of(r.desc);
    // A blank description still counts as one word, so the generator is not asked for a row of
    // none.
    const int n = std::max<int>(1, static_cast<int>(w.size()));
    if (r.r_no == "1") {
      s.lines_per_code.push_back(1);
      s.code_line_words.push_back(n);
    } else {
      // A continuation row ahead of the first code has no entry to add to, but its word count is
      // still kept.
      if (!s.lines_per_code.empty()) ++s.lines_per_code.back();
      s.cont_line_words.push_back(n);
    }
    for (auto& x : w) s.words.push_back(std::move(x));
  }
  if (s.words.empty() || s.lines_per_code.empty())
    throw std::runtime_error("no real records to draw from");
  // Data without continuation rows gets one entry here, because pick() cannot draw from an empty
  // list.
  if (s.cont_line_words.empty()) s.cont_line_words.push_back(1);
  return s;
}

// One line of text of at most `width` characters with about `want` words.
std::string make_text(const Shape& s, uint64_t& state, size_t width, int want, size_t min_len) {
  std::string text;
  int have = 0;
  // A word that does not fit is passed over and another one drawn. The limit of 64 draws ends the
  // loop when the room left is too small for the words that come up, so a row can hold fewer words
  // than wanted.
  for (int tries = 0; tries < 64 && (have < want || text.size() < min_len); ++tries) {
    const std::string& w = s.words[pick(state, s.words.size())];
    const size_t need = text.empty() ? w.size() : text.size() + 1 + w.size();
    if (need > width) {
      if (have >= want && text.size() >= min_len) break;
      continue;
    }
    if (!text.empty()) text += ' ';
    text += w;
    ++have;
  }
  if (text.size() < min_len) text.append(min_len - text.size(), 'X');
  return text;
}

}  // namespace

std::string read_file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

uint64_t next_random(uint64_t& state) {
  // The state itself moves by a fixed step, wrapping at 64 bits; the mixing below shapes the
  // result and is not fed back.
  uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::vector<std::string> asc_files(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && upper(name.substr(name.size() - 4)) == ".ASC") out.push_back(name);
  }
  // Directory order is unspecified, so this sort is what fixes the load order. It compares bytes,
  // which puts SYN10.ASC before SYN2.ASC.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<maint::CodeRecord> read_records(const std::string& dir) {
  std::vector<maint::CodeRecord> out;
  for (const std::string& name : asc_files(dir)) {
    auto recs = maint::convert_file(read_file_bytes(dir + "/" + name));
    out.insert(out.end(), std::make_move_iterator(recs.begin()),
               std::make_move_iterator(recs.end()));
  }
  return out;
}

size_t write_synthetic(const std::vector<maint::CodeRecord>& real, const std::string& dir,
                       const SyntheticShape& shape) {
  const Shape s = shape_of(real);
  uint64_t state = shape.seed;
  const uint64_t space = 36ULL * 36 * 36 * 36 * 36;
  // Spreads the codes over the whole range: 36^5 is 60466176, so 1000000 lines give a step of 60
  // and the codes 000.00, 000.1O, 000.3C and so on. Each code takes at least one line, so the
  // codes do not wrap while the line count is within that range.
  const uint64_t step = std::max<uint64_t>(1, space / std::max<size_t>(1, shape.lines));
  fs::create_directories(dir);
  size_t written = 0;
  uint64_t code_no = 0;
  for (int f = 0; f < shape.files && written < shape.lines; ++f) {
    // With 1000000 lines in 4 files the marks are 250000, 500000, 750000 and the full count. A
    // code started below its mark is finished in the same file, so a file can run some rows past
    // it.
    const size_t file_end = f + 1 == shape.files ? shape.lines
                                                 : shape.lines * static_cast<size_t>(f + 1) /
                                                       static_cast<size_t>(shape.files);
    std::string bytes;
    while (written < file_end) {
      const std::string code = code_text(code_no++ * step);
      // The minimum cuts the last code short, so that the total comes out exactly at shape.lines.
      const int lines = static_cast<int>(std::min<size_t>(
          static_cast<size_t>(s.lines_per_code[pick(state, s.lines_per_code.size())]),
          shape.lines - written));
      for (int j = 0; j < lines; ++j) {
        const bool first = j == 0, last = j == lines - 1;
        // The 4 are the three quotes and the comma around the code: six characters of code in 67
        // columns leave 57 for text, or 56 when the closing quote is on the same row.
        size_t width = first ? maint::kRowWidth - 4 - code.size() : maint::kRowWidth;
        if (last) --width;  // room for the closing quote
        const int want = first ? s.code_line_words[pick(state, s.code_line_words.size())]
                               : s.cont_line_words[pick(state, s.cont_line_words.size())];
        // A continuation row of one character would be skipped by the load.
        const std::string text = make_text(s, state, width, want, first ? 1 : 2);
        if (first) bytes += "\"" + code + "\",\"";
        bytes += text;
        if (last) bytes += '"';
        bytes += "\r\n";
      }
      written += static_cast<size_t>(lines);
    }
    bytes += '\x1A';
    char name[32];
    std::snprintf(name, sizeof name, "SYN%d.ASC", f + 1);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + dir + "/" + name);
  }
  return written;
}

size_t count_matches(const std::vector<maint::CodeRecord>& records, const std::string& key) {
  const std::string k = upper(key);
  size_t n = 0;
  for (const auto& r : records)
    if (upper(r.desc).find(k) != std::string::npos) ++n;
  return n;
}

size_t count_matches(const std::vector<maint::CodeRecord>& records, const std::string& key1,
                     const std::string& key2, const std::string& key3) {
  // Sorts positions instead of records; the stable sort keeps load order among lines with equal
  // code and r_no.
  std::vector<size_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(records[a].code, records[a].r_no) < std::tie(records[b].code, records[b].r_no);
  });
  const std::string k1 = upper(key1), k2 = upper(key2), k3 = upper(key3);
  const auto has = [](const std::string& desc, const std::string& k) {
    const auto up = [](char a, char b) {
      return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
    };
    return std::search(desc.begin(), desc.end(), k.begin(), k.end(), up) != desc.end();
  };
  const auto later_has = [&](size_t at, const std::string& k) {
    if (k.empty()) return true;
    for (size_t p = at; p < order.size() && records[order[p]].code == records[order[at]].code; ++p)
      if (has(records[order[p]].desc, k)) return true;
    return false;
  };
  size_t n = 0;
  for (size_t p = 0; p < order.size(); ++p)
    if (has(records[order[p]].desc, k1) && later_has(p, k2) && later_has(p, k3)) ++n;
  return n;
}

std::string pick_rare_key(const std::vector<maint::CodeRecord>& records, size_t min_matches) {
  std::map<std::string, size_t> counts;
  for (const auto& r : records) {
    std::string w;
    // The added blank closes a word that ends the description, which would otherwise go uncounted.
    for (char c : upper(r.desc) + " ") {
      if (c >= 'A' && c <= 'Z') {
        w += c;
      } else {
        if (w.size() >= 6 && w.size() <= 9) ++counts[w];
        w.clear();
      }
    }
  }
  std::vector<std::pair<size_t, std::string>> cands;
  for (const auto& [w, n] : counts)
    if (n >= min_matches) cands.emplace_back(n, w);
  std::sort(cands.begin(), cands.end());
  if (cands.size() > 30) cands.resize(30);
  std::vector<std::string> lines;
  lines.reserve(records.size());
  for (const auto& r : records) lines.push_back(upper(r.desc));
  std::string best;
  size_t best_n = 0;
  for (const auto& [n, w] : cands) {
    size_t m = 0;
    // Counts lines, and finds the word inside longer ones too: THYROID also matches a line with
    // PARATHYROID. The order of rarity can therefore differ from the word counts above.
    for (const auto& l : lines) m += l.find(w) != std::string::npos;
    if (best.empty() || m < best_n || (m == best_n && w < best)) {
      best = w;
      best_n = m;
    }
  }
  // Empty when no word of the right length reaches min_matches.
  return best;
}

std::vector<std::string> seek_keys(const std::vector<maint::CodeRecord>& records, size_t n,
                                   uint64_t seed) {
  std::vector<std::string> codes;
  // Taking first lines alone gives a code one entry however many lines it has.
  for (const auto& r : records)
    if (r.r_no == "1" && !r.code.empty()) codes.push_back(r.code);
  std::vector<std::string> keys;
  if (codes.empty()) return keys;
  uint64_t state = seed;
  keys.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string c = codes[pick(state, codes.size())];
    // For the code 250.01 the three cases give 250.01, 250 and 250.02. A final 9 becomes a colon,
    // which sorts after 9 and before A in ASCII.
    switch (i % 3) {
      case 0:
        break;
      case 1:
        c = c.substr(0, std::min<size_t>(3, c.size()));
        break;
      default:
        c.back() = static_cast<char>(c.back() + 1);
        break;
    }
    keys.push_back(c);
  }
  return keys;
}

void write_keys(const std::string& path, const std::vector<std::string>& keys) {
  std::ofstream out(path, std::ios::binary);
  for (const auto& k : keys) out << k << '\n';
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> read_keys(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> keys;
  // An empty line comes back as an empty key, so positions in the list match those written.
  for (std::string line; std::getline(in, line);) keys.push_back(line);
  return keys;
}

}  // namespace kx::bench
