#include "platform/xbase/file_util.h"

#include <cctype>

namespace kx::xbase {

std::string dir_of(const std::string& path) {
  size_t p = path.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return path.substr(0, p);
}

std::string base_name(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string strip_extension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string temp_sibling(const std::string& path) {
  std::string dir = dir_of(path);
  std::string name = "." + base_name(path) + ".kxtmp";
  return dir == "." && path.find('/') == std::string::npos ? name : dir + "/" + name;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Result<std::string> read_whole_file(FileSystem& fs, const std::string& path) {
  auto f = fs.open(path, OpenMode::Read);
  if (!f) return f.status();
  auto size = (*f)->size();
  if (!size) return size.status();
  std::string bytes(static_cast<size_t>(*size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    auto n = (*f)->read_at(done, bytes.data() + done, bytes.size() - done);
    if (!n) return n.status();
    if (*n == 0) break;
    done += *n;
  }
  bytes.resize(done);
  return bytes;
}

Status commit_temp(FileSystem& fs, const std::string& temp, const std::string& path) {
  Status st = fs.rename(temp, path);
  if (!st) {
    fs.remove(temp);
    return st;
  }
  return fs.sync_dir(dir_of(path));
}

Status write_file_atomically(FileSystem& fs, const std::string& path, std::string_view bytes) {
  std::string temp = temp_sibling(path);
  Status st;
  {
    auto f = fs.open(temp, OpenMode::Create);
    if (!f) return f.status();
    st = (*f)->write_at(0, bytes.data(), bytes.size());
    if (st) st = (*f)->sync();
  }
  if (!st) {
    fs.remove(temp);
    return st;
  }
  return commit_temp(fs, temp, path);
}

Status io_error(const Status& st, const std::string& what) {
  if (st.is_ok()) return st;
  return Status(st.code(), what + ": " + st.message(), st.sys_errno());
}

}  // namespace kx::xbase
