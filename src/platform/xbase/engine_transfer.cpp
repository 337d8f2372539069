// Structure definitions and bulk transfers: create, create from a
// structure table, copy structure extended, append from a table or a text
// file, copy to, erase.
#include <algorithm>

#include "platform/core/text.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/engine_ops.h"
#include "platform/xbase/file_util.h"
#include "platform/xbase/new_table.h"

namespace kx::xbase {

namespace {

constexpr size_t kBatch = 1024;
constexpr uint32_t kChunk = 4096;
// The longest line a text file may have (a distribution file's lines are
// under a hundred bytes).
constexpr size_t kMaxTextLine = size_t{64} << 20;

// The column order and widths here are also fixed in copy_structure_extended(), which writes by
// byte position: mark at 0, name at 1, type at 11, length at 12, decimals at 15. Change the two
// together.
std::vector<FieldDef> structure_fields() {
  return {{"FIELD_NAME", 'C', 10, 0, 0},
          {"FIELD_TYPE", 'C', 1, 0, 0},
          {"FIELD_LEN", 'N', 3, 0, 0},
          {"FIELD_DEC", 'N', 3, 0, 0}};
}

// A field's text without its padding: blanks before it, blanks and NULs
// after it.
std::string trim(std::string_view s) {
  return std::string(
      text::trim(text::trim(s, text::Side::Right, text::kBlanksAndNuls), text::Side::Left));
}

// A table to read from: the one open in an area of this engine, or a new
// shared open (released when the holder goes).
struct Source {
  // The raw pointer refers either to a table owned by a work area or to the one in own. It stays
  // right when a Source is moved, because the Table itself lives on the heap.
  Table* table = nullptr;
  std::unique_ptr<Table> own;
};

Result<Source> open_source(Engine& e, const std::string& path) {
  Source s;
  // A table this engine already has open is read through that same object instead of being opened
  // a second time. Its record count is refreshed first, since the callers loop up to count().
  if (WorkArea* a = EngineOps::area_of(e, path)) {
    s.table = a->table.get();
    Status st = s.table->refresh_count();
    if (!st) return st;
    return s;
  }
  OpenOptions opt;
  opt.exclusive = false;
  opt.kept = EngineOps::kept(e);
  auto t = Table::open(EngineOps::fs(e), EngineOps::clock(e), path, opt);
  if (!t) return t.status();
  s.own = std::move(*t);
  s.table = s.own.get();
  return s;
}

// Converts one field's bytes between two tables, by meaning.
Result<std::string> convert(Table& src, const FieldDef& sf, std::string_view bytes, Table& dst,
                            const FieldDef& df) {
  // Same-type bytes are copied raw, cut or blank-padded to the new width. Memo fields are left out
  // because their bytes are a block number in the source's memo file, and numbers because width
  // and decimals may differ.
  if (sf.type == df.type && sf.type != 'M' && sf.type != 'N') {
    std::string out(bytes);
    out.resize(static_cast<size_t>(df.len), ' ');
    return out;
  }
  // With identical width and decimals the digits are copied untouched, so a blank number stays
  // blank. Through decode_field() it would turn into 0.
  if (sf.type == 'N' && df.type == 'N' && sf.len == df.len && sf.dec == df.dec)
    return std::string(bytes);
  Value v;
  if (sf.type == 'M') {
    Value block = decode_field(sf, bytes);
    // The range test comes before the cast, because converting a negative or too large double to
    // uint32_t is undefined. Such a block number becomes 0.
    uint32_t b =
        block.num() > 0 && block.num() < 4294967295.0 ? static_cast<uint32_t>(block.num()) : 0;
    auto text = src.read_memo(b);
    if (!text) return text.status();
    v = Value(std::move(*text));
  } else {
    v = decode_field(sf, bytes);
  }
  std::string text;  // the value as text, for a character or memo target
  switch (v.type()) {
    case Value::Type::Character:
      text = v.str();
      break;
    case Value::Type::Numeric:
      // The stored digits are used rather than the decoded double, so the decimals survive: a
      // field holding "  12.50" gives "12.50".
      text = trim(std::string(bytes));
      break;
    case Value::Type::Date:
      text = v.date().dtos();
      break;
    case Value::Type::Logical:
      text = v.logical() ? "T" : "F";
      break;
  }
  switch (df.type) {
    case 'C': {
      // Text longer than the target is cut without an error, and this includes memo text going
      // into a character field.
      text.resize(static_cast<size_t>(df.len), ' ');
      return text;
    }
    case 'M': {
      // Memo text is passed on unchanged, but a value from another field type loses its padding
      // first. If nothing is left, no block is written and the reference is ten blanks.
      std::string t = sf.type == 'M' ? text : trim(text);
      if (t.empty()) return std::string(10, ' ');
      auto block = dst.write_memo(t);
      if (!block) return block.status();
      // The memo reference is the block number right-aligned in ten characters, so block 42 is
      // stored as eight blanks and "42".
      return format_number(*block, 10, 0);
    }
    case 'N': {
      if (sf.type == 'C') {
        std::string t = trim(text);
        // Blank text gives a blank number, not 0. Other text is decoded as the target field would
        // read it.
        if (t.empty()) return std::string(static_cast<size_t>(df.len), ' ');
        v = decode_field(df, t);
      }
      // Memo, date and logical sources do not arrive here as numbers, so the target is left blank
      // instead of failing.
      if (!v.is_num()) return std::string(static_cast<size_t>(df.len), ' ');
      // A number too wide for the target comes back as an overflow error, which stops the append;
      // its digits are not cut.
      return encode_field(df, v);
    }
    case 'D': {
      if (sf.type == 'C') v = Value(Date::from_dtos(trim(text)));
      if (!v.is_date()) return std::string(8, ' ');
      return encode_field(df, v);
    }
    case 'L': {
      if (sf.type == 'C') {
        std::string t = trim(text);
        // Blank text stays a blank logical, because decoding it would make it false.
        if (t.empty()) return std::string(" ");
        v = decode_field(df, t);
      }
      if (!v.is_logical()) return std::string(" ");
      return encode_field(df, v);
    }
    default:
      return std::string(static_cast<size_t>(df.len), ' ');
  }
}

// One line of a fixed-width text file as a record: the fields in order at
// their widths (memo fields take no place).
Result<std::string> sdf_record(const std::vector<FieldDef>& fields, int record_len,
                               std::string_view line) {
  // The record starts as all blanks: byte 0 is the deletion mark, and a blank there means not
  // deleted. Memo fields keep their blanks as well.
  std::string rec(static_cast<size_t>(record_len), ' ');
  size_t p = 0;
  for (const FieldDef& f : fields) {
    if (f.type == 'M') continue;
    // A line may end before the last field. What is missing reads as blanks, and the test on p
    // keeps substr() from throwing when the start lies past the end.
    std::string piece(p < line.size() ? line.substr(p, static_cast<size_t>(f.len))
                                      : std::string_view());
    p += static_cast<size_t>(f.len);
    piece.resize(static_cast<size_t>(f.len), ' ');
    std::string bytes = piece;
    if (f.type == 'N') {
      std::string t = trim(piece);
      if (!t.empty()) {
        auto enc = encode_field(f, decode_field(f, t));
        // Numbers are written anew in the field's own form, so "12.5" for a field 8 wide with 2
        // decimals becomes "   12.50". One that does not fit fails the line.
        if (!enc) return enc.status();
        bytes = *enc;
      }
    } else if (f.type == 'D') {
      Date d = Date::from_dtos(trim(piece));
      bytes = d.blank() ? std::string(8, ' ') : d.dtos();
    } else if (f.type == 'L') {
      char c = piece[0];
      // A blank stays blank; any character other than T, t, Y and y counts as false.
      bytes = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? "T" : (c == ' ' ? " " : "F");
    }
    // The place in the line and the offset in the record drift apart. With fields C 5, M 10, C 3
    // the last one is at column 5 of the line but at offset 16 of the record: 1 for the mark, 5,
    // and 10 for the memo.
    rec.replace(static_cast<size_t>(f.offset), static_cast<size_t>(f.len), bytes);
  }
  return rec;
}

}  // namespace

Status Engine::create_table(const std::string& dbf, const std::vector<FieldDef>& fields) {
  auto t = NewTable::begin(fs_, clock_, dbf, fields, rename_over_fn());
  if (!t) return t.status();
  return (*t)->finish();
}

Status Engine::create_structure_table(const std::string& dbf) {
  return create_table(dbf, structure_fields());
}

// Writes one record for each field of the current table, in field order, in the layout that
// create_from() reads back.
Status Engine::copy_structure_extended(const std::string& dbf) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  auto t = NewTable::begin(fs_, clock_, dbf, structure_fields(), rename_over_fn());
  if (!t) return t.status();
  for (const FieldDef& f : a->table->fields()) {
    std::string rec(static_cast<size_t>((*t)->record_len()), ' ');
    std::string name = f.name;
    name.resize(10, ' ');
    int len = f.len, dec = f.dec;
    if (f.type == 'C' && len > 255) {  // wide character fields keep the high byte in the decimals
      // The length column has three digits, so a width of 300 is stored as decimals 1 and length
      // 44. create_from() restores it as 44 + 1 * 256.
      dec = len / 256;
      len = len % 256;
    }
    rec.replace(1, 10, name);
    rec[11] = f.type;
    rec.replace(12, 3, format_number(len, 3, 0));
    rec.replace(15, 3, format_number(dec, 3, 0));
    st = (*t)->add(rec);
    if (!st) return st;
  }
  return (*t)->finish();
}

Status Engine::create_from(const std::string& dbf, const std::string& structure) {
  auto src = open_source(*this, structure);
  if (!src) return src.status();
  Table& s = *src->table;
  // Finds a column by its exact name and gives its index, or -1 when the table has none.
  auto col = [&](const char* name) {
    for (size_t i = 0; i < s.fields().size(); ++i)
      if (s.fields()[i].name == name) return static_cast<int>(i);
    return -1;
  };
  int cn = col("FIELD_NAME"), ct = col("FIELD_TYPE"), cl = col("FIELD_LEN"), cd = col("FIELD_DEC");
  // FIELD_DEC may be missing; the decimals then keep their default.
  if (cn < 0 || ct < 0 || cl < 0)
    return Status(Err::Invalid, "invalid structure table " + structure +
                                    ": FIELD_NAME, FIELD_TYPE, FIELD_LEN needed");
  std::vector<FieldDef> fields;
  std::string rec;
  for (uint32_t r = 1; r <= s.count(); ++r) {
    Status st = s.read_record(r, rec);
    if (!st) return st;
    // A record marked deleted defines no field.
    if (rec[0] == '*') continue;
    RecordSource rs(s, rec);
    auto name = rs.field_value(cn), type = rs.field_value(ct), len = rs.field_value(cl);
    if (!name || !type || !len) return Status(Err::Invalid, "invalid structure table " + structure);
    FieldDef f;
    // A value of the wrong type turns into an empty name, a blank type or width 0, none of which
    // validate_field() accepts.
    f.name = upper(trim(name->is_char() ? name->str() : ""));
    std::string ts = type->is_char() ? trim(type->str()) : "";
    f.type = ts.empty() ? ' ' : upper(ts[0]);
    f.len = len->is_num() ? static_cast<int>(len->num()) : 0;
    if (cd >= 0) {
      auto dec = rs.field_value(cd);
      if (dec && dec->is_num()) f.dec = static_cast<int>(dec->num());
    }
    // Undoes the split made by copy_structure_extended(). Any character field with decimals is
    // taken this way, so length 10 with decimals 1 means 266.
    if (f.type == 'C' && f.dec > 0) {
      f.len += f.dec * 256;
      f.dec = 0;
    }
    fields.push_back(f);
  }
  return context(create_table(dbf, fields), "create " + dbf);
}

Status Engine::append_from_table(const std::string& source) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  if (source == a->table->path())
    return Status(Err::Invalid, "cannot append " + source + " to itself");
  auto src = open_source(*this, source);
  if (!src) return src.status();
  Table& s = *src->table;
  Table& d = *a->table;
  // For each target field, map holds the index of the source field of the same name, or -1. It is
  // built once, so the record loop does not compare names. If the source has a name twice, the
  // later field wins.
  std::vector<int> map;
  for (const FieldDef& df : d.fields()) {
    int found = -1;
    for (size_t i = 0; i < s.fields().size(); ++i)
      if (s.fields()[i].name == df.name) found = static_cast<int>(i);
    map.push_back(found);
  }
  const size_t slen = s.layout().record_len;
  std::vector<std::string> batch;
  std::string chunk;
  const uint32_t count = s.count();
  for (uint32_t r = 1; r <= count; r += kChunk) {
    // The last chunk is shorter: 5000 records are read as 4096 and then 904.
    uint32_t n = std::min(kChunk, count - r + 1);
    st = s.read_records(r, n, chunk);
    if (!st) return st;
    for (uint32_t i = 0; i < n; ++i) {
      std::string_view srec(chunk.data() + i * slen, slen);
      // Deleted records are left out while they are hidden. Otherwise they are appended with their
      // mark kept.
      if (srec[0] == '*' && hide_deleted_) continue;
      // Starting from blanks leaves target fields with no counterpart in the source blank.
      std::string rec(d.layout().record_len, ' ');
      rec[0] = srec[0] == '*' ? '*' : ' ';
      for (size_t j = 0; j < map.size(); ++j) {
        if (map[j] < 0) continue;
        const FieldDef& sf = s.fields()[static_cast<size_t>(map[j])];
        const FieldDef& df = d.fields()[j];
        auto bytes = convert(
            s, sf, srec.substr(static_cast<size_t>(sf.offset), static_cast<size_t>(sf.len)), d, df);
        if (!bytes)
          return context(bytes.status(),
                         "append from " + source + " record " + std::to_string(r + i));
        rec.replace(static_cast<size_t>(df.offset), static_cast<size_t>(df.len), *bytes);
      }
      batch.push_back(std::move(rec));
      // Records are handed over in groups of kBatch to bound the memory used. An error further on
      // does not take back groups already appended here.
      if (batch.size() >= kBatch) {
        st = EngineOps::append(*this, *a, batch, false);
        if (!st) return st;
        batch.clear();
      }
    }
  }
  // Hands over the remainder, fewer than kBatch records.
  return EngineOps::append(*this, *a, batch, false);
}

Status Engine::append_from_text(const std::string& text_file, bool eof_byte_ends) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  auto f = fs_.open(text_file, OpenMode::Read);
  if (!f) return context(f.status(), "open error " + text_file);
  const auto& fields = a->table->fields();
  const int rlen = a->table->layout().record_len;
  std::vector<std::string> batch;
  // Holds the start of a line whose end has not been read yet, so a line may span several reads of
  // the buffer.
  std::string carry;
  std::string buf(1u << 20, '\0');
  uint64_t off = 0;
  bool end = false;
  uint64_t lines = 0;  // lines taken so far
  auto take_line = [&](std::string_view line) -> Status {
    ++lines;
    // The carriage return is removed from the assembled line, so a CR LF pair split between two
    // reads is handled too. An empty line still becomes a blank record.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto rec = sdf_record(fields, rlen, line);
    if (!rec) return rec.status();
    batch.push_back(std::move(*rec));
    if (batch.size() >= kBatch) {
      Status s2 = EngineOps::append(*this, *a, batch, false);
      batch.clear();
      return s2;
    }
    return {};
  };
  while (!end) {
    auto n = (*f)->read_at(off, buf.data(), buf.size());
    if (!n) return context(n.status(), "read " + text_file);
    if (*n == 0) break;
    off += *n;
    std::string_view data(buf.data(), *n);
    size_t eof_mark = data.find('\x1A');
    // The 0x1A byte either ends the input, in which case the text before it is still processed, or
    // is dropped wherever it occurs.
    if (eof_mark != std::string_view::npos && eof_byte_ends) {
      data = data.substr(0, eof_mark);
      end = true;
    } else if (eof_mark != std::string_view::npos) {
      // std::remove closes the gaps inside buf, so data must be set again to the shorter length.
      const size_t kept = static_cast<size_t>(
          std::remove(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n), '\x1A') -
          buf.begin());
      data = std::string_view(buf.data(), kept);
    }
    size_t start = 0;
    for (size_t nl = data.find('\n'); nl != std::string_view::npos; nl = data.find('\n', start)) {
      if (carry.empty()) {
        st = take_line(data.substr(start, nl - start));
      } else {
        // Only the first line break in a block can find a carried start; later lines are taken
        // straight from the buffer without a copy.
        carry.append(data.substr(start, nl - start));
        st = take_line(carry);
        carry.clear();
      }
      if (!st) return st;
      start = nl + 1;
    }
    carry.append(data.substr(start));
    // A line that never ends would fill the memory: the file is refused
    // there, naming the line.
    if (carry.size() > kMaxTextLine) {
      return Status(Err::Invalid, "line too long: " + text_file + ": line " +
                                      std::to_string(lines + 1) + " runs past " +
                                      std::to_string(kMaxTextLine >> 20) +
                                      " MB without a line break");
    }
  }
  // A last line without a line break still counts as a record. A file that ends in a line break
  // leaves carry empty and adds none.
  if (!carry.empty()) {
    st = take_line(carry);
    if (!st) return st;
  }
  return EngineOps::append(*this, *a, batch, false);
}

// Walks the area itself, so its current record moves. The condition takes no argument and runs
// before the record is fetched; one that moves this area would change what is copied. An empty
// condition takes each record visited.
Status Engine::copy_to(const std::string& dbf, std::function<Result<bool>()> condition) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  if (dbf == a->table->path()) return Status(Err::Invalid, "cannot copy " + dbf + " onto itself");
  auto out = NewTable::begin(fs_, clock_, dbf, a->table->fields(), rename_over_fn());
  if (!out) return out.status();
  NewTable& t = **out;
  st = go_top();
  while (st && !a->eof) {
    bool take = true;
    if (condition) {
      auto c = condition();
      if (!c) return c.status();
      take = *c;
    }
    if (take) {
      auto now = a->record();
      if (!now) return now.status();
      std::string rec = **now;
      const auto& fields = a->table->fields();
      for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        if (f.type != 'M') continue;
        auto text = RecordSource(*a->table, **now).field_value(static_cast<int>(i));
        if (!text) return text.status();
        // A block number means something only in its own memo file. The text is therefore read
        // through the original record and stored in the new table, and the copy gets the new
        // reference.
        auto bytes = t.memo(text->str());
        if (!bytes) return bytes.status();
        rec.replace(static_cast<size_t>(f.offset), 10, *bytes);
      }
      st = t.add(rec);
      if (!st) return st;
    }
    st = skip(1);
  }
  // The loop also ends when go_top() or skip() fails. Returning here keeps a partial copy from
  // being finished as if it were complete.
  if (!st) return st;
  return t.finish();
}

Status Engine::erase(const std::string& path) {
  // The checks come before the removal, so a missing file and one in use each give their own error
  // and nothing is touched.
  if (!fs_.exists(path)) return Status(Err::NotFound, "file not found: " + path);
  if (is_kept(path)) return Status(Err::Busy, "file in use: " + path);
  Status st = check_not_in_use(fs_, path);
  if (!st) return st;
  return context(fs_.remove(path), "erase " + path);
}

}  // namespace kx::xbase
