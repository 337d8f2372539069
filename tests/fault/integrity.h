#pragma once
// Integrity checks of a data directory after a fault, a crash or a load
// run, from the files alone (no App, no screen):
//   - a table read with this file's own reader: header, field descriptors
//     and every record's raw bytes (the deletion flag included);
//   - an .NTX checked against its table: the engine opens the table with the
//     index exclusively (which runs the index's Verify with the record
//     count), and the index's entries, read in order, equal the key of every
//     record (its own key expression evaluated on each record, deleted
//     records included) sorted by key with equal keys by record number;
//   - a full-text index (.IA) checked against its table: its entry count is
//     the record count and its bytes equal a signature file built afresh
//     over every record's DESC (trailing blanks removed).
// Header-only so the fault and the load suites share it.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fulltext/cfts.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/ntx.h"
#include "testkit/temp_dir.h"

namespace kx::faulttest {

struct RawField {
  std::string name;
  char type = 'C';
  int len = 0;
  int offset = 0;  // in the record; byte 0 is the deletion flag
};

struct TableImage {
  bool ok = false;
  std::string error;
  uint32_t count = 0;
  std::vector<RawField> fields;
  std::vector<std::string> records;  // raw record bytes, flag first

  bool deleted(size_t i) const { return records[i][0] == '*'; }
  // Field value of record i (raw, blank-padded); "" for an unknown field.
  std::string field(size_t i, const std::string& name) const {
    for (const RawField& f : fields)
      if (f.name == name)
        return records[i].substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.len));
    return "";
  }
};

inline uint32_t le32(const std::string& b, size_t off) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[off])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[off + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[off + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[off + 3])) << 24;
}
inline uint16_t le16(const std::string& b, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) |
                               static_cast<unsigned char>(b[off + 1]) << 8);
}

// Reads a dBASE III table from its bytes. ok false (with the reason) when
// the header is damaged or the file is shorter than its record count says.
inline TableImage read_table(const std::string& path) {
  TableImage img;
  if (!std::filesystem::exists(path)) {
    img.error = "missing";
    return img;
  }
  const std::string b = testkit::read_file(path);
  if (b.size() < 32) {
    img.error = "shorter than a header";
    return img;
  }
  if (b[0] != '\x03' && b[0] != '\x83') {
    img.error = "first byte " + std::to_string(static_cast<unsigned char>(b[0]));
    return img;
  }
  img.count = le32(b, 4);
  const size_t hlen = le16(b, 8), rlen = le16(b, 10);
  if (hlen < 65 || hlen > b.size() || rlen < 2) {
    img.error = "header length " + std::to_string(hlen) + ", record length " + std::to_string(rlen);
    return img;
  }
  int offset = 1;
  for (size_t pos = 32; pos + 32 <= hlen && b[pos] != '\x0D'; pos += 32) {
    RawField f;
    for (size_t i = 0; i < 11 && b[pos + i] != '\0'; ++i) f.name += b[pos + i];
    f.type = b[pos + 11];
    f.len = static_cast<unsigned char>(b[pos + 16]);
    if (f.type == 'C') f.len += 256 * static_cast<unsigned char>(b[pos + 17]);
    f.offset = offset;
    offset += f.len;
    img.fields.push_back(f);
  }
  if (static_cast<size_t>(offset) != rlen) {
    img.error =
        "fields need " + std::to_string(offset) + " bytes, record length " + std::to_string(rlen);
    return img;
  }
  if (b.size() < hlen + static_cast<size_t>(img.count) * rlen) {
    img.error = "file shorter than its record count " + std::to_string(img.count);
    return img;
  }
  for (uint32_t i = 0; i < img.count; ++i) {
    std::string rec = b.substr(hlen + static_cast<size_t>(i) * rlen, rlen);
    if (rec[0] != ' ' && rec[0] != '*') {
      img.error = "record " + std::to_string(i + 1) + " has flag byte " +
                  std::to_string(static_cast<unsigned char>(rec[0]));
      return img;
    }
    img.records.push_back(std::move(rec));
  }
  img.ok = true;
  return img;
}

// The key text stored in an .NTX header (offset 22, up to its NUL).
inline std::string ntx_key_text(const std::string& ntx_path) {
  const std::string b = testkit::read_file(ntx_path);
  if (b.size() < 22 + 256) return "";
  std::string k = b.substr(22, 256);
  return k.substr(0, k.find('\0'));
}

// "" when `ntx_path` is a sound index of `dbf_path` (see the top of the
// file); otherwise what is wrong.
inline std::string check_ntx(const std::string& dbf_path, const std::string& ntx_path) {
  if (!std::filesystem::exists(ntx_path)) return ntx_path + ": missing";
  const std::string expr = ntx_key_text(ntx_path);
  if (expr.empty()) return ntx_path + ": no key text";
  // Expected entries, from the table.
  std::vector<xbase::NtxEntry> want;
  uint32_t count = 0;
  {
    xbase::Engine db(posix_file_system(), system_clock());
    db.set_exclusive(true);
    db.set_deleted(false);
    if (Status st = db.use(dbf_path, {ntx_path}); !st)
      return "open with " + ntx_path + ": " + st.message();
    if (Status st = db.set_order(0); !st) return st.message();
    count = db.lastrec();
    xbase::IndexCheck ck = db.verify_index(1, true);
    if (!ck.ok()) return ntx_path + ": " + ck.status.message();
    for (uint32_t r = 1; r <= count; ++r) {
      if (Status st = db.go_to(r); !st) return st.message();
      Result<Value> v = db.eval(expr);
      if (!v)
        return ntx_path + ": key of record " + std::to_string(r) + ": " + v.status().message();
      if (!v->is_char()) return ntx_path + ": key is not character";
      want.push_back({v->str(), r});
    }
  }
  std::stable_sort(
      want.begin(), want.end(),
      [](const xbase::NtxEntry& a, const xbase::NtxEntry& b) { return a.key < b.key; });
  auto ntx = xbase::NtxFile::open(posix_file_system(), system_clock(), ntx_path, false, false);
  if (!ntx) return ntx.status().message();
  xbase::IndexCheck ck = (*ntx)->verify(count);
  if (!ck.ok()) return ck.status.message();
  auto all = (*ntx)->all();
  if (!all) return all.status().message();
  if (all->size() != want.size())
    return ntx_path + ": " + std::to_string(all->size()) + " entries for " +
           std::to_string(want.size()) + " records";
  for (size_t i = 0; i < want.size(); ++i) {
    std::string k = want[i].key;
    k.resize((*all)[i].key.size(), ' ');
    if ((*all)[i].key != k || (*all)[i].recno != want[i].recno)
      return ntx_path + ": entry " + std::to_string(i + 1) + " is '" + (*all)[i].key + "' #" +
             std::to_string((*all)[i].recno) + ", the table wants '" + k + "' #" +
             std::to_string(want[i].recno);
  }
  return "";
}

// "" when `ia_path` holds one entry per record of `dbf_path`, equal to a
// fresh build over the DESC fields; otherwise what is wrong. `scratch` is a
// file name the check may write.
inline std::string check_ia(const std::string& dbf_path, const std::string& ia_path,
                            const std::string& scratch) {
  TableImage img = read_table(dbf_path);
  if (!img.ok) return dbf_path + ": " + img.error;
  if (!std::filesystem::exists(ia_path)) return ia_path + ": missing";
  {
    cfts::Engine e(posix_file_system());
    int h = e.open(ia_path, 20, 1);
    if (h < 0) return ia_path + ": open gives " + std::to_string(h);
    int32_t n = e.recn(h);
    e.close(h);
    if (n != static_cast<int32_t>(img.count))
      return ia_path + ": " + std::to_string(n) + " entries for " + std::to_string(img.count) +
             " records";
  }
  {
    cfts::Engine e(posix_file_system());
    int h = e.create(scratch, 20, 1, true, 1);
    if (h < 0) return "cannot build the expected index: " + std::to_string(h);
    for (size_t i = 0; i < img.records.size(); ++i) {
      std::string d = img.field(i, "DESC");
      while (!d.empty() && d.back() == ' ') d.pop_back();
      if (e.add(h, d) < 1) return "cannot add to the expected index";
    }
    if (e.close(h) < 1) return "cannot close the expected index";
  }
  const bool same = testkit::read_file(scratch) == testkit::read_file(ia_path);
  std::filesystem::remove(scratch);
  return same ? "" : ia_path + ": differs from a fresh build over " + dbf_path;
}

}  // namespace kx::faulttest
