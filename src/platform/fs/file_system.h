#pragma once
// The file seam. Every byte the program reads or writes on disk, every sync,
// rename and byte-range lock goes through these two interfaces, so a test can
// wrap them (see faulty_file_system.h) and make the n-th operation fail.
//
// Paths here are host paths (already mapped from drive letters by
// platform/dos). Locks are open-file-description locks: they belong to the
// File object, closing another File on the same path never drops them, and a
// refused lock returns Err::Busy at once, never waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/status.h"

namespace kx {

enum class LockKind { Shared, Exclusive };

// Who holds a conflicting lock, as far as the kernel can tell.
struct LockProbe {
  bool conflict = false;
  LockKind kind = LockKind::Exclusive;
  uint64_t start = 0;   // first byte of the conflicting lock
  uint64_t length = 0;  // 0 means "to end of file"
};

// What tells one state of a file's contents from another: the file itself
// (device, inode) and its size, modification and change times in
// nanoseconds. Every write through any descriptor moves the change time
// (within the file system's clock granularity).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// A read-only view of the first size() bytes of a file, mapped into memory
// and valid while the object lives. It shows the file's later writes to
// those bytes (one page cache); a file cut shorter than the view must not be
// read through it.
// Both handles own what they stand for (a mapping, a descriptor and its
// locks) and give it back when destroyed, so neither can be copied.
class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  virtual ~FileView() = default;
  virtual const uint8_t* data() const = 0;
  virtual size_t size() const = 0;
};

class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  virtual ~File() = default;
  // Reads up to n bytes at off; returns the count read (short at end of file).
  virtual Result<size_t> read_at(uint64_t off, void* buf, size_t n) = 0;
  // Writes all n bytes at off or fails.
  virtual Status write_at(uint64_t off, const void* buf, size_t n) = 0;
  virtual Result<uint64_t> size() = 0;
  // The size the open found, for a caller that has done nothing since the
  // open, with this file or any other: a size() asked instead would be
  // asked at a moment no different from the open's, and give what the open
  // saw (the open looks at the file to see that it is a regular one).
  virtual Result<uint64_t> size_at_open() { return size(); }
  virtual Status truncate(uint64_t length) = 0;
  virtual Status sync() = 0;
  // Non-blocking byte-range lock; Err::Busy when another description holds a
  // conflicting lock. A lock of the same kind over the same range is granted
  // again (and merged) when this description already holds it.
  virtual Status lock(uint64_t off, uint64_t len, LockKind kind) = 0;
  virtual Status unlock(uint64_t off, uint64_t len) = 0;
  // Reports the first lock of another description that would conflict with
  // a lock of `kind` over the range.
  virtual Result<LockProbe> probe_lock(uint64_t off, uint64_t len, LockKind kind) = 0;
  virtual const std::string& path() const = 0;
  // The device holding the file, as its open found it (an open file stays
  // on its device), or nullopt where the backend has no devices.
  virtual std::optional<uint64_t> device() const { return std::nullopt; }
  // The file's stamp, or Err::Unsupported where the backend has none.
  virtual Result<FileStamp> stamp() { return Status(Err::Unsupported, "no stamp: " + path()); }
  // The stamp the last size() or stamp() of this file saw, while nothing
  // has been written through it since (stamp() otherwise): for a caller
  // whose lock keeps every other writer out, so that nothing else could
  // have changed the file since that look.
  virtual Result<FileStamp> stamp_held() { return stamp(); }
  // Maps the file's first `length` bytes (not beyond its size), or
  // Err::Unsupported where the backend cannot map: the caller then reads.
  virtual Result<std::unique_ptr<FileView>> map(uint64_t length) {
    (void)length;
    return Status(Err::Unsupported, "no mapping: " + path());
  }
};

// Gives back a lock taken on `f`. Unlocking a range this description locked
// fails only when its descriptor is gone, and its locks went with it, so a
// caller has nothing to report.
inline void release_lock(File& f, uint64_t off, uint64_t len) { (void)f.unlock(off, len); }

enum class OpenMode {
  Read,       // existing file, read only
  ReadWrite,  // existing file
  // Existing file, read-write, never through a symbolic link: a link under
  // the name is refused (Err::Invalid) and its target left alone.
  ReadWriteNoLink,
  Create,     // create or truncate, read-write
  CreateNew,  // create; Err::Invalid when the file already exists
};

struct DirEntry {
  std::string name;  // as stored on disk
  uint64_t size = 0;
  bool is_dir = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) = 0;
  virtual bool exists(const std::string& path) = 0;
  // The stamp File::stamp gives for the regular file `path`, found without
  // keeping it open.
  virtual Result<FileStamp> stamp_of(const std::string& path) {
    auto f = open(path, OpenMode::Read);
    if (!f) return f.status();
    return (*f)->stamp();
  }
  // True when `path` itself is a symbolic link (never followed), whatever
  // it points at or whether that exists. A file system without links has
  // none.
  virtual bool is_symlink(const std::string& path) {
    (void)path;
    return false;
  }
  virtual Status remove(const std::string& path) = 0;
  // Atomic replace of `to` by `from` (same directory).
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  virtual Result<std::vector<DirEntry>> list_dir(const std::string& dir) = 0;
  // The names of `dir` that may be files or directories, in any order, for
  // a caller that looks up the ones it wants by name (one call per
  // directory, not per name): every name list_dir gives, and where the
  // directory cannot tell an entry's kind without a look at it (a symbolic
  // link, an entry of unknown kind), that name too.
  virtual Result<std::vector<std::string>> list_names(const std::string& dir) {
    auto entries = list_dir(dir);
    if (!entries) return entries.status();
    std::vector<std::string> names;
    for (const DirEntry& e : *entries) names.push_back(e.name);
    return names;
  }
  // The stamp of the directory `dir` (size and times of the directory
  // itself), given only where any later change of its names is certain to
  // move it: on a file system whose clock has moved past the directory's
  // last change by more than one tick of its times, so that no change made
  // from now on can leave them as they are. Err::Unsupported otherwise, or
  // where the backend has no stamps: the directory must then be listed.
  virtual Result<FileStamp> dir_stamp(const std::string& dir) {
    return Status(Err::Unsupported, "no stamp: " + dir);
  }
  virtual Status make_dir(const std::string& dir) = 0;
  // Free bytes on the file system holding `dir`.
  virtual Result<int64_t> free_space(const std::string& dir) = 0;
  // True when `dir` lives on a network file system (NFS, SMB/CIFS, 9p, FUSE).
  virtual bool is_remote(const std::string& dir) = 0;
  // Syncs a directory so that a rename in it is durable.
  virtual Status sync_dir(const std::string& dir) = 0;
  // Gives `file` the permission bits of `model` when `model` exists (so
  // that a file renamed over another keeps the mode of the one it
  // replaces). A file system without modes has nothing to do.
  virtual Status keep_mode(const std::string& model, const std::string& file) {
    (void)model;
    (void)file;
    return {};
  }
  // The permission bits of `path` (07777 at most), for a file that is
  // erased and made again and should come back as it was; nullopt when it
  // does not exist or the file system has no modes.
  virtual std::optional<uint32_t> mode_of(const std::string& path) {
    (void)path;
    return std::nullopt;
  }
  // Gives `file` the permission bits `mode` (nothing where there are none).
  virtual Status set_mode(const std::string& file, uint32_t mode) {
    (void)file;
    (void)mode;
    return {};
  }
};

// Puts the finished file `from` over `to` in one rename, for a writer that
// leaves the rename itself to the one that knows what must go over with it
// (the table engine moves its keep of a table to the new file,
// xbase::Engine::rename_over). `held` is the writer's own open handle of
// `from`, or null. An empty one stands for FileSystem::rename.
using RenameOver =
    std::function<Status(File* held, const std::string& from, const std::string& to)>;

// The real file system (POSIX, OFD locks).
FileSystem& posix_file_system();

}  // namespace kx
