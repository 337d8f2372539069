/*
 * Stores memo texts in the 512-byte blocks of a .DBT file and reads them back. write puts a text
 * at the next free block, then advances the number in block 0 and returns the text's first block,
 * which is what read takes. Blocks of older memos are not reused. write does not sync; a caller
 * that needs the memo on disk calls sync afterwards.
 */
#include "platform/xbase/memo.h"

#include "platform/xbase/file_util.h"

namespace kx::xbase {

namespace {
constexpr size_t kMaxMemo = 16u << 20;  // far beyond any real memo; stops a runaway read
}

std::string memo_path_for(const std::string& dbf_path) {
  std::string stem = strip_extension(dbf_path);
  std::string ext = dbf_path.size() > stem.size() ? dbf_path.substr(stem.size() + 1) : "";
  // The first letter of the extension decides: "cust.dbf" gives "cust.dbt", while a path without
  // an extension gets ".DBT".
  bool lower = !ext.empty() && ext[0] >= 'a' && ext[0] <= 'z';
  return stem + (lower ? ".dbt" : ".DBT");
}

Result<std::unique_ptr<MemoFile>> MemoFile::open(FileSystem& fs, const std::string& path,
                                                 bool writable) {
  auto f = fs.open(path, writable ? OpenMode::ReadWrite : OpenMode::Read);
  if (!f) return context(f.status(), "open error " + path);
  return std::unique_ptr<MemoFile>(new MemoFile(std::move(*f), writable));
}

Status MemoFile::create(FileSystem& fs, const std::string& path) {
  auto f = fs.open(path, OpenMode::CreateNew);
  if (!f) return context(f.status(), "open error " + path);
  std::string block(kMemoBlock, '\0');
  put_u32(block.data(), 1);
  block[16] = 3;  // dBASE III memo file
  Status st = (*f)->write_at(0, block.data(), block.size());
  return context(st, "write error " + path);
}

Result<std::string> MemoFile::read(uint32_t block) {
  if (block == 0) return std::string();
  auto size = file_->size();
  if (!size) return size.status();
  // Widened before multiplying, as block 8388608 times 512 already exceeds 32 bits.
  uint64_t pos = uint64_t{block} * kMemoBlock;
  if (pos >= *size)
    return Status(Err::Corrupt, "memo file corrupted: " + path() + ": block " +
                                    std::to_string(block) + " beyond the end");
  std::string out;
  char buf[kMemoBlock];
  // A memo without an end mark runs to the end of the file or to the size cap, tested once per
  // block; the text so far is then returned without an error.
  while (pos < *size && out.size() < kMaxMemo) {
    auto n = file_->read_at(pos, buf, sizeof buf);
    if (!n) return context(n.status(), "read " + path());
    if (*n == 0) break;
    for (size_t i = 0; i < *n; ++i) {
      if (buf[i] == '\x1A') {
        out.append(buf, i);
        return out;
      }
    }
    out.append(buf, *n);
    pos += *n;
  }
  return out;
}

Result<uint32_t> MemoFile::write(const std::string& text) {
  if (!writable_) return Status(Err::Access, "memo file opened read-only: " + path());
  char head[4];
  auto n = file_->read_at(0, head, 4);
  if (!n) return context(n.status(), "read " + path());
  if (*n != 4) return Status(Err::Corrupt, "memo file corrupted: " + path() + ": no header");
  uint32_t next = get_u32(head);
  auto size = file_->size();
  if (!size) return size.status();
  // A header pointing inside the used part would overwrite memos: append at
  // the end of the file instead.
  uint64_t end_block = (*size + kMemoBlock - 1) / kMemoBlock;
  // A partly filled last block counts as used: with 1000 bytes end_block is 2, so a header saying
  // 1 is raised to 2. A number past the end is kept.
  if (next == 0 || next < end_block) next = static_cast<uint32_t>(std::max<uint64_t>(end_block, 1));
  std::string data = text + "\x1A\x1A";
  // Padded to whole blocks, so the next memo starts on a boundary: 511 characters and two marks
  // make 513 bytes, hence 2 blocks.
  data.resize((data.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
  uint64_t blocks = data.size() / kMemoBlock;
  if (uint64_t{next} + blocks > 0xFFFFFFFFULL)
    return Status(Err::NoSpace, "memo file full: " + path());
  Status st = file_->write_at(uint64_t{next} * kMemoBlock, data.data(), data.size());
  if (!st) return context(st, "write error " + path());
  // Advanced only after the text is written, so a failed text write leaves the old number in
  // place.
  put_u32(head, static_cast<uint32_t>(next + blocks));
  st = file_->write_at(0, head, 4);
  if (!st) return context(st, "write error " + path());
  return next;
}

Status MemoFile::sync() { return context(file_->sync(), "sync " + path()); }

}  // namespace kx::xbase
