#pragma once
// A file-system decorator that fails one chosen operation on one chosen
// file: the n-th open (optionally only those for writing), write, remove or
// rename of a path ending in a given name (nth 0 stays disarmed until
// arm()). Used by the regression tests of
// faults the sweep found, to hit the exact step that went wrong.
#include <memory>
#include <string>

#include "platform/fs/file_system.h"

namespace kx::faulttest {

class PathFaults final : public FileSystem {
 public:
  enum Kind { OpenForWriting, Write, Remove, Rename };

  PathFaults(FileSystem& base, std::string name_suffix, Kind kind, int nth, bool persistent = false)
      : base_(base), suffix_(std::move(name_suffix)), kind_(kind), nth_(nth), persistent_(persistent) {}

  bool fired() const { return fired_; }
  // Starts counting afresh (nth 0: never fail).
  void arm(int nth) {
    nth_ = nth;
    seen_ = 0;
  }

  // True when this operation on `path` must fail.
  bool hit(const std::string& path, Kind kind) {
    if (nth_ == 0 || kind != kind_ || path.size() < suffix_.size() ||
        path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
      return false;
    ++seen_;
    const bool fail = persistent_ ? seen_ >= nth_ : seen_ == nth_;
    fired_ = fired_ || fail;
    return fail;
  }
  static Status injected(const std::string& path) { return Status(Err::Io, "injected fault: " + path); }

  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    if (mode != OpenMode::Read && hit(path, OpenForWriting)) return injected(path);
    auto f = base_.open(path, mode);
    if (!f) return f.status();
    return std::unique_ptr<File>(new Wrapped(std::move(*f), *this));
  }
  bool exists(const std::string& path) override { return base_.exists(path); }
  Status remove(const std::string& path) override {
    if (hit(path, Remove)) return injected(path);
    return base_.remove(path);
  }
  Status rename(const std::string& from, const std::string& to) override {
    if (hit(to, Rename)) return injected(to);
    return base_.rename(from, to);
  }
  Result<std::vector<DirEntry>> list_dir(const std::string& dir) override { return base_.list_dir(dir); }
  Status make_dir(const std::string& dir) override { return base_.make_dir(dir); }
  Result<int64_t> free_space(const std::string& dir) override { return base_.free_space(dir); }
  bool is_remote(const std::string& dir) override { return base_.is_remote(dir); }
  Status sync_dir(const std::string& dir) override { return base_.sync_dir(dir); }

 private:
  class Wrapped final : public File {
   public:
    Wrapped(std::unique_ptr<File> f, PathFaults& owner) : f_(std::move(f)), owner_(owner) {}
    Result<size_t> read_at(uint64_t off, void* buf, size_t n) override { return f_->read_at(off, buf, n); }
    Status write_at(uint64_t off, const void* buf, size_t n) override {
      if (owner_.hit(path(), Write)) return injected(path());
      return f_->write_at(off, buf, n);
    }
    Result<uint64_t> size() override { return f_->size(); }
    Status truncate(uint64_t length) override { return f_->truncate(length); }
    Status sync() override { return f_->sync(); }
    Status lock(uint64_t off, uint64_t len, LockKind kind) override { return f_->lock(off, len, kind); }
    Status unlock(uint64_t off, uint64_t len) override { return f_->unlock(off, len); }
    Result<LockProbe> probe_lock(uint64_t off, uint64_t len, LockKind kind) override {
      return f_->probe_lock(off, len, kind);
    }
    const std::string& path() const override { return f_->path(); }

   private:
    std::unique_ptr<File> f_;
    PathFaults& owner_;
  };

  FileSystem& base_;
  std::string suffix_;
  Kind kind_;
  int nth_;
  bool persistent_;
  int seen_ = 0;
  bool fired_ = false;
};

}  // namespace kx::faulttest
