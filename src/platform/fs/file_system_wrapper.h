#pragma once
// Forwarding bases for decorators of the file seam: a decorator derives from
// these and overrides only the operations it changes (fault injection, lock
// logging), the way tests wrap the real file system.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs/file_system.h"

namespace kx {

// A File that forwards every operation to the file it wraps.
class FileWrapper : public File {
 public:
  explicit FileWrapper(std::unique_ptr<File> base) : base_(std::move(base)) {}

  Result<size_t> read_at(uint64_t off, void* buf, size_t n) override {
    return base_->read_at(off, buf, n);
  }
  Status write_at(uint64_t off, const void* buf, size_t n) override {
    return base_->write_at(off, buf, n);
  }
  Result<uint64_t> size() override { return base_->size(); }
  Result<uint64_t> size_at_open() override { return base_->size_at_open(); }
  Status truncate(uint64_t length) override { return base_->truncate(length); }
  Status sync() override { return base_->sync(); }
  Status lock(uint64_t off, uint64_t len, LockKind kind) override {
    return base_->lock(off, len, kind);
  }
  Status unlock(uint64_t off, uint64_t len) override { return base_->unlock(off, len); }
  Result<LockProbe> probe_lock(uint64_t off, uint64_t len, LockKind kind) override {
    return base_->probe_lock(off, len, kind);
  }
  const std::string& path() const override { return base_->path(); }
  std::optional<uint64_t> device() const override { return base_->device(); }
  Result<FileStamp> stamp() override { return base_->stamp(); }
  Result<FileStamp> stamp_held() override { return base_->stamp_held(); }
  Result<std::unique_ptr<FileView>> map(uint64_t length) override { return base_->map(length); }

 protected:
  File& base() { return *base_; }

 private:
  std::unique_ptr<File> base_;
};

// A FileSystem that forwards every operation to the one it wraps; the files
// it opens pass through wrap(), which a decorator overrides to decorate them.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& base) : base_(base) {}

  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    auto f = base_.open(path, mode);
    if (!f) return f.status();
    return wrap(std::move(f.value()));
  }
  bool exists(const std::string& path) override { return base_.exists(path); }
  Result<FileStamp> stamp_of(const std::string& path) override { return base_.stamp_of(path); }
  bool is_symlink(const std::string& path) override { return base_.is_symlink(path); }
  Status remove(const std::string& path) override { return base_.remove(path); }
  Status rename(const std::string& from, const std::string& to) override {
    return base_.rename(from, to);
  }
  Result<std::vector<DirEntry>> list_dir(const std::string& dir) override {
    return base_.list_dir(dir);
  }
  Result<std::vector<std::string>> list_names(const std::string& dir) override {
    return base_.list_names(dir);
  }
  Result<FileStamp> dir_stamp(const std::string& dir) override { return base_.dir_stamp(dir); }
  Status make_dir(const std::string& dir) override { return base_.make_dir(dir); }
  Result<int64_t> free_space(const std::string& dir) override { return base_.free_space(dir); }
  bool is_remote(const std::string& dir) override { return base_.is_remote(dir); }
  Status sync_dir(const std::string& dir) override { return base_.sync_dir(dir); }
  Status keep_mode(const std::string& model, const std::string& file) override {
    return base_.keep_mode(model, file);
  }
  std::optional<uint32_t> mode_of(const std::string& path) override { return base_.mode_of(path); }
  Status set_mode(const std::string& file, uint32_t mode) override {
    return base_.set_mode(file, mode);
  }

 protected:
  // Decorates a file this file system opened; the default keeps it as is.
  virtual std::unique_ptr<File> wrap(std::unique_ptr<File> f) { return f; }
  FileSystem& base() { return base_; }

 private:
  FileSystem& base_;
};

}  // namespace kx
