/*
 * Puts a counting gate in front of chosen file and file system calls: each asks should_fail()
 * first, then either returns an injected error without reaching the wrapped object or is forwarded
 * to it. Opened files come back as FaultyFile objects that share their file system's single
 * counter, so the n-th operation is counted across all of them together. Calls not overridden
 * here, such as lock and size, pass through uncounted.
 */
#include "platform/fs/faulty_file_system.h"

namespace kx {
namespace {

class FaultyFile final : public FileWrapper {
 public:
  FaultyFile(std::unique_ptr<File> base, FaultyFileSystem& fs)
      : FileWrapper(std::move(base)), fs_(fs) {}

  Result<size_t> read_at(uint64_t off, void* buf, size_t n) override {
    if (fs_.should_fail(FaultyFileSystem::kReads)) return fs_.injected("read " + path());
    return base().read_at(off, buf, n);
  }
  Status write_at(uint64_t off, const void* buf, size_t n) override {
    if (fs_.should_fail(FaultyFileSystem::kWrites)) return fs_.injected("write " + path());
    return base().write_at(off, buf, n);
  }
  Status truncate(uint64_t length) override {
    if (fs_.should_fail(FaultyFileSystem::kWrites)) return fs_.injected("truncate " + path());
    return base().truncate(length);
  }
  // A mapping is a read of the whole view: an injected read fault refuses
  // it (the caller then reads through read_at, which meets the next fault).
  Result<std::unique_ptr<FileView>> map(uint64_t length) override {
    if (fs_.should_fail(FaultyFileSystem::kReads)) return fs_.injected("map " + path());
    return base().map(length);
  }
  Status sync() override {
    if (fs_.should_fail(FaultyFileSystem::kSyncs)) return fs_.injected("sync " + path());
    return base().sync();
  }

 private:
  // Not owned: the file system must outlive every file it opened.
  FaultyFileSystem& fs_;
};

}  // namespace

bool FaultyFileSystem::should_fail(unsigned kind) {
  // Only masked kinds advance the count. After fail_at(3, kWrites) two writes pass, reads in
  // between change nothing, and the third write fails; the fourth fails too only when persistent.
  if (fail_at_ == 0 || (kind & mask_) == 0) return false;
  ++count_;
  bool fail = persistent_ ? count_ >= fail_at_ : count_ == fail_at_;
  if (fail) fired_ = true;
  return fail;
}

Result<std::unique_ptr<File>> FaultyFileSystem::open(const std::string& path, OpenMode mode) {
  if (should_fail(kOpens)) return injected("open " + path);
  // Goes through the base class rather than base().open(), since that is what calls wrap();
  // otherwise the file's own reads and writes would escape the gate.
  return FileSystemWrapper::open(path, mode);
}

std::unique_ptr<File> FaultyFileSystem::wrap(std::unique_ptr<File> f) {
  return std::make_unique<FaultyFile>(std::move(f), *this);
}

Status FaultyFileSystem::remove(const std::string& path) {
  if (should_fail(kRemoves)) return injected("remove " + path);
  return base().remove(path);
}

Status FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  if (should_fail(kRenames)) return injected("rename " + from);
  return base().rename(from, to);
}

Status FaultyFileSystem::sync_dir(const std::string& dir) {
  if (should_fail(kSyncs)) return injected("sync dir " + dir);
  return base().sync_dir(dir);
}

}  // namespace kx
