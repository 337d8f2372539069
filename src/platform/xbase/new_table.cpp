/*
 * Builds a table file in one forward pass, with records gathered in memory and written out in
 * large blocks. begin() writes a header that counts zero records, add() and flush() append behind
 * it, and finish() rewrites it with the real count. A record with memo text needs memo() called
 * first, since the bytes it returns go into that record. Until done_ is set, destruction discards
 * whatever temporary files are still named.
 */
#include "platform/xbase/new_table.h"

#include "platform/xbase/dbf.h"
#include "platform/xbase/file_util.h"
#include "platform/xbase/work_area.h"

namespace kx::xbase {

namespace {
constexpr size_t kFlushBytes = 1u << 20;
}

NewTable::~NewTable() {
  if (done_) return;
  file_.reset();
  memo_.reset();
  if (!temp_.empty()) discard_temp(fs_, temp_);
  if (!memo_temp_.empty()) discard_temp(fs_, memo_temp_);
}

Result<std::unique_ptr<NewTable>> NewTable::begin(FileSystem& fs, Clock& clock,
                                                  const std::string& path,
                                                  std::vector<FieldDef> fields,
                                                  RenameOver rename_over) {
  auto len = layout_fields(fields);
  if (!len) return len.status();
  Status st = check_not_in_use(fs, path);
  if (!st) return st;
  std::unique_ptr<NewTable> t(new NewTable(fs, clock));
  t->rename_over_ = std::move(rename_over);
  t->path_ = path;
  t->fields_ = std::move(fields);
  t->record_len_ = *len;
  t->temp_ = temp_sibling(path);
  auto f = fs.open(t->temp_, OpenMode::CreateNew);
  if (!f) {
    // CreateNew failed, so this object made no file; an empty name keeps the destructor from
    // discarding one.
    t->temp_.clear();
    return context(f.status(), "open error " + path);
  }
  t->file_ = std::move(*f);
  std::string header = make_dbf_header(t->fields_, 0, clock.local_time());
  st = t->file_->write_at(0, header.data(), header.size());
  if (!st) return context(st, "write error " + path);
  // One memo file serves all 'M' fields, so the loop stops at the first.
  for (const FieldDef& fd : t->fields_) {
    if (fd.type != 'M') continue;
    t->memo_path_ = memo_path_for(path);
    st = check_not_in_use(fs, t->memo_path_);
    if (!st) return st;
    t->memo_temp_ = temp_sibling(t->memo_path_);
    st = MemoFile::create(fs, t->memo_temp_);
    if (!st) return st;
    auto m = MemoFile::open(fs, t->memo_temp_, true);
    if (!m) return m.status();
    t->memo_ = std::move(*m);
    break;
  }
  return t;
}

Result<std::string> NewTable::memo(const std::string& text) {
  if (!memo_) return Status(Err::Invalid, "table has no memo field");
  if (text.empty()) return std::string(10, ' ');
  auto block = memo_->write(text);
  if (!block) return block.status();
  return format_number(*block, 10, 0);
}

Status NewTable::flush() {
  if (buf_.empty()) return {};
  // Records start after the header: with 3 fields that is 32 + 96 + 1 = 129, plus the bytes
  // already flushed.
  uint64_t pos = 32 + 32 * fields_.size() + 1 + written_;
  Status st = file_->write_at(pos, buf_.data(), buf_.size());
  if (!st) return context(st, "write error " + path_);
  written_ += buf_.size();
  buf_.clear();
  return {};
}

Status NewTable::add(const std::string& rec) {
  if (count_ == 0xFFFFFFF0U) return Status(Err::NoSpace, "table full: " + path_);
  buf_ += rec;
  // Pads a short record with blanks and cuts a long one, keeping records at a fixed stride.
  buf_.resize(buf_.size() - rec.size() + static_cast<size_t>(record_len_), ' ');
  ++count_;
  if (buf_.size() >= kFlushBytes) return flush();
  return {};
}

Status NewTable::finish() {
  // Buffered like record data, the end byte lands right after the last record, even in an empty
  // table.
  buf_.push_back('\x1A');
  Status st = flush();
  if (!st) return st;
  std::string header = make_dbf_header(fields_, count_, clock_.local_time());
  st = file_->write_at(0, header.data(), header.size());
  if (st) st = file_->sync();
  if (!st) return context(st, "write error " + path_);
  if (memo_) {
    st = memo_->sync();
    memo_.reset();
    if (!st) return st;
    st = commit_temp(fs_, memo_temp_, memo_path_);
    if (!st) return context(st, "write error " + memo_path_);
    // The temporary name is gone after the rename, so the destructor must not discard it.
    memo_temp_.clear();
  }
  st = commit_temp(fs_, temp_, path_, rename_over_, file_.get());
  file_.reset();
  if (!st) return context(st, "write error " + path_);
  temp_.clear();
  done_ = true;
  return {};
}

}  // namespace kx::xbase
