/*
 * Provides the path, whole-file read and atomic-write helpers of the table engine. A write goes to
 * a uniquely named sibling, is synced and its handle released, and only then does commit_temp
 * rename it over the target and sync the directory. Until that rename the target keeps its old
 * contents. is_temp_of recognises the names temp_sibling builds, so the two must agree on the
 * layout.
 */
#include "platform/xbase/file_util.h"

#include <atomic>
#include <random>
#include <string_view>

namespace kx::xbase {

std::string strip_extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/NAME" comes back whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

namespace {

constexpr const char* kTempEnd = ".kxtmp";

std::string unique_tag() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  // The multiplier is odd, so different counter values give different generator seeds within one
  // process.
  std::mt19937_64 mix(seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL));
  static const char* const digits = "0123456789abcdefghijklmnopqrstuv";
  uint64_t v = mix();
  std::string tag;
  // Twelve digits of 5 bits use 60 of the 64 bits; the mask keeps the index inside the 32 digits.
  for (int i = 0; i < 12; ++i, v >>= 5) tag.push_back(digits[v & 31]);
  return tag;
}

}  // namespace

bool is_temp_of(const std::string& name, const std::string& target) {
  // name ends in "." + target + kTempEnd, in any case; compared in place,
  // as a directory's every name is tried against every target.
  const std::string_view end(kTempEnd);
  const size_t tail = 1 + target.size() + end.size();
  // Keeps the subtraction below from wrapping. For target "A.DBF" the tail is 1 + 5 + 6 = 12
  // characters, so ".A.DBF.kxtmp" just passes.
  if (name.size() < tail) return false;
  const auto same = [](std::string_view a, std::string_view b) {
    for (size_t i = 0; i < a.size(); ++i)
      if (text::upper(a[i]) != text::upper(b[i])) return false;
    return true;
  };
  const std::string_view n = std::string_view(name).substr(name.size() - tail);
  return n[0] == '.' && same(n.substr(1, target.size()), target) &&
         same(n.substr(1 + target.size()), end);
}

std::string temp_sibling(const std::string& path) {
  std::string dir = dir_of(path);
  std::string name = "." + unique_tag() + "." + base_name(path) + kTempEnd;
  return dir == "." && path.find('/') == std::string::npos ? name : dir + "/" + name;
}

Result<std::string> read_whole_file(FileSystem& fs, const std::string& path) {
  auto f = fs.open(path, OpenMode::Read);
  if (!f) return f.status();
  return read_whole_file(**f);
}

Result<std::string> read_whole_file(File& f) {
  // Read at once: the size the open found is the size now.
  auto size = f.size_at_open();
  if (!size) return size.status();
  std::string bytes(static_cast<size_t>(*size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    auto n = f.read_at(done, bytes.data() + done, bytes.size() - done);
    if (!n) return n.status();
    // A file that has shrunk since its open ends the loop here, and the resize below drops the
    // unread zero bytes.
    if (*n == 0) break;
    done += *n;
  }
  bytes.resize(done);
  return bytes;
}

Status commit_temp(FileSystem& fs, const std::string& temp, const std::string& path,
                   const RenameOver& rename_over, File* held) {
  Status st = fs.keep_mode(path, temp);
  if (st) st = rename_over ? rename_over(held, temp, path) : fs.rename(temp, path);
  if (!st) {
    discard_temp(fs, temp);
    return st;
  }
  return fs.sync_dir(dir_of(path));
}

Status write_file_atomically(FileSystem& fs, const std::string& path, std::string_view bytes) {
  std::string temp = temp_sibling(path);
  Status st;
  {
    // The handle lives only in this block, so it is gone before the temporary is renamed or
    // removed.
    auto f = fs.open(temp, OpenMode::CreateNew);
    if (!f) return f.status();
    st = (*f)->write_at(0, bytes.data(), bytes.size());
    if (st) st = (*f)->sync();
  }
  if (!st) {
    discard_temp(fs, temp);
    return st;
  }
  return commit_temp(fs, temp, path);
}

Status io_error(const Status& st, const std::string& what) {
  if (st.is_ok()) return st;
  return Status(st.code(), what + ": " + st.message(), st.sys_errno());
}

}  // namespace kx::xbase
