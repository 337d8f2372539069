#pragma once
// A FileSystem decorator for fault tests: counts the operations that change
// or read the disk and makes the n-th one fail (once, or it and every later
// one), the way an I/O-error sweep needs:
//
//   FaultyFileSystem ffs(posix_file_system());
//   ffs.fail_at(7, FaultyFileSystem::kWrites, /*persistent=*/true);
//   ... run the operation ... ; ffs.operations() tells how many were seen.
#include <atomic>
#include <cstdint>

#include "platform/fs/file_system_wrapper.h"

namespace kx {

class FaultyFileSystem final : public FileSystemWrapper {
 public:
  enum OpMask : unsigned {
    kReads = 1u << 0,
    kWrites = 1u << 1,  // write_at and truncate
    kSyncs = 1u << 2,   // sync and sync_dir
    kRenames = 1u << 3,
    kOpens = 1u << 4,  // every open (create included)
    kRemoves = 1u << 5,
    kAll = 0x3Fu,
  };

  explicit FaultyFileSystem(FileSystem& base) : FileSystemWrapper(base) {}

  // Fails the n-th (1-based) counted operation of the kinds in `mask`;
  // with `persistent` every later one fails too. n = 0 disarms.
  void fail_at(uint64_t n, unsigned mask = kAll, bool persistent = false, Err error = Err::Io) {
    count_ = 0;
    fail_at_ = n;
    mask_ = mask;
    persistent_ = persistent;
    error_ = error;
  }
  void disarm() { fail_at_ = 0; }
  // Counts the operations of `mask` without failing any (to learn N).
  void count_only(unsigned mask = kAll) { fail_at(UINT64_MAX, mask); }
  // Counted operations (of the armed mask) since the last fail_at().
  uint64_t operations() const { return count_; }
  bool fired() const { return fired_; }

  // Called by the wrapped File objects; true when this operation must fail.
  bool should_fail(unsigned kind);
  Status injected(const std::string& what) const {
    return Status(error_, "injected fault: " + what);
  }

  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override;
  Status remove(const std::string& path) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status sync_dir(const std::string& dir) override;

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override;

 private:
  uint64_t count_ = 0;
  uint64_t fail_at_ = 0;
  unsigned mask_ = kAll;
  bool persistent_ = false;
  bool fired_ = false;
  Err error_ = Err::Io;
};

}  // namespace kx
