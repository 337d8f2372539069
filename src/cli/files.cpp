#include "cli/files.h"

namespace kx::cli {

Result<std::string> read_whole(FileSystem& fs, const std::string& path) {
  auto file = fs.open(path, OpenMode::Read);
  if (!file) return file.status();
  auto size = (*file)->size();
  if (!size) return size.status();
  std::string bytes(static_cast<size_t>(*size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    auto n = (*file)->read_at(done, bytes.data() + done, bytes.size() - done);
    if (!n) return n.status();
    if (*n == 0) break;
    done += *n;
  }
  bytes.resize(done);
  return bytes;
}

Status write_whole(FileSystem& fs, const std::string& path, const std::string& bytes) {
  const std::string part = path + ".part";
  {
    auto file = fs.open(part, OpenMode::Create);
    if (!file) return file.status();
    Status st = (*file)->write_at(0, bytes.data(), bytes.size());
    if (st) st = (*file)->sync();
    if (!st) {
      file->reset();
      (void)fs.remove(part);
      return st;
    }
  }
  Status st = fs.rename(part, path);
  if (!st) (void)fs.remove(part);
  return st;
}

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kx::cli
