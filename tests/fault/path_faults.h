#pragma once
// A file-system decorator that fails one chosen operation on one chosen
// file: the n-th open (optionally only those for writing), write, remove or
// rename of a path ending in a given name (nth 0 stays disarmed until
// arm()). Used by the regression tests of
// faults the sweep found, to hit the exact step that went wrong.
#include <memory>
#include <string>

#include "platform/fs/file_system_wrapper.h"

namespace kx::faulttest {

class PathFaults final : public FileSystemWrapper {
 public:
  enum Kind { OpenForWriting, Write, Remove, Rename };

  PathFaults(FileSystem& base, std::string name_suffix, Kind kind, int nth, bool persistent = false)
      : FileSystemWrapper(base),
        suffix_(std::move(name_suffix)),
        kind_(kind),
        nth_(nth),
        persistent_(persistent) {}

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
  static Status injected(const std::string& path) {
    return Status(Err::Io, "injected fault: " + path);
  }

  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    if (mode != OpenMode::Read && hit(path, OpenForWriting)) return injected(path);
    return FileSystemWrapper::open(path, mode);
  }
  Status remove(const std::string& path) override {
    if (hit(path, Remove)) return injected(path);
    return base().remove(path);
  }
  Status rename(const std::string& from, const std::string& to) override {
    if (hit(to, Rename)) return injected(to);
    return base().rename(from, to);
  }

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    return std::make_unique<Wrapped>(std::move(f), *this);
  }

 private:
  class Wrapped final : public FileWrapper {
   public:
    Wrapped(std::unique_ptr<File> f, PathFaults& owner)
        : FileWrapper(std::move(f)), owner_(owner) {}
    Status write_at(uint64_t off, const void* buf, size_t n) override {
      if (owner_.hit(path(), Write)) return injected(path());
      return base().write_at(off, buf, n);
    }

   private:
    PathFaults& owner_;
  };

  std::string suffix_;
  Kind kind_;
  int nth_;
  bool persistent_;
  int seen_ = 0;
  bool fired_ = false;
};

}  // namespace kx::faulttest
