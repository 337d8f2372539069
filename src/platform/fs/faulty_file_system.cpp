#include "platform/fs/faulty_file_system.h"

namespace kx {
namespace {

class FaultyFile final : public File {
 public:
  FaultyFile(std::unique_ptr<File> base, FaultyFileSystem& fs) : base_(std::move(base)), fs_(fs) {}

  Result<size_t> read_at(uint64_t off, void* buf, size_t n) override {
    if (fs_.should_fail(FaultyFileSystem::kReads)) return fs_.injected("read " + path());
    return base_->read_at(off, buf, n);
  }
  Status write_at(uint64_t off, const void* buf, size_t n) override {
    if (fs_.should_fail(FaultyFileSystem::kWrites)) return fs_.injected("write " + path());
    return base_->write_at(off, buf, n);
  }
  Result<uint64_t> size() override { return base_->size(); }
  Status truncate(uint64_t length) override {
    if (fs_.should_fail(FaultyFileSystem::kWrites)) return fs_.injected("truncate " + path());
    return base_->truncate(length);
  }
  Status sync() override {
    if (fs_.should_fail(FaultyFileSystem::kSyncs)) return fs_.injected("sync " + path());
    return base_->sync();
  }
  Status lock(uint64_t off, uint64_t len, LockKind kind) override {
    return base_->lock(off, len, kind);
  }
  Status unlock(uint64_t off, uint64_t len) override { return base_->unlock(off, len); }
  Result<LockProbe> probe_lock(uint64_t off, uint64_t len, LockKind kind) override {
    return base_->probe_lock(off, len, kind);
  }
  const std::string& path() const override { return base_->path(); }

 private:
  std::unique_ptr<File> base_;
  FaultyFileSystem& fs_;
};

}  // namespace

bool FaultyFileSystem::should_fail(unsigned kind) {
  if (fail_at_ == 0 || (kind & mask_) == 0) return false;
  ++count_;
  bool fail = persistent_ ? count_ >= fail_at_ : count_ == fail_at_;
  if (fail) fired_ = true;
  return fail;
}

Result<std::unique_ptr<File>> FaultyFileSystem::open(const std::string& path, OpenMode mode) {
  if (should_fail(kOpens)) return injected("open " + path);
  auto f = base_.open(path, mode);
  if (!f) return f.status();
  return std::unique_ptr<File>(new FaultyFile(std::move(f.value()), *this));
}

Status FaultyFileSystem::remove(const std::string& path) {
  if (should_fail(kRemoves)) return injected("remove " + path);
  return base_.remove(path);
}

Status FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (should_fail(kRenames)) return injected("rename " + from);
  return base_.rename(from, to);
}

Status FaultyFileSystem::sync_dir(const std::string& dir) {
  if (should_fail(kSyncs)) return injected("sync dir " + dir);
  return base_.sync_dir(dir);
}

}  // namespace kx
