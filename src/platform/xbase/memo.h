#pragma once
// dBASE III memo files (.DBT): 512-byte blocks; block 0 holds the next free
// block number (u32 at offset 0); a memo starts on a block boundary and ends
// with 0x1A 0x1A (a single 0x1A is accepted when reading).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::xbase {

inline constexpr int kMemoBlock = 512;

// The memo file that belongs to a table: the table path with its extension
// replaced by DBT (dbt when the table's extension is lower case).
std::string memo_path_for(const std::string& dbf_path);

class MemoFile {
 public:
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;
  static Result<std::unique_ptr<MemoFile>> open(FileSystem& fs, const std::string& path,
                                                bool writable);
  // Writes an empty memo file (next free block 1).
  static Status create(FileSystem& fs, const std::string& path);

  // Text of the memo starting at `block` (0 = none: ""). Err::Corrupt for a
  // block beyond the end of the file.
  Result<std::string> read(uint32_t block);
  // Appends a memo and returns its first block; the header is updated after
  // the text is written, so a failure leaves the file as it was.
  Result<uint32_t> write(const std::string& text);
  Status sync();
  const std::string& path() const { return file_->path(); }

 private:
  explicit MemoFile(std::unique_ptr<File> f, bool writable)
      : file_(std::move(f)), writable_(writable) {}
  std::unique_ptr<File> file_;
  bool writable_;
};

}  // namespace kx::xbase
