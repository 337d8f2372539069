/*
 * Sets up a station on temporary directories and judges the code table and its two indexes from
 * the files on disk. The table is decoded straight from its bytes, the code index is listed by a
 * Perl process, and the full-text index is compared with one built from the decoded rows. The
 * decoded table is the reference for both index checks, so it is read first and a bad table ends
 * the check. Problems with the files come back as text, which lets a test print them.
 */
#include "maintenance/maint_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "data/code_table.h"
#include "fulltext/cfts.h"
#include "maintenance/asc_oracle.h"
#include "ui/form.h"

namespace kx::testkit {

// The drive variables are set before start(), and app is used only after it.
MaintStation::MaintStation()
    : data_dir(make_dir("data")), drive_a(make_dir("floppy_a")), drive_b(make_dir("floppy_b")) {
  env.set("KORVALEX_DRIVE_A", drive_a);
  env.set("KORVALEX_DRIVE_B", drive_b);
  env.set("KORVALEX_DRIVE_D", data_dir);
  env.set("KORVALEX_NETWORK", "0");
  env.set("KORVALEX_STATION", "TEST");
  start();
  app->vars.set("MMDDSK", Value("D"));
  app->vars.set("NETWORKED", Value(false));
  app->vars.set("MSTATUS_S", Value(113));
  app->db.set_deleted(true);
  ui::set_confirm(app->ui, true);  // as the start-up leaves it
}

void MaintStation::put_source(const std::string& name, const std::string& bytes) const {
  write_file(drive_a + "/" + name, bytes);
}

void MaintStation::copy_real_source(const std::string& name) const {
  put_source(name, read_file(shared_data_path(name)));
}

namespace {
// Little-endian. Each byte goes through unsigned char because a plain char above 0x7F could
// sign-extend and spoil the higher bits. Bytes 44 51 00 00 give 0x5144, or 20804. The caller must
// have checked that off + 3 lies inside b.
uint32_t u32(const std::string& b, size_t off) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[off])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[off + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[off + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[off + 3])) << 24;
}
uint16_t u16(const std::string& b, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[off]) |
                               static_cast<unsigned char>(b[off + 1]) << 8);
}
}  // namespace

DbfImage read_code_table(const std::string& path) {
  DbfImage img;
  if (!std::filesystem::exists(path)) {
    img.error = "missing";
    return img;
  }
  const std::string b = read_file(path);
  // A 32-byte header, three 32-byte field descriptors and one terminator make 129 bytes; past this
  // check the fixed header offsets can be read.
  if (b.size() < 32 + 3 * 32 + 1) {
    img.error = "short header";
    return img;
  }
  img.count = u32(b, 4);
  const uint16_t hlen = u16(b, 8), rlen = u16(b, 10);
  // 75 is the deletion flag plus 6, 1 and 67 bytes for the three fields.
  if (hlen != 32 + 3 * 32 + 1 || rlen != 75) {
    img.error = "layout " + std::to_string(hlen) + "/" + std::to_string(rlen);
    return img;
  }
  // Widened before multiplying so that a damaged count cannot wrap in 32 bits. Extra bytes after
  // the last record are accepted.
  if (b.size() < static_cast<size_t>(hlen) + static_cast<size_t>(img.count) * rlen) {
    img.error = "file shorter than its record count";
    return img;
  }
  for (uint32_t i = 0; i < img.count; ++i) {
    // The second record (i = 1) starts at 129 + 75 = 204, with its code at 205, r_no at 211 and
    // desc at 212.
    size_t off = hlen + static_cast<size_t>(i) * rlen;
    DbfRow r;
    r.deleted = b[off] == '*';
    r.code = b.substr(off + 1, 6);
    r.r_no = b.substr(off + 7, 1);
    r.desc = b.substr(off + 8, 67);
    // Deleted rows are kept too, so rows[i] is always record i + 1.
    img.rows.push_back(r);
  }
  img.ok = true;
  return img;
}

bool read_ntx_perl(const std::string& path, std::vector<NtxEntry>& out, std::string& error) {
  out.clear();
  const std::string cmd =
      "perl -MXBase::Index -e '$i=XBase::Index->new($ARGV[0],type=>\"char\") or die "
      "XBase::Index->errstr;"
      "$i->prepare_select or die $i->errstr;while(($k,$r)=$i->fetch){print \"$k\\t$r\\n\"}' '" +
      path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    error = "popen failed";
    return false;
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // A die in the script gives a nonzero status; since stderr is merged into the output, text then
  // holds the reason.
  int rc = pclose(p);
  if (rc != 0) {
    error = text.substr(0, 500);
    return false;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Searched from the right because the record number follows the last tab, even if the key
    // contains one.
    size_t tab = line.rfind('\t');
    if (tab == std::string::npos) {
      error = "bad line: " + line;
      return false;
    }
    out.push_back({line.substr(0, tab), static_cast<uint32_t>(std::stoul(line.substr(tab + 1)))});
  }
  return true;
}

void open_code_table(MaintStation& st) {
  if (!std::filesystem::exists(st.data("ICD9.DBF"))) {
    data::ICD9_FL1(*st.app);
    st.app->db.close_all();
  }
  if (!data::OPEN_ICD9(*st.app, true)) throw std::runtime_error("OPEN_ICD9 failed");
}

std::vector<ExpectedRecord> as_expected(const DbfImage& img) {
  std::vector<ExpectedRecord> out;
  for (const auto& r : img.rows) out.push_back({r.code, r.r_no, r.desc});
  return out;
}

std::string check_indexes(MaintStation& st) {
  DbfImage img = read_code_table(st.data("ICD9.DBF"));
  if (!img.ok) return "ICD9.DBF: " + img.error;

  // Code index.
  std::vector<NtxEntry> ntx;
  std::string err;
  if (!read_ntx_perl(st.data("ICD9.NTX"), ntx, err)) return "ICD9.NTX unreadable: " + err;
  std::vector<std::pair<std::string, uint32_t>> want;
  for (uint32_t i = 0; i < img.count; ++i)
    want.push_back({img.rows[i].code + img.rows[i].r_no, i + 1});
  // Only keys are compared; stability keeps equal keys in record order. If records 1 and 5 both
  // have key "001.0 1", 1 stays first.
  std::stable_sort(want.begin(), want.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (ntx.size() != want.size())
    return "ICD9.NTX has " + std::to_string(ntx.size()) + " keys for " +
           std::to_string(want.size()) + " records";
  for (size_t i = 0; i < want.size(); ++i) {
    std::string key = ntx[i].key;
    // Brings the key to the width of CODE plus R_NO, so missing trailing blanks do not count as a
    // difference.
    key.resize(7, ' ');
    if (key != want[i].first || ntx[i].recno != want[i].second)
      return "ICD9.NTX entry " + std::to_string(i + 1) + ": '" + ntx[i].key + "' #" +
             std::to_string(ntx[i].recno) + ", want '" + want[i].first + "' #" +
             std::to_string(want[i].second);
  }
  const std::string head = read_file(st.data("ICD9.NTX")).substr(22, 10);
  // The explicit length 10 keeps the closing NUL in the comparison, so a longer expression with
  // the same beginning fails.
  if (head != std::string("CODE+R_NO\0", 10)) return "ICD9.NTX key text '" + head + "'";

  // Full-text index, rebuilt here from the table.
  const std::string fresh = st.tmp.file("expected.ia");
  {
    cfts::Engine e(posix_file_system());
    int h = e.create(fresh, 20, 1, true, 1);
    if (h < 0) return "cannot build the expected index: " + std::to_string(h);
    // Deleted rows are added as well, one entry per record in table order.
    for (const auto& r : img.rows) {
      std::string d = r.desc;
      while (!d.empty() && d.back() == ' ') d.pop_back();
      if (e.add(h, d) < 1) return "cannot add to the expected index";
    }
    // Closed before the file is read back for the byte comparison.
    if (e.close(h) < 1) return "cannot close the expected index";
  }
  if (read_file(fresh) != read_file(st.data("ICD9.IA")))
    return "ICD9.IA differs from a fresh build over ICD9.DBF";
  return "";
}

}  // namespace kx::testkit
