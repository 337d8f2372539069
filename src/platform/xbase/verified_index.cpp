#include "platform/xbase/verified_index.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx.h"

namespace kx::xbase {

namespace {

constexpr size_t kMaxStampText = 512;

void put_number(std::string& out, uint64_t v) {
  char t[24];
  out.append(t, std::to_chars(t, t + sizeof t, v).ptr);
}

void put_number(std::string& out, int64_t v) {
  char t[24];
  out.append(t, std::to_chars(t, t + sizeof t, v).ptr);
}

void put_file(std::string& out, const FileStamp& f) {
  put_number(out, f.device);
  out += ' ';
  put_number(out, f.inode);
  out += ' ';
  put_number(out, f.size);
  out += ' ';
  put_number(out, f.modified_ns);
  out += ' ';
  put_number(out, f.changed_ns);
}

constexpr std::string_view kStampTitle = "KX index check 2";

// "KX index check 2\nntx DEV INO SIZE MTIME CTIME VERSION ROOT FREE\n"
// "key TEXT\ndbf DEV INO SIZE MTIME CTIME RECORDS\n", numbers in decimal.
std::string stamp_text(const IndexStamp& s) {
  std::string b;
  b.reserve(256 + s.key.size());
  b += kStampTitle;
  b += "\nntx ";
  put_file(b, s.ntx);
  for (const uint64_t v :
       {uint64_t{s.index.version}, uint64_t{s.index.root}, uint64_t{s.index.free_page}}) {
    b += ' ';
    put_number(b, v);
  }
  b += "\nkey ";
  b += s.key;
  b += "\ndbf ";
  put_file(b, s.dbf);
  b += ' ';
  put_number(b, s.index.records);
  b += '\n';
  return b;
}

// The words of one line after its tag ("ntx ", "dbf "), each a decimal
// number (a time may have a sign), or nullopt when the line holds anything
// else.
std::optional<std::vector<std::string_view>> numbers_of(std::string_view line,
                                                        std::string_view tag) {
  if (!line.starts_with(tag)) return std::nullopt;
  line.remove_prefix(tag.size());
  std::vector<std::string_view> out;
  for (;;) {
    const size_t sp = line.find(' ');
    const std::string_view word = line.substr(0, sp);
    const std::string_view digits = word.starts_with('-') ? word.substr(1) : word;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    out.push_back(word);
    if (sp == std::string_view::npos) return out;
    line.remove_prefix(sp + 1);
  }
}

// A word of numbers_of() as a count no larger than `max`.
std::optional<uint64_t> count_of(std::string_view word, uint64_t max) {
  uint64_t v = 0;
  const auto [at, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || at != word.data() + word.size() || v > max) return std::nullopt;
  return v;
}

// What a stamp text keeps of the index and its table besides their file
// stamps (its header fields, the key text, the record count), or nullopt
// when the text is no stamp of this form. Whether the stamps match is for
// the caller, which compares the whole text.
std::optional<IndexStamp> kept_fields(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;  // a cut-off last line
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  if (lines.size() != 4 || lines[0] != kStampTitle || !lines[2].starts_with("key "))
    return std::nullopt;
  const auto ntx = numbers_of(lines[1], "ntx ");
  const auto dbf = numbers_of(lines[3], "dbf ");
  if (!ntx || ntx->size() != 8 || !dbf || dbf->size() != 6) return std::nullopt;
  const auto version = count_of((*ntx)[5], 0xFFFF), root = count_of((*ntx)[6], 0xFFFFFFFF),
             free_page = count_of((*ntx)[7], 0xFFFFFFFF), records = count_of((*dbf)[5], UINT64_MAX);
  if (!version || !root || !free_page || !records) return std::nullopt;
  IndexStamp s;
  s.index.version = static_cast<uint16_t>(*version);
  s.index.root = static_cast<uint32_t>(*root);
  s.index.free_page = static_cast<uint32_t>(*free_page);
  s.index.records = *records;
  s.key = std::string(lines[2].substr(4));
  return s;
}

// The stamp file's text, or nullopt when it cannot be read.
std::optional<std::string> read_stamp(FileSystem& fs, const std::string& ntx_path) {
  auto f = fs.open(stamp_path(ntx_path), OpenMode::Read);
  if (!f) return std::nullopt;
  // Read at once, as far as the open found the file: a read of more would
  // ask again at the end of the file to learn that nothing follows.
  auto size = (*f)->size_at_open();
  if (!size) return std::nullopt;
  char b[kMaxStampText];
  auto n = (*f)->read_at(0, b, static_cast<size_t>(std::min<uint64_t>(*size, sizeof b)));
  if (!n) return std::nullopt;
  return std::string(b, *n);
}

}  // namespace

std::string stamp_path(const std::string& ntx_path) {
  const size_t slash = ntx_path.find_last_of('/');
  const size_t dot = ntx_path.find_last_of('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? ntx_path.substr(0, dot) : ntx_path) + ".NTV";
}

bool stamp_matches(FileSystem& fs, const std::string& ntx_path, const IndexStamp& now) {
  const std::optional<std::string> kept = read_stamp(fs, ntx_path);
  return kept && *kept == stamp_text(now);
}

void keep_stamp(FileSystem& fs, const std::string& ntx_path, const IndexStamp& checked) {
  const std::string path = stamp_path(ntx_path);
  const std::string text = stamp_text(checked);
  bool keep = false;
  // A key text the stamp's lines cannot carry gets no stamp: such an index
  // is checked in full at every open.
  if (checked.key.find('\n') == std::string::npos && text.size() <= kMaxStampText) {
    auto f = fs.open(path, OpenMode::Create);
    if (!f) return;
    if ((*f)->write_at(0, text.data(), text.size())) {
      auto written = (*f)->stamp();
      keep = written && checked.ntx.changed_ns < written->modified_ns &&
             checked.dbf.changed_ns < written->modified_ns;
    }
  }
  // Best effort: a stamp whose write failed matches no files; one that is
  // whole but not known to be newer than both files stays only when the
  // disk refuses this removal as well.
  if (!keep) (void)fs.remove(path);
}

std::optional<IndexStamp> stamp_current(FileSystem& fs, const std::string& dbf_path,
                                        const std::string& ntx_path,
                                        std::optional<std::string>* stored_key,
                                        const std::optional<FileStamp>& dbf_now,
                                        const std::optional<FileStamp>& ntx_now) {
  // The stamp read first: without one, neither file need be looked at.
  const std::optional<std::string> kept = read_stamp(fs, ntx_path);
  if (!kept) return std::nullopt;
  std::optional<IndexStamp> now = kept_fields(*kept);
  if (!now) return std::nullopt;
  auto ntx_stamp = ntx_now ? Result<FileStamp>(*ntx_now) : fs.stamp_of(ntx_path);
  auto dbf_stamp = dbf_now ? Result<FileStamp>(*dbf_now) : fs.stamp_of(dbf_path);
  if (!ntx_stamp || !dbf_stamp) return std::nullopt;
  now->ntx = *ntx_stamp;
  now->dbf = *dbf_stamp;
  now->index.size = ntx_stamp->size;
  // Both files exactly as when the stamp was written: what it keeps of
  // them is what they hold.
  if (*kept != stamp_text(*now)) return std::nullopt;
  if (stored_key) *stored_key = now->key;
  return now;
}

void drop_stamp(FileSystem& fs, const std::string& ntx_path) {
  const std::string path = stamp_path(ntx_path);
  // Best effort: a stamp that stays is trusted only while both files are
  // exactly as it records them.
  if (fs.exists(path)) (void)fs.remove(path);
}

}  // namespace kx::xbase
