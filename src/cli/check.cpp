/*
 * Checks the code table, the practice table when there is one, their indexes and the full-text
 * file, and repairs them on request. check_all gathers one Verdict per file in a Report; each
 * table is checked before its indexes, because that check fills the TableBytes their keys are
 * compared with. repair works from the Report: headers first, then the indexes built over the
 * mended tables, then leftover work files. check_command then checks everything again, so the
 * status after a repair comes from a fresh reading and not from what the repair believes it did.
 */
#include "cli/check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "cli/files.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/network.h"
#include "data/open_lock.h"
#include "data/practice_table.h"
#include "data/work_files.h"
#include "fulltext/format.h"
#include "maintenance/table_steps.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/file_util.h"
#include "platform/xbase/ntx.h"
#include "ui/error_handlers.h"

namespace kx::cli {

namespace {

// What would mend an unsound file. repair looks only for Header here; it picks the index builds by
// file name and the erasures from the list of work files. Cannot marks damage that is reported and
// left alone.
enum class Fix { None, Header, Index, FullText, Erase, Cannot };

// The result for one file. A missing file has both present and sound false.
struct Verdict {
  std::string name;
  bool present = true;
  bool sound = true;
  std::string says;  // what was found
  Fix fix = Fix::None;
};

// Reads four bytes, lowest first: 2C 01 00 00 gives 300. The caller must have made sure that off +
// 4 bytes are there. The cast to unsigned char keeps bytes above 7F from being sign-extended.
uint32_t u32_at(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[off + i]);
  return v;
}
uint16_t u16_at(const std::string& b, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) |
                               (static_cast<unsigned char>(b[off + 1]) << 8));
}

using text::upper;

// A table read from its bytes: the layout and the whole records present.
struct TableBytes {
  std::string bytes;
  xbase::DbfLayout layout;
  uint32_t whole = 0;  // records present in full
  bool readable = false;
  // Cuts one field out of record rec, counted from 1 and at most `whole`. With a header of 129
  // bytes and records of 75, a field at offset 1 of record 3 starts at 129 + 2 * 75 + 1 = 280.
  // Values keep their padding; an unknown name gives an empty string.
  std::string field(uint32_t rec, const std::string& name) const {
    for (const auto& f : layout.fields) {
      if (f.name != name) continue;
      const size_t at = layout.header_len + static_cast<size_t>(rec - 1) * layout.record_len +
                        static_cast<size_t>(f.offset);
      return bytes.substr(at, static_cast<size_t>(f.len));
    }
    return {};
  }
};

struct FieldWant {
  const char* name;
  char type;
  int len;  // 0: at least min_len
  int min_len;
};

// Checks from the outside in: header, layout, needed fields, then the end of the file. Damage up
// to the fields is Cannot, damage at the end is Header. `t` is filled as far as the checks get,
// and the index checks rely on its readable flag.
Verdict check_table(FileSystem& fs, const std::string& name, const std::string& path,
                    const std::vector<FieldWant>& want, TableBytes& t) {
  Verdict v{name, true, true, "", Fix::None};
  if (!fs.exists(path)) {
    v.present = false;
    v.sound = false;
    v.says = "missing";
    v.fix = Fix::Cannot;
    return v;
  }
  Result<std::string> bytes = xbase::read_whole_file(fs, path);
  if (!bytes)
    return {name, true, false, "cannot be read: " + bytes.status().message(), Fix::Cannot};
  t.bytes = std::move(*bytes);
  const std::string& b = t.bytes;
  // Fills the verdict and returns it, so that each failed test is a single return and the first
  // fault found is the one reported.
  auto bad = [&](const std::string& says, Fix fix) {
    v.sound = false;
    v.says = says;
    v.fix = fix;
    return v;
  };
  // Guards the fixed reads below at offsets 4, 8 and 10.
  if (b.size() < 32)
    return bad("only " + std::to_string(b.size()) + " bytes: no header", Fix::Cannot);
  const uint32_t count = u32_at(b, 4);
  const uint16_t hlen = u16_at(b, 8), rlen = u16_at(b, 10);
  // Also what the arithmetic below stands on: a header longer than the file would make the
  // subtraction wrap, and a record length of 0 would leave nothing to divide by. 33 is the 32
  // fixed bytes and at least one more.
  if (hlen < 33 || rlen == 0 || hlen > b.size())
    return bad("the header is damaged (header length " + std::to_string(hlen) + ")", Fix::Cannot);
  // The offset of the end byte, in 64 bits because count times record length can exceed 32. Ten
  // records of 75 after a header of 129 put it at 879, so a sound file is 880 bytes long.
  const uint64_t expected = hlen + static_cast<uint64_t>(count) * rlen;
  // The parse is given the length the header calls for, not the real one, so that a wrong length
  // is judged further down, where it can be told apart and mended.
  Result<xbase::DbfLayout> layout = xbase::parse_dbf_header(b.substr(0, hlen), expected + 1, path);
  if (!layout) return bad("the header is damaged: " + layout.status().message(), Fix::Cannot);
  t.layout = *layout;
  // A partial record at the end does not count: 500 bytes after the header hold 6 whole records of
  // 75, whatever larger count the header gives. Bytes beyond the counted records add none.
  t.whole = static_cast<uint32_t>(
      std::min<uint64_t>(count, (b.size() - hlen) / std::max<uint16_t>(rlen, 1)));
  // The fields this system relies on.
  for (const FieldWant& w : want) {
    auto f = std::find_if(t.layout.fields.begin(), t.layout.fields.end(),
                          [&](const xbase::FieldDef& d) { return d.name == w.name; });
    // A wanted length of 0 sets a minimum instead: CHG_DESC may be 32 wide or more, while CODE
    // must be exactly 6.
    const bool ok = f != t.layout.fields.end() && f->type == w.type &&
                    (w.len ? f->len == w.len : f->len >= w.min_len);
    if (!ok)
      return bad(std::string("field ") + w.name + " is not as this system needs it", Fix::Cannot);
  }
  // Set before the length tests: the layout is good from here on, and what can still fail is only
  // the end of the file.
  t.readable = true;
  if (b.size() < expected) {
    return bad("truncated: the header counts " + std::to_string(count) +
                   " records, the file holds " + std::to_string(t.whole) + " whole",
               Fix::Header);
  }
  // Has to come before the next test, which reads the byte at `expected` and needs it to exist.
  if (b.size() == expected)
    return bad("the end byte after the last record is missing", Fix::Header);
  if (static_cast<unsigned char>(b[expected]) != 0x1A)
    return bad("the byte after the last record is not the end byte", Fix::Header);
  if (b.size() > expected + 1)
    return bad(std::to_string(b.size() - expected - 1) + " bytes after the end byte", Fix::Header);
  v.says = std::to_string(count) + " records";
  return v;
}

// The index `path` over table `t` with key `key_of(record)` and the
// stored expression `expr`.
Verdict check_index(App& app, const std::string& name, const std::string& path, const TableBytes& t,
                    const std::string& expr, const std::function<std::string(uint32_t)>& key_of) {
  Verdict v{name, true, true, "", Fix::None};
  auto bad = [&](const std::string& says) {
    v.sound = false;
    v.says = says;
    v.fix = Fix::Index;
    return v;
  };
  if (!app.fs.exists(path)) {
    v.present = false;
    return bad("missing");
  }
  // Every entry is compared with its record, so all counted records must be there. A table with
  // only a wrong end byte passes this test and its index is still checked.
  if (!t.readable || t.whole != t.layout.count) return bad("not checked: its table is damaged");
  auto ntx = xbase::NtxFile::open(app.fs, app.console.clock(), path, /*shared=*/false,
                                  /*writable=*/false);
  if (!ntx) return bad(ntx.status().message());
  // The stored expression is folded to upper case, so `expr` must be passed in upper case to
  // match.
  const std::string stored = upper((*ntx)->header().expr);
  if (stored != expr) return bad("its key is \"" + stored + "\", not \"" + expr + "\"");
  // The tree's own structure is checked before its entries are read out and compared with the
  // table.
  xbase::IndexCheck tree = (*ntx)->verify(t.layout.count);
  if (!tree.ok()) return bad(tree.status.message());
  auto entries = (*ntx)->all();
  if (!entries) return bad(entries.status().message());
  for (const xbase::NtxEntry& e : *entries) {
    // Must precede key_of, whose field lookup is valid only for records 1 to count.
    if (e.recno == 0 || e.recno > t.layout.count) return bad("an entry for no record");
    if (e.key != key_of(e.recno))
      return bad("the key of record " + std::to_string(e.recno) + " is not its record's");
  }
  v.says = std::to_string(entries->size()) + " keys";
  return v;
}

// Makes the signature of every record's description anew, by the rules in the file's own header,
// and compares it byte for byte with the stored entry.
Verdict check_fulltext(FileSystem& fs, const std::string& path, const TableBytes& t) {
  Verdict v{"ICD9.IA", true, true, "", Fix::None};
  auto bad = [&](const std::string& says) {
    v.sound = false;
    v.says = says;
    v.fix = Fix::FullText;
    return v;
  };
  if (!fs.exists(path)) {
    v.present = false;
    return bad("missing");
  }
  if (!t.readable || t.whole != t.layout.count) return bad("not checked: its table is damaged");
  Result<std::string> bytes = xbase::read_whole_file(fs, path);
  if (!bytes) return bad("cannot be read: " + bytes.status().message());
  const std::string& b = *bytes;
  // The header is copied out with memcpy, so its full size must be there first.
  if (b.size() < cfts::kHeaderSize) return bad("shorter than its header");
  cfts::HeaderImage image{};
  std::memcpy(image.data(), b.data(), cfts::kHeaderSize);
  const cfts::Header h = cfts::decode_header(image);
  if (!cfts::header_usable(h)) return bad("the header is damaged");
  // Entry n belongs to record n, so differing counts already mean that the file does not fit the
  // table.
  if (h.count != t.layout.count) {
    return bad(std::to_string(h.count) + " entries for " + std::to_string(t.layout.count) +
               " records");
  }
  // The offset where an entry after the last would start; this one test covers the offsets of all
  // entries read in the loop.
  const uint64_t need = cfts::record_offset(h.count + 1, h.length_shift);
  if (b.size() < need) return bad("shorter than its entries");
  const cfts::KeyRules rules = cfts::rules_of(h);
  std::vector<uint8_t> fresh(h.record_length);
  for (uint32_t n = 1; n <= h.count; ++n) {
    // The field comes padded with spaces to its full width; they are cut off before the signature
    // is made.
    std::string desc = t.field(n, "DESC");
    while (!desc.empty() && desc.back() == ' ') desc.pop_back();
    cfts::key_text(desc, rules, fresh.data());
    if (std::memcmp(fresh.data(), b.data() + cfts::record_offset(n, h.length_shift),
                    h.record_length) != 0)
      return bad("entry " + std::to_string(n) + " is not the signature of its record");
  }
  v.says = std::to_string(h.count) + " entries";
  return v;
}

struct Report {
  std::vector<Verdict> verdicts;
  std::vector<std::string> work_files;  // host paths
  // Set when the practice table exists; without it repair leaves that table's indexes alone.
  bool practice = false;
  bool sound() const {
    return std::all_of(verdicts.begin(), verdicts.end(), [](const Verdict& v) { return v.sound; });
  }
  // Null when no verdict has that name, as for the practice files when there is no practice table.
  // The pointer is into `verdicts` and holds only while that is unchanged.
  const Verdict* find(const std::string& name) const {
    for (const Verdict& v : verdicts)
      if (v.name == name) return &v;
    return nullptr;
  }
};

// Work tables of the load and the pack on the data drive, and of the load
// and the structure tables in the current directory.
const char* const kDataWorkFiles[] = {"TEMP1.DBF", "TEMPPACK.DBF", "TEMP1.DBT", "TEMPPACK.DBT"};
const char* const kCurrentWorkFiles[] = {"TEMP.DBF", "CMSLOAD.ASC"};

// Compares without regard to case, so the listed names must be in upper case. It takes arrays of
// exactly four names.
bool is_one_of(const std::string& name, const char* const (&names)[4]) {
  const std::string u = upper(name);
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return u == n; });
}

// Every work file of the data drive and of the current directory: the work
// tables above, and the hidden files written before a rename (of the code
// table, its indexes and work tables; of the current directory's work
// files) that a run which died left.
std::vector<std::string> work_files(App& app, const std::string& data_dir) {
  std::vector<std::string> found;
  // The data drive and the current directory may be the same place, and a name can match more than
  // one test; each path is kept once.
  auto add = [&](const std::string& path) {
    if (std::find(found.begin(), found.end(), path) == found.end()) found.push_back(path);
  };
  if (auto entries = app.fs.list_dir(data_dir)) {
    for (const DirEntry& e : *entries)
      if (!e.is_dir && (is_one_of(e.name, kDataWorkFiles) || data::is_code_table_work_file(e.name)))
        add(data_dir + "/" + e.name);
  }
  const std::string& current = app.dos.working_dir();
  if (auto entries = app.fs.list_dir(current)) {
    for (const DirEntry& e : *entries) {
      if (e.is_dir) continue;
      for (const char* n : kCurrentWorkFiles)
        if (upper(e.name) == n || xbase::is_temp_of(e.name, n)) add(current + "/" + e.name);
    }
  }
  return found;
}

Report check_all(App& app) {
  Report r;
  TableBytes code;
  r.verdicts.push_back(check_table(app.fs, "ICD9.DBF", maint::data_path(app, "ICD9.DBF"),
                                   {{"CODE", 'C', 6, 0}, {"R_NO", 'C', 1, 0}, {"DESC", 'C', 67, 0}},
                                   code));
  // The three fields take 6 + 1 + 67 = 74 bytes and the deletion flag one more. Any other length
  // means extra fields. Clearing `readable` makes the index checks report the table instead of
  // comparing keys, and Cannot keeps repair from building over it.
  if (code.readable && code.layout.record_len != 75) {
    r.verdicts.back().sound = false;
    r.verdicts.back().says =
        "records of " + std::to_string(code.layout.record_len) + " bytes, not 75";
    r.verdicts.back().fix = Fix::Cannot;
    code.readable = false;
  }
  // The expected key is both fields with their padding: CODE 250.00 and R_NO 1 give 250.001, seven
  // characters.
  r.verdicts.push_back(
      check_index(app, "ICD9.NTX", maint::data_path(app, "ICD9.NTX"), code, data::kCodeKey,
                  [&](uint32_t rec) { return code.field(rec, "CODE") + code.field(rec, "R_NO"); }));
  r.verdicts.push_back(check_fulltext(app.fs, maint::data_path(app, "ICD9.IA"), code));

  const std::string chg = maint::data_path(app, "CHGTABLE.DBF");
  // The practice table is optional: its absence adds no verdict and does not make the report
  // unsound.
  if (!chg.empty() && app.fs.exists(chg)) {
    r.practice = true;
    TableBytes t;
    r.verdicts.push_back(check_table(app.fs, "CHGTABLE.DBF", chg,
                                     {{"CHG_TABLE", 'C', 2, 0},
                                      {"CHG_CODE", 'C', 8, 0},
                                      {"CHG_DESC", 'C', 0, 32},
                                      {"LUPDATE", 'D', 8, 0}},
                                     t));
    r.verdicts.push_back(check_index(
        app, "CHGTABLE.NTX", maint::data_path(app, "CHGTABLE.NTX"), t, data::kPracticeKey1,
        [&](uint32_t rec) { return t.field(rec, "CHG_TABLE") + t.field(rec, "CHG_CODE"); }));
    // This index holds the description in upper case, so the field is folded the same way before
    // the comparison.
    r.verdicts.push_back(check_index(
        app, "CHGTABL2.NTX", maint::data_path(app, "CHGTABL2.NTX"), t, data::kPracticeKey2,
        [&](uint32_t rec) { return t.field(rec, "CHG_TABLE") + upper(t.field(rec, "CHG_DESC")); }));
  }
  auto dir = app.dos.drive_dir(data::data_drive(app));
  for (const std::string& path : work_files(app, dir ? *dir : std::string())) {
    // The host path is kept apart because the verdict carries only the base name, and the erasure
    // needs the whole path. A single leftover is enough to make the report unsound.
    r.work_files.push_back(path);
    r.verdicts.push_back({base_name(path), true, false,
                          "a work file left by a run that ended before its end", Fix::Erase});
  }
  return r;
}

void print(std::ostream& out, const Report& r) {
  for (const Verdict& v : r.verdicts)
    out << v.name << ": " << (v.sound ? "sound" : "NOT SOUND") << (v.says.empty() ? "" : ", ")
        << v.says << '\n';
}

// The header of a table set back to the whole records it holds, with the
// end byte after them and nothing beyond.
Status repair_header(FileSystem& fs, const std::string& path, uint32_t whole) {
  auto file = fs.open(path, OpenMode::ReadWrite);
  if (!file) return file.status();
  // Twelve bytes reach far enough for all that is needed: the count at 4, the header length at 8
  // and the record length at 10.
  std::string head(12, '\0');
  auto n = (*file)->read_at(0, head.data(), head.size());
  if (!n) return n.status();
  // Six whole records of 75 after a header of 129 put the end byte at 579. It lands on the first
  // byte of a partial record, if there is one, and the truncate below drops the rest.
  const uint64_t end = u16_at(head, 8) + static_cast<uint64_t>(whole) * u16_at(head, 10);
  const uint8_t count[4] = {static_cast<uint8_t>(whole), static_cast<uint8_t>(whole >> 8),
                            static_cast<uint8_t>(whole >> 16), static_cast<uint8_t>(whole >> 24)};
  const uint8_t eof = 0x1A;
  // Each step runs only if the one before succeeded, and the first failure is what the caller
  // gets.
  Status st = (*file)->write_at(4, count, 4);
  if (st) st = (*file)->write_at(end, &eof, 1);
  if (st) st = (*file)->truncate(end + 1);
  if (st) st = (*file)->sync();
  return st;
}

// Gives kHeld when a table is in use or cannot be taken, otherwise kMatched. A header that cannot
// be written is reported and the work goes on; the check that follows shows what is still unsound.
int repair(Station& st, const Report& r, std::ostream& out, std::ostream& err) {
  App& app = st.app();
  // The data drive taken: nobody may have a table or a work table open.
  std::vector<std::string> watched = {"ICD9.DBF", "CHGTABLE.DBF", "TEMP1.DBF", "TEMPPACK.DBF"};
  for (const std::string& name : watched) {
    const std::string dos = data::data_file(app, name);
    // A table that does not exist has no holders to ask for.
    if (!app.dos.file(dos)) continue;
    std::vector<std::string> names = st.holders_of(dos);
    if (!names.empty()) {
      err << "korvalex: " << name << " is in use by: " << join_names(names) << '\n';
      return kHeld;
    }
  }
  for (const Verdict& v : r.verdicts) {
    if (v.sound || v.fix != Fix::Header) continue;
    const std::string path = maint::data_path(app, v.name);
    // The whole records present: the header's count when the file holds
    // them all, otherwise as many as it holds.
    auto bytes = xbase::read_whole_file(app.fs, path);
    if (!bytes) continue;
    const uint32_t count = u32_at(*bytes, 4);
    // The division and subtraction below rely on check_table, which gives the Header verdict only
    // after it has seen a record length above 0 and a header that fits in the file.
    const uint64_t hlen = u16_at(*bytes, 8), rlen = u16_at(*bytes, 10);
    const uint32_t whole =
        static_cast<uint32_t>(std::min<uint64_t>(count, (bytes->size() - hlen) / rlen));
    Status s = repair_header(app.fs, path, whole);
    out << v.name << ": " << (s ? "header set to " + std::to_string(whole) + " records" : "")
        << '\n';
    if (!s) err << "korvalex: " << v.name << ": " << s.message() << '\n';
  }
  // False for a name that has no verdict, so the practice names ask for nothing when that table is
  // absent.
  auto failed = [&](const char* name) {
    const Verdict* v = r.find(name);
    return v && !v->sound;
  };
  // An index is built again only over a table that is sound now.
  auto table_usable = [&](const char* name) {
    const Verdict* v = r.find(name);
    return v && (v->sound || v->fix == Fix::Header);
  };
  // Setting the header back can drop records, which would leave entries in either index that point
  // at nothing, so a mended table has both built again.
  const bool code_table_fixed = failed("ICD9.DBF");
  const bool rebuild_ntx = code_table_fixed || failed("ICD9.NTX");
  const bool rebuild_ia = code_table_fixed || failed("ICD9.IA");
  // The code table held exclusively from here to the end of the repair.
  if (table_usable("ICD9.DBF")) {
    KX_PROC(app, "ICD9CHK");
    KX_DB(app, app.db.select(data::kCodeArea));
    if (!data::OPENFILE(app, data::data_file(app, "ICD9"), true)) {
      err << "korvalex: ICD9.DBF could not be taken exclusively\n";
      return kHeld;
    }
    if (rebuild_ntx) {
      data::ICD9_FX1(app);
      out << "ICD9.NTX: built again\n";
    }
    if (rebuild_ia) {
      const std::string ia = maint::data_path(app, "ICD9.IA");
      // The old file goes first so that the index is made from nothing. The handle of the new one
      // is closed at once, since only the file is wanted here.
      maint::erase_if_exists(app, ia);
      cfts::CFTS_CLOSE(app, cfts::CFTS_INDEX(app, ia, data::kIaBufferKb));
      out << "ICD9.IA: built again\n";
    }
  }
  // Both practice indexes are built together, whichever of the three files was unsound.
  if (r.practice && table_usable("CHGTABLE.DBF") &&
      (failed("CHGTABLE.DBF") || failed("CHGTABLE.NTX") || failed("CHGTABL2.NTX"))) {
    KX_PROC(app, "ICD9CHK");
    KX_DB(app, app.db.select(data::kPracticeArea));
    if (!data::OPENFILE(app, data::data_file(app, "CHGTABLE"), true)) {
      err << "korvalex: CHGTABLE.DBF could not be taken exclusively\n";
      return kHeld;
    }
    data::ORS_FX09(app, app.vars.str("MMDDSK", "C"));
    out << "CHGTABLE.NTX, CHGTABL2.NTX: built again\n";
  }
  for (const std::string& path : r.work_files) {
    maint::erase_if_exists(app, path);
    out << base_name(path) << ": erased\n";
  }
  // Lets go of the tables taken above before the second check opens the indexes for itself.
  app.db.close_all();
  return kMatched;
}

}  // namespace

// Gives kMatched when everything is sound and kNothing when something is not. After a repair the
// second report decides, so damage marked Cannot still ends in kNothing; a repair that was refused
// returns its own status without a second check.
int check_command(Station& st, bool repair_too, std::ostream& out, std::ostream& err) {
  Report r = check_all(st.app());
  print(out, r);
  if (!repair_too || r.sound()) return r.sound() ? kMatched : kNothing;
  const int held = repair(st, r, out, err);
  if (held != kMatched) return held;
  Report after = check_all(st.app());
  out << "after the repair:\n";
  print(out, after);
  return after.sound() ? kMatched : kNothing;
}

}  // namespace kx::cli
