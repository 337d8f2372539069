#include "platform/xbase/dbf.h"

#include <cctype>
#include <cstring>

#include "platform/xbase/file_util.h"
#include "platform/xbase/lock_regions.h"

namespace kx::xbase {

namespace {

// Another station holds the append lock only while it writes its records;
// waiting this long for it means something is wrong.
constexpr int64_t kAppendPatienceMs = 5000;
constexpr int64_t kAppendPauseUs = 250;

Status corrupt(const std::string& path, const std::string& why) {
  return Status(Err::Corrupt, "table file corrupted: " + path + ": " + why);
}

// The last-update date of the header: years since 1900, month, day.
void put_date(const CivilTime& day, unsigned char out[3]) {
  out[0] = static_cast<unsigned char>((day.year - 1900) % 256);
  out[1] = static_cast<unsigned char>(day.month);
  out[2] = static_cast<unsigned char>(day.day);
}

}  // namespace

Result<DbfLayout> parse_dbf_header(const std::string& b, uint64_t file_size,
                                   const std::string& path) {
  if (b.size() < 32) return corrupt(path, "header cut short");
  DbfLayout L;
  L.version = static_cast<uint8_t>(b[0]);
  if (L.version != 0x03 && L.version != 0x83)
    return corrupt(path, "not a dBASE III table (first byte " + std::to_string(L.version) + ")");
  L.count = get_u32(b.data() + 4);
  L.header_len = get_u16(b.data() + 8);
  L.record_len = get_u16(b.data() + 10);
  if (L.header_len < 32 + 32 + 1)
    return corrupt(path, "header length " + std::to_string(L.header_len));
  if (b.size() < L.header_len) return corrupt(path, "header cut short");
  if (L.record_len < 2) return corrupt(path, "record length " + std::to_string(L.record_len));
  int offset = 1;
  bool terminated = false;
  for (size_t pos = 32; pos + 32 <= static_cast<size_t>(L.header_len); pos += 32) {
    if (b[pos] == '\x0D') {
      terminated = true;
      break;
    }
    const char* d = b.data() + pos;
    size_t nlen = 0;
    while (nlen < 11 && d[nlen] != '\0') ++nlen;
    FieldDef f;
    f.name = upper(std::string(d, nlen));
    while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(d[11])));
    f.len = static_cast<unsigned char>(d[16]);
    f.dec = static_cast<unsigned char>(d[17]);
    if (f.type == 'C') {  // widths above 255 keep their high byte in the decimals
      f.len += f.dec * 256;
      f.dec = 0;
    }
    if (f.name.empty())
      return corrupt(path, "field " + std::to_string(L.fields.size() + 1) + " has no name");
    if (f.len < 1) return corrupt(path, "field " + f.name + " has width 0");
    if ((f.type == 'D' && f.len != 8) || (f.type == 'L' && f.len != 1) ||
        (f.type == 'M' && f.len != 10))
      return corrupt(path, "field " + f.name + " of type " + std::string(1, f.type) +
                               " has width " + std::to_string(f.len));
    f.offset = offset;
    offset += f.len;
    L.fields.push_back(f);
  }
  if (!terminated && 32 + 32 * L.fields.size() >= L.header_len)
    return corrupt(path, "field descriptors run past the header");
  if (L.fields.empty()) return corrupt(path, "no fields");
  if (offset != L.record_len)
    return corrupt(path, "record length " + std::to_string(L.record_len) + " but fields need " +
                             std::to_string(offset));
  uint64_t need = uint64_t{L.header_len} + uint64_t{L.count} * L.record_len;
  if (need > file_size)
    return corrupt(path, "record count " + std::to_string(L.count) + " larger than the file");
  return L;
}

Result<int> layout_fields(std::vector<FieldDef>& fields) {
  if (fields.empty()) return Status(Err::Invalid, "a table needs at least one field");
  if (fields.size() > 1024) return Status(Err::Invalid, "too many fields");
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    FieldDef& f = fields[i];
    f.name = upper(f.name);
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
    if (f.type == 'D') f.len = 8;
    if (f.type == 'L') f.len = 1;
    if (f.type == 'M') f.len = 10;
    if (f.type == 'D' || f.type == 'L' || f.type == 'M') f.dec = 0;
    Status st = validate_field(f);
    if (!st) return st;
    for (size_t j = 0; j < i; ++j)
      if (fields[j].name == f.name)
        return Status(Err::Invalid, "invalid structure: field " + f.name + " twice");
    f.offset = offset;
    offset += f.len;
  }
  if (offset > 65535) return Status(Err::Invalid, "record longer than 65535 bytes");
  return offset;
}

std::string make_dbf_header(const std::vector<FieldDef>& fields, uint32_t count,
                            const CivilTime& today) {
  size_t hlen = 32 + 32 * fields.size() + 1;
  std::string h(hlen, '\0');
  bool memo = false;
  int rlen = 1;
  for (const FieldDef& f : fields) {
    rlen += f.len;
    memo = memo || f.type == 'M';
  }
  h[0] = static_cast<char>(memo ? 0x83 : 0x03);
  unsigned char d[3];
  put_date(today, d);
  std::memcpy(h.data() + 1, d, 3);
  put_u32(h.data() + 4, count);
  put_u16(h.data() + 8, static_cast<uint16_t>(hlen));
  put_u16(h.data() + 10, static_cast<uint16_t>(rlen));
  for (size_t i = 0; i < fields.size(); ++i) {
    char* p = h.data() + 32 + 32 * i;
    const FieldDef& f = fields[i];
    std::memcpy(p, f.name.data(), std::min<size_t>(f.name.size(), 10));
    p[11] = f.type;
    if (f.type == 'C') {
      p[16] = static_cast<char>(f.len & 0xFF);
      p[17] = static_cast<char>(f.len >> 8);
    } else {
      p[16] = static_cast<char>(f.len);
      p[17] = static_cast<char>(f.dec);
    }
  }
  h[hlen - 1] = '\x0D';
  return h;
}

// ---------------------------------------------------------------------------

Table::~Table() {
  if (file_ && station_ > 0) file_->unlock(open_tag_offset(station_), 1);
  if (file_) file_->unlock(kOpenModeByte, 1);
}

const std::string& Table::path() const { return file_->path(); }

Result<std::unique_ptr<Table>> Table::open(FileSystem& fs, Clock& clock, const std::string& path,
                                           const OpenOptions& opt) {
  std::unique_ptr<Table> t(new Table(clock));
  t->exclusive_ = opt.exclusive;
  auto f = fs.open(path, OpenMode::ReadWrite);
  if (!f && f.status().code() == Err::Access) {
    f = fs.open(path, OpenMode::Read);
    t->writable_ = false;
  }
  if (!f) return context(f.status(), "open error " + path);
  t->file_ = std::move(*f);
  File& file = *t->file_;
  LockKind mode = opt.exclusive && t->writable_ ? LockKind::Exclusive : LockKind::Shared;
  Status st = file.lock(kOpenModeByte, 1, mode);
  if (!st) {
    if (st.code() == Err::Busy) return Status(Err::Busy, "file in use: " + path);
    return context(st, "open error " + path);
  }
  if (opt.station > 0) {
    LockKind tag = t->writable_ ? LockKind::Exclusive : LockKind::Shared;
    if (file.lock(open_tag_offset(opt.station), 1, tag)) t->station_ = opt.station;
  }
  // The header is read before the size: another station's append writes
  // its records before it raises the count, so a size taken afterwards
  // always covers the count just read.
  std::string head(32, '\0');
  auto n = file.read_at(0, head.data(), head.size());
  if (!n) return context(n.status(), "read " + path);
  if (*n < 32) return corrupt(path, "file shorter than a header");
  uint16_t hlen = get_u16(head.data() + 8);
  if (hlen > 32) {
    head.resize(hlen);
    n = file.read_at(0, head.data(), head.size());
    if (!n) return context(n.status(), "read " + path);
    head.resize(*n);
  }
  auto size = file.size();
  if (!size) return context(size.status(), "open error " + path);
  auto layout = parse_dbf_header(head, *size, path);
  if (!layout) return layout.status();
  t->layout_ = std::move(*layout);
  for (const FieldDef& fd : t->layout_.fields) {
    if (fd.type != 'M') continue;
    auto memo = MemoFile::open(fs, memo_path_for(path), t->writable_);
    if (!memo) return context(memo.status(), "memo file of " + path);
    t->memo_ = std::move(*memo);
    break;
  }
  return t;
}

Status Table::refresh_count() {
  if (exclusive_) return {};
  char b[4];
  auto n = file_->read_at(4, b, 4);
  if (!n) return context(n.status(), "read " + path());
  if (*n != 4) return corrupt(path(), "header cut short");
  layout_.count = get_u32(b);
  return {};
}

Status Table::read_record(uint32_t r, std::string& rec) { return read_records(r, 1, rec); }

Status Table::read_records(uint32_t r, uint32_t n, std::string& out) {
  const size_t len = layout_.record_len;
  out.resize(len * n);
  uint64_t pos = layout_.header_len + uint64_t{r - 1} * len;
  auto got = file_->read_at(pos, out.data(), out.size());
  if (!got) return context(got.status(), "read " + path());
  if (*got != out.size())
    return corrupt(path(), "record " + std::to_string(r + *got / len) + " cut short");
  return {};
}

Status Table::write_record(uint32_t r, const std::string& rec) {
  if (!writable_) return Status(Err::Access, "table opened read-only: " + path());
  if (rec.size() != layout_.record_len)
    return Status(Err::Invalid, "record of the wrong length for " + path());
  uint64_t pos = layout_.header_len + uint64_t{r - 1} * layout_.record_len;
  return context(file_->write_at(pos, rec.data(), layout_.record_len), "write error " + path());
}

Status Table::write_header_count() {
  unsigned char b[7];
  put_date(clock_.local_time(), b);
  put_u32(b + 3, layout_.count);
  return context(file_->write_at(1, b, sizeof b), "write error " + path());
}

Status Table::append_records(const std::string& recs) {
  if (!writable_) return Status(Err::Access, "table opened read-only: " + path());
  const size_t len = layout_.record_len;
  if (recs.size() % len != 0)
    return Status(Err::Invalid, "records of the wrong length for " + path());
  uint64_t n = recs.size() / len;
  if (uint64_t{layout_.count} + n > 0xFFFFFFF0ULL)
    return Status(Err::NoSpace, "table full: " + path());
  std::string data = recs;
  data.push_back('\x1A');
  uint64_t pos = layout_.header_len + uint64_t{layout_.count} * len;
  Status st = file_->write_at(pos, data.data(), data.size());
  if (!st) return context(st, "write error " + path());
  uint32_t before = layout_.count;
  layout_.count = static_cast<uint32_t>(before + n);
  st = write_header_count();
  if (!st) layout_.count = before;
  return st;
}

Status Table::set_count(uint32_t count) {
  uint32_t before = layout_.count;
  layout_.count = count;
  Status st = write_header_count();
  if (!st) layout_.count = before;
  return st;
}

Status Table::sync() {
  Status st = context(file_->sync(), "sync " + path());
  if (st && memo_) st = memo_->sync();
  return st;
}

Result<std::string> Table::read_memo(uint32_t block) {
  if (!memo_) return Status(Err::NotFound, "no memo file for " + path());
  return memo_->read(block);
}

Result<uint32_t> Table::write_memo(const std::string& text) {
  if (!memo_) return Status(Err::NotFound, "no memo file for " + path());
  return memo_->write(text);
}

// The holder tag is taken before the real lock is tried and dropped after
// it is released (and at once when the lock is refused), so whenever the
// real lock is held its tag is too: a station refused the lock can always
// name the holder. (A station trying at that moment may be named with it.)
Result<bool> Table::lock_record(uint32_t r) {
  if (exclusive_) return true;
  const bool tagged =
      station_ > 0 && file_->lock(lock_tag_offset(r, station_), 1, LockKind::Exclusive).is_ok();
  Status st = file_->lock(record_lock_offset(r), 1, LockKind::Exclusive);
  if (!st) {
    if (tagged) file_->unlock(lock_tag_offset(r, station_), 1);
    if (st.code() == Err::Busy) return false;
    return context(st, "lock " + path());
  }
  return true;
}

void Table::unlock_record(uint32_t r) {
  if (exclusive_) return;
  file_->unlock(record_lock_offset(r), 1);
  if (station_ > 0) file_->unlock(lock_tag_offset(r, station_), 1);
}

Result<bool> Table::lock_file() {
  if (exclusive_) return true;
  const bool tagged =
      station_ > 0 && file_->lock(lock_tag_offset(0, station_), 1, LockKind::Exclusive).is_ok();
  Status st = file_->lock(kRecordLockBase, kFileLockLength, LockKind::Exclusive);
  if (!st) {
    if (tagged) file_->unlock(lock_tag_offset(0, station_), 1);
    if (st.code() == Err::Busy) return false;
    return context(st, "lock " + path());
  }
  return true;
}

void Table::unlock_file() {
  if (exclusive_) return;
  file_->unlock(kRecordLockBase, kFileLockLength);
  if (station_ > 0) file_->unlock(lock_tag_offset(0, station_), 1);
}

Status Table::lock_append() {
  if (exclusive_) return {};
  Status st = retry_for(
      clock_, kAppendPatienceMs, kAppendPauseUs,
      [&] { return file_->lock(kAppendByte, 1, LockKind::Exclusive); },
      [](const Status& s) { return s.code() == Err::Busy; });
  if (st) return st;
  if (st.code() != Err::Busy) return context(st, "lock " + path());
  return Status(Err::Busy, "file in use: appends to " + path() + " stay locked");
}

void Table::unlock_append() {
  if (!exclusive_) file_->unlock(kAppendByte, 1);
}

}  // namespace kx::xbase
