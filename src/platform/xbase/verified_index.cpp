#include "platform/xbase/verified_index.h"

#include <charconv>
#include <optional>
#include <string>

#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx.h"

namespace kx::xbase {

namespace {

// Where an index's first page keeps its key text, and its room.
constexpr size_t kKeyTextOffset = 22;
constexpr size_t kKeyTextBytes = 255;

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

// "KX index check 1\nntx DEV INO SIZE MTIME CTIME VERSION ROOT FREE\n"
// "dbf DEV INO SIZE MTIME CTIME RECORDS\n", numbers in decimal.
std::string stamp_text(const IndexStamp& s) {
  std::string b;
  b.reserve(256);
  b += "KX index check 1\nntx ";
  put_file(b, s.ntx);
  for (const uint64_t v :
       {uint64_t{s.index.version}, uint64_t{s.index.root}, uint64_t{s.index.free_page}}) {
    b += ' ';
    put_number(b, v);
  }
  b += "\ndbf ";
  put_file(b, s.dbf);
  b += ' ';
  put_number(b, s.index.records);
  b += '\n';
  return b;
}

// The table's record count a stamp text names (the last number of its
// "dbf" line), or nullopt when it names none.
std::optional<uint64_t> kept_records(const std::string& text) {
  const size_t line = text.rfind("\ndbf ");
  if (line == std::string::npos || text.empty() || text.back() != '\n') return std::nullopt;
  const size_t last = text.rfind(' ', text.size() - 2);
  if (last == std::string::npos || last < line) return std::nullopt;
  uint64_t v = 0;
  const char* end = text.data() + text.size() - 1;
  const auto [at, ec] = std::from_chars(text.data() + last + 1, end, v);
  if (ec != std::errc() || at != end) return std::nullopt;
  return v;
}

// The stamp file's text, or nullopt when it cannot be read.
std::optional<std::string> read_stamp(FileSystem& fs, const std::string& ntx_path) {
  auto f = fs.open(stamp_path(ntx_path), OpenMode::Read);
  if (!f) return std::nullopt;
  char b[kMaxStampText];
  auto n = (*f)->read_at(0, b, sizeof b);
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
  {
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
                                        std::optional<std::string>* stored_key) {
  // The stamp read first: without one, neither file need be opened.
  const std::optional<std::string> kept = read_stamp(fs, ntx_path);
  if (!kept) return std::nullopt;
  auto ntx = fs.open(ntx_path, OpenMode::Read);
  if (!ntx) return std::nullopt;
  auto ntx_stamp = (*ntx)->stamp();
  auto dbf_stamp = fs.stamp_of(dbf_path);
  if (!ntx_stamp || !dbf_stamp) return std::nullopt;
  std::string page(kNtxPageSize, '\0');
  auto n = (*ntx)->read_at(0, page.data(), page.size());
  if (!n) return std::nullopt;
  page.resize(*n);
  if (stored_key && page.size() > kKeyTextOffset) {
    const std::string key = page.substr(kKeyTextOffset, kKeyTextBytes);
    *stored_key = key.substr(0, key.find('\0'));
  }
  auto h = decode_ntx_header(page, ntx_stamp->size);
  // The table's count is the one the stamp keeps: its file unchanged since
  // then, its header is as it was. (The open that follows reads the header
  // and holds the count it finds against these stamps again.)
  const std::optional<uint64_t> records = kept_records(*kept);
  if (!h || !records) return std::nullopt;
  const IndexStamp now{VerifiedIndex{ntx_stamp->size, h->version, h->root, h->free_page, *records},
                       *ntx_stamp, *dbf_stamp};
  if (*kept != stamp_text(now)) return std::nullopt;
  return now;
}

void drop_stamp(FileSystem& fs, const std::string& ntx_path) {
  const std::string path = stamp_path(ntx_path);
  // Best effort: a stamp that stays is trusted only while both files are
  // exactly as it records them.
  if (fs.exists(path)) (void)fs.remove(path);
}

}  // namespace kx::xbase
