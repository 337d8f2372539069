#include "platform/xbase/verified_index.h"

#include <cstdio>
#include <string>

#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx.h"

namespace kx::xbase {

namespace {

// Where an index's first page keeps its key text, and its room.
constexpr size_t kKeyTextOffset = 22;
constexpr size_t kKeyTextBytes = 255;

constexpr size_t kMaxStampText = 512;

std::string stamp_text(const IndexStamp& s) {
  char b[kMaxStampText];
  const auto file = [](const FileStamp& f) {
    char t[160];
    std::snprintf(t, sizeof t, "%llu %llu %llu %lld %lld",
                  static_cast<unsigned long long>(f.device),
                  static_cast<unsigned long long>(f.inode), static_cast<unsigned long long>(f.size),
                  static_cast<long long>(f.modified_ns), static_cast<long long>(f.changed_ns));
    return std::string(t);
  };
  std::snprintf(b, sizeof b, "KX index check 1\nntx %s %u %u %u\ndbf %s %llu\n",
                file(s.ntx).c_str(), static_cast<unsigned>(s.index.version),
                static_cast<unsigned>(s.index.root), static_cast<unsigned>(s.index.free_page),
                file(s.dbf).c_str(), static_cast<unsigned long long>(s.index.records));
  return b;
}

}  // namespace

std::string stamp_path(const std::string& ntx_path) {
  const size_t slash = ntx_path.find_last_of('/');
  const size_t dot = ntx_path.find_last_of('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? ntx_path.substr(0, dot) : ntx_path) + ".NTV";
}

bool stamp_matches(FileSystem& fs, const std::string& ntx_path, const IndexStamp& now) {
  const std::string path = stamp_path(ntx_path);
  if (!fs.exists(path)) return false;
  auto f = fs.open(path, OpenMode::Read);
  if (!f) return false;
  char b[kMaxStampText];
  auto n = (*f)->read_at(0, b, sizeof b);
  if (!n) return false;
  return std::string(b, *n) == stamp_text(now);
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
  if (!fs.exists(stamp_path(ntx_path))) return std::nullopt;
  auto ntx = fs.open(ntx_path, OpenMode::Read);
  auto dbf = fs.open(dbf_path, OpenMode::Read);
  if (!ntx || !dbf) return std::nullopt;
  auto ntx_stamp = (*ntx)->stamp();
  auto dbf_stamp = (*dbf)->stamp();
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
  char head[8];
  auto m = (*dbf)->read_at(0, head, sizeof head);
  if (!h || !m || *m != sizeof head) return std::nullopt;
  const IndexStamp now{
      VerifiedIndex{ntx_stamp->size, h->version, h->root, h->free_page, get_u32(head + 4)},
      *ntx_stamp, *dbf_stamp};
  if (!stamp_matches(fs, ntx_path, now)) return std::nullopt;
  return now;
}

void drop_stamp(FileSystem& fs, const std::string& ntx_path) {
  const std::string path = stamp_path(ntx_path);
  // Best effort: a stamp that stays is trusted only while both files are
  // exactly as it records them.
  if (fs.exists(path)) (void)fs.remove(path);
}

}  // namespace kx::xbase
