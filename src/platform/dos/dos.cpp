// Drive letters, DOS names, FILE, ADIR, DISKSPACE and DOSVERS.
#include "platform/dos/dos.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/core/text.h"
#include "platform/dos/dos_handles.h"  // complete Handle for ~Dos

namespace kx::dos {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(const std::string& s) { return text::upper(s); }

// A fixed free-space figure: optional blanks, an optional sign and decimal
// digits, nothing after them, not below zero; a figure too large for 64 bits
// counts as the largest one. Read here digit by digit, so that the way to the
// menu calls on neither the C library's number parser nor its locale tables.
std::optional<int64_t> byte_count(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && text::is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  bool over = false;
  for (; i < s.size(); ++i) {
    if (!text::is_digit(s[i])) return std::nullopt;
    const int digit = s[i] - '0';
    if (v > (INT64_MAX - digit) / 10) over = true;
    if (!over) v = v * 10 + digit;
  }
  if (negative) return v == 0 && !over ? std::optional<int64_t>(0) : std::nullopt;
  return over ? INT64_MAX : v;
}

bool iequal(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// DOS wildcards over upper-cased text: '*' any run, '?' exactly one.
bool glob(const std::string& pat, size_t p, const std::string& name, size_t n) {
  while (p < pat.size()) {
    char c = pat[p];
    if (c == '*') {
      while (p < pat.size() && pat[p] == '*') ++p;
      if (p == pat.size()) return true;
      for (size_t k = n; k <= name.size(); ++k) {
        if (glob(pat, p, name, k)) return true;
      }
      return false;
    }
    if (n >= name.size()) return false;
    if (c != '?' && c != name[n]) return false;
    ++p;
    ++n;
  }
  return n == name.size();
}

bool dos_match(const std::string& pattern, const std::string& name) {
  std::string p = upper(pattern), n = upper(name);
  if (p == "*.*") return true;
  if (glob(p, 0, n, 0)) return true;
  // "NAME.*" also matches "NAME", as on DOS.
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0 && n.find('.') == std::string::npos) {
    return glob(p.substr(0, p.size() - 2), 0, n, 0);
  }
  return false;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

Dos::Dos(FileSystem& fs, Environment& env, Clock& clock, std::string working_dir)
    : fs_(fs), env_(env), clock_(clock), working_dir_(std::move(working_dir)) {
  if (working_dir_.empty()) working_dir_ = ".";
}

Dos::~Dos() = default;

std::optional<std::string> Dos::drive_dir(char letter) const {
  char d = upper(letter);
  if (d < 'A' || d > 'P') return std::nullopt;
  auto mapped = env_.get(std::string("KORVALEX_DRIVE_") + d);
  if (mapped && !mapped->empty()) return *mapped;
  if (d == kCurrentDrive) return working_dir_;
  return std::nullopt;
}

bool Dos::split(const std::string& dos_name, Split& out) const {
  std::string name = dos_name;
  out.drive = 0;
  if (name.size() >= 2 && name[1] == ':') {
    out.drive = upper(name[0]);
    if (out.drive < 'A' || out.drive > 'Z') return false;
    name = name.substr(2);
  }
  // DOS ignores blanks around a name (fields are often padded).
  name = std::string(text::trim(name));
  if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  out.name = name;
  return true;
}

std::string Dos::dir_for(const Split& s, bool& valid) const {
  valid = true;
  if (s.drive == 0) return working_dir_;  // the current directory
  auto dir = drive_dir(s.drive);
  valid = dir.has_value();
  return dir.value_or(std::string());
}

Result<std::vector<std::string>> Dos::dir_names(const std::string& dir) {
  const Result<FileStamp> before = fs_.dir_stamp(dir);
  if (before) {
    const auto kept = kept_names_.find(dir);
    if (kept != kept_names_.end() && kept->second.stamp == *before) return kept->second.names;
  }
  auto names = fs_.list_names(dir);
  // A directory of another machine's disk may change there without its
  // stamp here showing it at once: its lists are never kept. Whether a disk
  // is local is asked once per device.
  const auto local = [&] {
    const auto known = local_devices_.find(before->device);
    if (known != local_devices_.end()) return known->second;
    return local_devices_[before->device] = !fs_.is_remote(dir);
  };
  if (names && before && local()) {
    kept_names_[dir] = {*before, *names};
  } else {
    kept_names_.erase(dir);
  }
  return names;
}

std::optional<bool> Dos::known_remote(uint64_t device) const {
  const auto known = local_devices_.find(device);
  if (known == local_devices_.end()) return std::nullopt;
  return !known->second;
}

bool Dos::is_file(const std::string& path, std::optional<FileStamp>* stamp) {
  if (!stamp) return fs_.exists(path);
  const Result<FileStamp> got = fs_.stamp_of(path);
  if (got) {
    *stamp = *got;
    return true;
  }
  // A file system without stamps tells only whether the file is there.
  return got.status().code() == Err::Unsupported && fs_.exists(path);
}

std::optional<std::string> Dos::find_file(const std::string& dir, const std::string& name,
                                          std::optional<FileStamp>* stamp, bool exact_missing) {
  // The name as given or in capitals (how this system names its files) is
  // one look-up; any other spelling needs the directory's list. A name
  // already in capitals is looked up once.
  std::string exact = join(dir, name);
  if (!exact_missing && is_file(exact, stamp)) return exact;
  const std::string up_name = upper(name);
  if (up_name != name) {
    std::string up = join(dir, up_name);
    if (is_file(up, stamp)) return up;
  }
  auto list = dir_names(dir);
  if (!list) return std::nullopt;
  // Several names that differ only in case: the first in byte order wins.
  std::optional<std::string> found;
  for (const std::string& n : *list) {
    if (!iequal(n, name) || (found && n >= *found)) continue;
    std::optional<FileStamp> its;
    if (!is_file(join(dir, n), stamp ? &its : nullptr)) continue;
    found = n;
    if (stamp) *stamp = its;
  }
  if (!found) return std::nullopt;
  return join(dir, *found);
}

bool Dos::locate(const std::string& dos_name, std::string& dir, Split& s) const {
  if (!split(dos_name, s)) return false;
  bool valid = false;
  dir = dir_for(s, valid);
  return valid;
}

Result<std::string> Dos::host_path(const std::string& dos_name) {
  return host_path_of(dos_name, nullptr);
}

Result<std::string> Dos::host_path(const std::string& dos_name, std::optional<FileStamp>& stamp) {
  return host_path_of(dos_name, &stamp);
}

Result<std::string> Dos::host_path_of(const std::string& dos_name,
                                      std::optional<FileStamp>* stamp) {
  // find_file gives a stamp only with the file it finds.
  if (stamp) stamp->reset();
  Split s;
  if (!split(dos_name, s)) return Status(Err::NotFound, "not a file name on a drive: " + dos_name);
  bool valid = false;
  std::string dir = dir_for(s, valid);
  if (!valid) return Status(Err::Invalid, std::string("invalid drive ") + s.drive + ":");
  if (auto found = find_file(dir, s.name, stamp)) return *found;
  return join(dir, upper(s.name));
}

std::optional<std::string> Dos::existing_path(const std::string& dos_name) {
  return existing_path_of(dos_name, nullptr);
}

std::optional<std::string> Dos::existing_path(const std::string& dos_name,
                                              std::optional<FileStamp>& stamp) {
  return existing_path_of(dos_name, &stamp);
}

std::optional<std::string> Dos::existing_path_of(const std::string& dos_name,
                                                 std::optional<FileStamp>* stamp) {
  if (stamp) stamp->reset();
  std::string dir;
  Split s;
  if (!locate(dos_name, dir, s)) return std::nullopt;
  return find_file(dir, s.name, stamp);
}

std::optional<std::string> Dos::named_path(const std::string& dos_name) const {
  std::string dir;
  Split s;
  if (!locate(dos_name, dir, s)) return std::nullopt;
  return join(dir, s.name);
}

std::optional<Dos::OpenedFile> Dos::open_existing(const std::string& dos_name, OpenMode mode) {
  std::string dir;
  Split s;
  if (!locate(dos_name, dir, s)) return std::nullopt;
  std::string exact = join(dir, s.name);
  auto f = fs_.open(exact, mode);
  if (f) return OpenedFile{std::move(exact), std::move(f)};
  // No file of the name as given (nor a regular one: an open of a
  // directory is refused as not found): the look-up in any case goes on
  // from there. Refused for another reason, the file is looked up as
  // existing_path does and opened under the name found.
  const bool missing = f.status().code() == Err::NotFound;
  auto found = find_file(dir, s.name, nullptr, missing);
  if (!found) return std::nullopt;
  return OpenedFile{*found, fs_.open(*found, mode)};
}

bool Dos::file(const std::string& dos_name) { return existing_path(dos_name).has_value(); }

std::vector<DirItem> Dos::adir(const std::string& pattern) {
  std::vector<DirItem> out;
  std::string pat = pattern;
  char drive = 0;
  if (pat.size() >= 2 && pat[1] == ':') {
    drive = upper(pat[0]);
    pat = pat.substr(2);
  }
  if (pat.empty()) pat = "*.*";
  if (pat.find('/') != std::string::npos || pat.find('\\') != std::string::npos) return out;
  std::string dir = working_dir_;
  if (drive != 0) {
    auto d = drive_dir(drive);
    if (!d) return out;
    dir = *d;
  }
  auto list = fs_.list_dir(dir);
  if (!list) return out;
  for (const auto& e : *list) {
    Split s;
    if (e.is_dir || !split(e.name, s) || s.drive != 0) continue;  // names DOS could not open
    if (dos_match(pat, e.name)) out.push_back({e.name, static_cast<int64_t>(e.size)});
  }
  std::sort(out.begin(), out.end(), [](const DirItem& a, const DirItem& b) {
    std::string ua = upper(a.name), ub = upper(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  return out;
}

int64_t Dos::disk_space(int drive_number) {
  if (drive_number == 0) return disk_space(kCurrentDrive);
  if (drive_number < 1 || drive_number > 16) return -1;
  return disk_space(static_cast<char>('A' + drive_number - 1));
}

int64_t Dos::disk_space(char letter) {
  char d = upper(letter);
  auto dir = drive_dir(d);
  if (!dir) return -1;
  auto fixed = space_override_.find(d);
  if (fixed != space_override_.end()) return fixed->second;
  if (auto env = env_.get(std::string("KORVALEX_DISKSPACE_") + d)) {
    if (auto v = byte_count(*env)) return *v;
  }
  auto free = fs_.free_space(*dir);
  return free ? *free : -1;
}

void Dos::set_disk_space(char letter, std::optional<int64_t> bytes) {
  if (bytes) {
    space_override_[upper(letter)] = *bytes;
  } else {
    space_override_.erase(upper(letter));
  }
}

double Dos::dos_version() const {
  auto v = env_.get("KORVALEX_DOS_VERSION");
  if (v && !v->empty()) {
    const std::string& s = *v;
    size_t dot = s.find('.');
    std::string major = s.substr(0, dot), minor = dot == std::string::npos ? "" : s.substr(dot + 1);
    auto digits = [](const std::string& t) {
      return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!major.empty() && major.size() <= 2 && minor.size() <= 2 && digits(major) &&
        digits(minor) && (dot == std::string::npos || !minor.empty())) {
      int mi = minor.empty() ? 0 : std::atoi(minor.c_str());
      if (minor.size() == 1) mi *= 10;  // "3.3" is DOS 3.30
      return std::atoi(major.c_str()) + mi / 100.0;
    }
  }
  return 6.22;
}

}  // namespace kx::dos
