#include "platform/xbase/dbf.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/xbase/file_util.h"
#include "platform/xbase/lock_regions.h"

namespace kx::xbase {

namespace {

// Another station holds the append lock only while it writes its records,
// a few milliseconds; a lock still held after this moment is reported as
// refused, and the caller waits in its box, reading keys, for it to free.
// The append asks twice before its box, so two moments stay under the
// 100 ms within which a waiting step reads the keyboard.
constexpr int64_t kAppendPatienceMs = 40;
constexpr int64_t kAppendPauseUs = 2000;
// What an open reads of a table's start in one go: it covers the header of
// a table of up to 30 fields.
constexpr size_t kFirstRead = 1024;

Status corrupt(const std::string& path, const std::string& why) {
  return Status(Err::Corrupt, "table file corrupted: " + path + ": " + why);
}

Status unusable(const std::string& path, const std::string& why) {
  return Status(Err::Unsupported, "table file not usable: " + path + ": " + why);
}

// The first bytes other dBASE-family programs write: dBASE III (with and
// without memo), dBASE IV with memo, FoxPro 2 with memo and Visual FoxPro.
// Their headers and records share the layout read here; only the memo
// files differ, and only the dBASE III one is read.
bool known_version(uint8_t v) {
  return v == 0x03 || v == 0x83 || v == 0x8B || v == 0xF5 || v == 0x30;
}

std::string printable(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string(1, c);
  return "byte " + std::to_string(u);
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
  if (!known_version(L.version))
    return corrupt(path, "not a dBASE table (first byte " + std::to_string(L.version) + ")");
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
    f.type = upper(d[11]);
    f.len = static_cast<unsigned char>(d[16]);
    f.dec = static_cast<unsigned char>(d[17]);
    if (f.type == 'C') {  // widths above 255 keep their high byte in the decimals
      f.len += f.dec * 256;
      f.dec = 0;
    }
    if (f.name.empty())
      return corrupt(path, "field " + std::to_string(L.fields.size() + 1) + " has no name");
    if (f.len < 1) return corrupt(path, "field " + f.name + " has width 0");
    if (std::string_view("CDNLMF").find(f.type) == std::string_view::npos)
      return unusable(path, "field " + f.name + " of type " + printable(f.type));
    // Visual FoxPro keeps a memo's block number in 4 binary bytes.
    const bool binary_memo = f.type == 'M' && f.len == 4 && L.version == 0x30;
    if (binary_memo) L.binary_memo = true;
    if ((f.type == 'D' && f.len != 8) || (f.type == 'L' && f.len != 1) ||
        (f.type == 'M' && f.len != 10 && !binary_memo))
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
    f.type = upper(f.type);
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

std::string DbfLayout::blank_record() const {
  std::string rec(record_len, ' ');
  if (binary_memo)
    for (const FieldDef& f : fields)
      if (f.type == 'M' && f.len == 4) rec.replace(static_cast<size_t>(f.offset), 4, 4, '\0');
  return rec;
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
  if (file_ && station_ > 0) release_lock(*file_, open_tag_offset(station_), 1);
  if (file_) release_lock(*file_, kOpenModeByte, 1);
  if (file_ && keep_shared_) release_lock(*file_, kKeepByte, 1);
}

const std::string& Table::path() const { return file_->path(); }

Result<std::unique_ptr<Table>> Table::open(FileSystem& fs, Clock& clock, const std::string& path,
                                           const OpenOptions& opt) {
  std::unique_ptr<Table> t(new Table(clock));
  t->exclusive_ = opt.exclusive;
  auto f = fs.open(path, opt.no_link ? OpenMode::ReadWriteNoLink : OpenMode::ReadWrite);
  if (!f && f.status().code() == Err::Access && !opt.no_link) {
    f = fs.open(path, OpenMode::Read);
    t->writable_ = false;
  }
  if (!f) return context(f.status(), "open error " + path);
  t->file_ = std::move(*f);
  File& file = *t->file_;
  // A table another station keeps to itself is in use, whichever mode.
  bool kept_here = false;
  if (opt.kept) {
    auto stamp = file.stamp();
    kept_here = stamp && stamp->device == opt.kept->device && stamp->inode == opt.kept->inode;
  }
  if (!kept_here) {
    Status kst = file.lock(kKeepByte, 1, LockKind::Shared);
    if (!kst) {
      if (kst.code() == Err::Busy) return Status(Err::Busy, "file in use: " + path);
      return context(kst, "open error " + path);
    }
    t->keep_shared_ = true;
  }
  LockKind mode = opt.exclusive && t->writable_ ? LockKind::Exclusive : LockKind::Shared;
  Status st = file.lock(kOpenModeByte, 1, mode);
  if (!st) {
    if (st.code() == Err::Busy) return Status(Err::Busy, "file in use: " + path);
    return context(st, "open error " + path);
  }
  if (opt.station > 0) {
    // A kept table's keeping handle holds this station's tag shared: the
    // open's own tag is shared too, so that it names this station once the
    // table is let go while still open.
    LockKind tag = t->writable_ && !kept_here ? LockKind::Exclusive : LockKind::Shared;
    if (file.lock(open_tag_offset(opt.station), 1, tag)) t->station_ = opt.station;
  }
  // The header is read before the size: another station's append writes
  // its records before it raises the count, so a size taken afterwards
  // covers the count just read. A take-back of an append writes the
  // smaller count before it cuts the records off, so a count that the
  // size does not cover is looked at again: only a file that held still
  // between the two looks is damaged.
  std::string head;
  Result<uint64_t> size = uint64_t{0};
  Result<DbfLayout> layout = Status(Err::Corrupt, "");
  std::optional<std::pair<uint32_t, uint64_t>> looked;
  for (;;) {
    // One read serves a header that kFirstRead covers; a longer one is
    // read again whole.
    head.assign(kFirstRead, '\0');
    auto n = file.read_at(0, head.data(), head.size());
    if (!n) return context(n.status(), "read " + path);
    if (*n < 32) return corrupt(path, "file shorter than a header");
    uint16_t hlen = get_u16(head.data() + 8);
    if (hlen > *n && *n == kFirstRead) {
      head.resize(hlen);
      n = file.read_at(0, head.data(), head.size());
      if (!n) return context(n.status(), "read " + path);
    }
    head.resize(std::min<size_t>(*n, std::max<size_t>(hlen, 32)));
    size = file.size();
    if (!size) return context(size.status(), "open error " + path);
    layout = parse_dbf_header(head, *size, path);
    if (layout) break;
    const std::pair<uint32_t, uint64_t> now{get_u32(head.data() + 4), *size};
    if (looked == now) return layout.status();
    looked = now;
  }
  t->layout_ = std::move(*layout);
  std::memcpy(t->date_written_, head.data() + 1, 3);
  if (opt.exclusive && t->writable_) {
    st = t->adopt_uncounted(*size);
    if (!st) return st;
    // Nobody else can open the table while this handle holds it
    // exclusively, so the bytes it read stay what the file holds.
    t->cache_ = std::make_unique<ReadCache>();
    t->live_ = std::make_unique<LiveRecords>();
  }
  for (const FieldDef& fd : t->layout_.fields) {
    if (fd.type != 'M') continue;
    // Memo files of the other programs' kinds are left alone: this system
    // reads no memo of such a table, and its appends leave them empty.
    if (t->layout_.version != 0x83 && t->layout_.version != 0x03) {
      t->foreign_memo_ = true;
      break;
    }
    auto memo = MemoFile::open(fs, memo_path_for(path), t->writable_);
    if (!memo) return context(memo.status(), "memo file of " + path);
    t->memo_ = std::move(*memo);
    break;
  }
  return t;
}

Result<Table::Tail> Table::scan_tail(uint64_t size) {
  const size_t len = layout_.record_len;
  Tail tail;
  tail.end = layout_.header_len + uint64_t{layout_.count} * len;
  if (size <= tail.end + 1) {
    tail.torn = false;
    return tail;
  }
  // Whole records after the counted ones, as far as each begins with a
  // deletion flag: a writer stopped before raising the count left them.
  constexpr uint32_t kChunk = 256;
  std::string chunk;
  for (;;) {
    uint64_t whole = (size - tail.end) / len;
    if (whole == 0) break;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(whole, kChunk));
    chunk.resize(n * len);
    auto got = file_->read_at(tail.end, chunk.data(), chunk.size());
    if (!got) return context(got.status(), "read " + path());
    uint32_t ok = 0;
    while (ok < n && (ok + 1) * len <= *got && (chunk[ok * len] == ' ' || chunk[ok * len] == '*'))
      ++ok;
    tail.records += ok;
    tail.end += uint64_t{ok} * len;
    if (ok < n) break;
  }
  // What follows them: nothing, or the end byte (and whatever another
  // program keeps after it), is whole; a record cut short is torn.
  if (size > tail.end) {
    char b = 0;
    auto got = file_->read_at(tail.end, &b, 1);
    if (!got) return context(got.status(), "read " + path());
    tail.torn = *got == 1 && b != '\x1A';
  }
  return tail;
}

Status Table::adopt_uncounted(uint64_t size) {
  auto tail = scan_tail(size);
  if (!tail) return tail.status();
  if (tail->records == 0 && !tail->torn) return {};
  const uint32_t before = layout_.count;
  if (tail->records > 0) {
    if (uint64_t{before} + tail->records > 0xFFFFFFF0ULL) return {};
    layout_.count = static_cast<uint32_t>(before + tail->records);
    Status st = write_header_count();
    if (!st) {
      layout_.count = before;
      return st;
    }
    note_ = "record count " + std::to_string(before) + " raised to " +
            std::to_string(layout_.count) + ", the whole records the file holds";
  }
  if (tail->torn) {
    Status st = cut_after(tail->end);
    if (!st) return st;
    if (!note_.empty()) note_ += "; ";
    note_ += "part of a record after record " + std::to_string(layout_.count) + " cut off";
  }
  return {};
}

Status Table::count_in_uncounted() {
  if (!writable_) return {};
  auto size = file_->size();
  if (!size) return context(size.status(), "read " + path());
  auto tail = scan_tail(*size);
  if (!tail) return tail.status();
  if (tail->records == 0 || uint64_t{layout_.count} + tail->records > 0xFFFFFFF0ULL) return {};
  const uint32_t before = layout_.count;
  layout_.count = static_cast<uint32_t>(before + tail->records);
  Status st = write_header_count();
  if (!st) layout_.count = before;
  return st;
}

Status Table::cut_after(uint64_t end) {
  // The end byte goes in place first (the disk may have no room for a
  // byte more), then the file is cut behind it.
  const char eof = '\x1A';
  Status st = write_at(end, &eof, 1);
  if (st) st = truncate(end + 1);
  return context(st, "write error " + path());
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
  auto got = cache_ ? cache_->read(*file_, pos, out.data(), out.size())
                    : file_->read_at(pos, out.data(), out.size());
  if (!got) return context(got.status(), "read " + path());
  if (*got != out.size())
    return corrupt(path(), "record " + std::to_string(r + *got / len) + " cut short");
  if (live_)
    for (uint32_t k = 0; k < n; ++k) live_->note(r + k, out[k * len]);
  return {};
}

Status Table::write_record(uint32_t r, const std::string& rec) {
  if (!writable_) return Status(Err::Access, "table opened read-only: " + path());
  if (rec.size() != layout_.record_len)
    return Status(Err::Invalid, "record of the wrong length for " + path());
  uint64_t pos = layout_.header_len + uint64_t{r - 1} * layout_.record_len;
  Status st = write_at(pos, rec.data(), layout_.record_len);
  if (!st) return context(st, "write error " + path());
  return write_header_date();
}

Status Table::write_at(uint64_t off, const void* data, size_t n) {
  Status st = file_->write_at(off, data, n);
  if (cache_) cache_->note_write(off, static_cast<const char*>(data), n, st.is_ok());
  if (live_ && n > 0 && off + n > layout_.header_len) {
    // The deletion flags the write covered: each record's first byte.
    const uint64_t len = layout_.record_len;
    const uint64_t from = off > layout_.header_len ? off - layout_.header_len : 0;
    for (uint64_t k = (from + len - 1) / len; layout_.header_len + k * len < off + n; ++k) {
      const uint64_t at = layout_.header_len + k * len;
      if (k >= 0xFFFFFFFFULL) break;
      const uint32_t r = static_cast<uint32_t>(k + 1);
      if (st)
        live_->note(r, static_cast<const char*>(data)[at - off]);
      else
        live_->forget(r);
    }
  }
  return st;
}

Status Table::truncate(uint64_t length) {
  Status st = file_->truncate(length);
  // A cut that failed may still have reached the file.
  if (cache_) cache_->note_cut(length);
  // Every record not wholly before the cut.
  if (live_)
    live_->forget_from(
        length <= layout_.header_len
            ? 1
            : static_cast<uint32_t>(std::min<uint64_t>(
                  (length - layout_.header_len) / layout_.record_len + 1, 0xFFFFFFFFULL)));
  return st;
}

Status Table::write_header_date() {
  unsigned char d[3];
  put_date(clock_.local_time(), d);
  if (std::memcmp(d, date_written_, 3) == 0) return {};
  Status st = write_at(1, d, sizeof d);
  if (!st) return context(st, "write error " + path());
  std::memcpy(date_written_, d, 3);
  return {};
}

Status Table::write_header_count() {
  unsigned char b[7];
  put_date(clock_.local_time(), b);
  put_u32(b + 3, layout_.count);
  Status st = write_at(1, b, sizeof b);
  if (!st) return context(st, "write error " + path());
  std::memcpy(date_written_, b, 3);
  return {};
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
  const uint32_t before = layout_.count;
  const uint64_t pos = layout_.header_len + uint64_t{before} * len;
  Status st = write_at(pos, data.data(), data.size());
  if (!st) {
    // Whatever part of the records reached the disk is taken back, so
    // that no reader sees a torn record after the counted ones.
    (void)cut_after(pos);
    return context(st, "write error " + path());
  }
  layout_.count = static_cast<uint32_t>(before + n);
  st = write_header_count();
  if (!st) {
    // The new count may have reached the disk all the same: the old one
    // goes back first, and the records are cut off only once it is there.
    layout_.count = before;
    if (write_header_count()) (void)cut_after(pos);
  }
  return st;
}

Status Table::set_count(uint32_t count) {
  uint32_t before = layout_.count;
  layout_.count = count;
  Status st = write_header_count();
  if (!st) {
    layout_.count = before;
    return st;
  }
  // Records taken back leave the file too, so no reader sees them.
  if (count < before) (void)cut_after(layout_.header_len + uint64_t{count} * layout_.record_len);
  return st;
}

Status Table::sync() {
  Status st = context(file_->sync(), "sync " + path());
  if (st && memo_) st = memo_->sync();
  return st;
}

Result<std::string> Table::read_memo(uint32_t block) {
  if (foreign_memo_)
    return Status(Err::Unsupported, "memo file of another kind not read: " + path());
  if (!memo_) return Status(Err::NotFound, "no memo file for " + path());
  return memo_->read(block);
}

Result<uint32_t> Table::write_memo(const std::string& text) {
  if (foreign_memo_)
    return Status(Err::Unsupported, "memo file of another kind not written: " + path());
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
    if (tagged) release_lock(*file_, lock_tag_offset(r, station_), 1);
    if (st.code() == Err::Busy) return false;
    return context(st, "lock " + path());
  }
  return true;
}

void Table::unlock_record(uint32_t r) {
  if (exclusive_) return;
  release_lock(*file_, record_lock_offset(r), 1);
  if (station_ > 0) release_lock(*file_, lock_tag_offset(r, station_), 1);
}

Result<bool> Table::lock_file() {
  if (exclusive_) return true;
  const bool tagged =
      station_ > 0 && file_->lock(lock_tag_offset(0, station_), 1, LockKind::Exclusive).is_ok();
  Status st = file_->lock(kRecordLockBase, kFileLockLength, LockKind::Exclusive);
  if (!st) {
    if (tagged) release_lock(*file_, lock_tag_offset(0, station_), 1);
    if (st.code() == Err::Busy) return false;
    return context(st, "lock " + path());
  }
  return true;
}

void Table::unlock_file() {
  if (exclusive_) return;
  release_lock(*file_, kRecordLockBase, kFileLockLength);
  if (station_ > 0) release_lock(*file_, lock_tag_offset(0, station_), 1);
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
  if (!exclusive_) release_lock(*file_, kAppendByte, 1);
}

}  // namespace kx::xbase
