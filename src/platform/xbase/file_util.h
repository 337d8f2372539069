#pragma once
// Small helpers of the table engine: little-endian fields, path pieces,
// whole-file reads and the temporary-name-then-rename write that keeps a
// complete old file or a complete new one on disk.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/core/status.h"
#include "platform/core/text.h"
#include "platform/fs/file_system.h"

namespace kx::xbase {

inline uint16_t get_u16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t get_u32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline void put_u16(void* p, uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
inline void put_u32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}

// "dir/NAME.EXT" -> "dir" ("." when there is no directory part) and
// "NAME.EXT".
using text::base_name;
using text::dir_of;
// Upper case of a-z only: field names, aliases and file names are ASCII.
using text::upper;
// "dir/NAME.EXT" -> "dir/NAME" (the extension of the last component cut).
std::string strip_extension(const std::string& path);
// The name a file is first written under before it is renamed over `path`:
// a hidden sibling in the same directory, ".<tag>.NAME.EXT.kxtmp", with a
// tag new to every call (random, so that nobody can plant a file or a link
// under the name beforehand). Open it with OpenMode::CreateNew only.
std::string temp_sibling(const std::string& path);
// True when `name` (a file name without directory) is a work name that
// temp_sibling gives a file named `target` (case-insensitive), also one of
// the fixed form ".TARGET.kxtmp" earlier versions used.
bool is_temp_of(const std::string& name, const std::string& target);
// Removes such a temporary after a failure. One that cannot be removed stays
// as a hidden stray under its work name; the failure to report is the one
// that stopped the write.
inline void discard_temp(FileSystem& fs, const std::string& temp) { (void)fs.remove(temp); }
// Reads a whole file.
Result<std::string> read_whole_file(FileSystem& fs, const std::string& path);
// Reads the whole of a file just opened, as far as its open found it.
Result<std::string> read_whole_file(File& f);
// Writes `bytes` to temp_sibling(path), syncs it, renames it over `path`
// and syncs the directory. On failure the temporary is removed and `path`
// is as it was.
Status write_file_atomically(FileSystem& fs, const std::string& path, std::string_view bytes);
// Renames a finished temporary over its target (through `rename_over` when
// given, `held` being the writer's handle of it) and syncs the directory;
// removes the temporary when the rename fails.
Status commit_temp(FileSystem& fs, const std::string& temp, const std::string& path,
                   const RenameOver& rename_over = {}, File* held = nullptr);

// Prefixes a failure's message with what was being done.
inline Status context(const Status& st, const std::string& what) {
  if (st.is_ok()) return st;
  return Status(st.code(), what + ": " + st.message(), st.sys_errno());
}
// "write error" / "open error" style description for an I/O failure.
Status io_error(const Status& st, const std::string& what);

}  // namespace kx::xbase
