#pragma once
// Writes a new table (and its memo file) under temporary names and renames
// them into place only when complete, so a failure leaves no partial table
// and any previous file of that name intact.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/status.h"
#include "platform/fs/file_system.h"
#include "platform/xbase/field.h"
#include "platform/xbase/memo.h"

namespace kx::xbase {

class NewTable {
 public:
  NewTable(const NewTable&) = delete;
  NewTable& operator=(const NewTable&) = delete;
  ~NewTable();  // abandons an unfinished table
  // Checks `fields` (offsets are filled in) and that nobody has `path` open.
  // The header's last-update date comes from `clock`; the finished table
  // goes over `path` through `rename_over` (a plain rename when empty).
  static Result<std::unique_ptr<NewTable>> begin(FileSystem& fs, Clock& clock,
                                                 const std::string& path,
                                                 std::vector<FieldDef> fields,
                                                 RenameOver rename_over = {});
  const std::vector<FieldDef>& fields() const { return fields_; }
  int record_len() const { return record_len_; }
  // Stores a memo text and returns the 10 bytes of its field.
  Result<std::string> memo(const std::string& text);
  // Adds one record (record_len bytes, flag first).
  Status add(const std::string& rec);
  // Writes the header and end byte, syncs, renames into place.
  Status finish();

 private:
  NewTable(FileSystem& fs, Clock& clock) : fs_(fs), clock_(clock) {}
  Status flush();
  FileSystem& fs_;
  Clock& clock_;
  RenameOver rename_over_;
  std::string path_, temp_, memo_path_, memo_temp_;
  std::vector<FieldDef> fields_;
  int record_len_ = 0;
  std::unique_ptr<File> file_;
  std::unique_ptr<MemoFile> memo_;
  std::string buf_;
  uint64_t written_ = 0;  // bytes of records already on disk
  uint32_t count_ = 0;
  bool done_ = false;
};

}  // namespace kx::xbase
