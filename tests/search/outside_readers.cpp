/*
 * Each reader or writer builds one shell command, runs it through popen and turns the child's text
 * back into C++ values. Arguments go out as single-quoted words, and rows travel as lines with
 * tab-separated fields, so tabs and newlines are reserved as separators. Table and index commands
 * end in 2>&1, which puts the child's error text into the returned string or the exception.
 */
#include "outside_readers.h"

#include <cstdio>
#include <stdexcept>

namespace kx::searchtest {

namespace {

// Runs a shell command, returning its standard output and exit status.
std::pair<std::string, int> run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  // A failed popen reports -1, which callers treat as failure because they accept only 0.
  if (!p) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose returns the wait status, not the bare exit code: on Linux exit 1 arrives as 256, so
  // callers only compare with 0.
  const int st = ::pclose(p);
  return {out, st};
}

// Single-quoted for the shell.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and reopens it: a'b becomes 'a'\''b'.
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Empty pieces are kept, so text ending in the separator yields a final empty string, which the
// readers below skip.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

}  // namespace

bool have_python_dbf() { return run("/usr/bin/python3 -c 'import dbf' 2>/dev/null").second == 0; }

bool have_perl_xbase() { return run("perl -MXBase::Index -e 1 2>/dev/null").second == 0; }

std::string python_make_table(const std::string& path, const std::string& fields,
                              const std::vector<std::vector<std::string>>& rows) {
  std::string rows_text;
  for (const auto& r : rows) {
    // A tab goes before each field but the first, so an empty middle value still holds its place
    // for the script's split.
    for (size_t i = 0; i < r.size(); ++i) rows_text += (i ? "\t" : "") + r[i];
    rows_text += "\n";
  }
  const std::string script = R"PY(
import sys, datetime, dbf
path, fields, rows = sys.argv[1], sys.argv[2], sys.argv[3]
t = dbf.Table(path, fields, dbf_type='db3', codepage='cp437')
t.open(dbf.READ_WRITE)
for line in rows.splitlines():
    vals = []
    for f, v in zip(t.field_names, line.split('\t')):
        kind = t.field_info(f)[0]
        if kind == ord('D') or kind == 'D':
            vals.append(datetime.date(int(v[:4]), int(v[4:6]), int(v[6:8])) if v else None)
        elif kind == ord('N') or kind == 'N':
            vals.append(float(v) if v else None)
        else:
            vals.append(v)
    t.append(tuple(vals))
t.close()
)PY";
  auto [out, st] = run("/usr/bin/python3 -c " + quoted(script) + " " + quoted(path) + " " +
                       quoted(fields) + " " + quoted(rows_text) + " 2>&1");
  // An empty string means success, so a failure with no output needs a text of its own.
  return st == 0 ? "" : (out.empty() ? "python3 failed" : out);
}

std::vector<std::map<std::string, std::string>> python_read_table(const std::string& path) {
  const std::string script = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp437')
t.open(dbf.READ_ONLY)
names = t.field_names
for r in t:
    out = ['_deleted=' + ('1' if dbf.is_deleted(r) else '0')]
    for n in names:
        v = r[n]
        if v is None:
            s = ''
        elif hasattr(v, 'strftime'):
            s = v.strftime('%Y%m%d')
        elif isinstance(v, str):
            s = v.rstrip()
        else:
            s = str(v)
        out.append(n.upper() + '=' + s)
    print('\t'.join(out))
t.close()
)PY";
  auto [out, st] = run("/usr/bin/python3 -c " + quoted(script) + " " + quoted(path) + " 2>&1");
  if (st != 0) throw std::runtime_error("python3-dbf: " + out);
  std::vector<std::map<std::string, std::string>> recs;
  for (const std::string& line : split(out, '\n')) {
    if (line.empty()) continue;
    std::map<std::string, std::string> r;
    for (const std::string& kv : split(line, '\t')) {
      // Only the first = separates, so X=A=B gives field X the value A=B.
      size_t eq = kv.find('=');
      r[kv.substr(0, eq)] = eq == std::string::npos ? "" : kv.substr(eq + 1);
    }
    recs.push_back(std::move(r));
  }
  return recs;
}

std::vector<std::pair<std::string, uint32_t>> perl_ntx_entries(const std::string& path) {
  const std::string script =
      R"PL($i=XBase::Index->new($ARGV[0],type=>"char") or die XBase::Index->errstr;)PL"
      R"PL($i->prepare_select or die $i->errstr;while(($k,$r)=$i->fetch){print "$k\t$r\n"})PL";
  auto [out, st] = run("perl -MXBase::Index -e " + quoted(script) + " " + quoted(path) + " 2>&1");
  if (st != 0) throw std::runtime_error("XBase::Index: " + out);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const std::string& line : split(out, '\n')) {
    if (line.empty()) continue;
    // Searching from the right leaves tabs inside the key intact; the record number is what
    // follows the last one.
    size_t tab = line.rfind('\t');
    if (tab == std::string::npos) throw std::runtime_error("XBase::Index: " + line);
    entries.emplace_back(line.substr(0, tab),
                         static_cast<uint32_t>(std::stoul(line.substr(tab + 1))));
  }
  return entries;
}

}  // namespace kx::searchtest
