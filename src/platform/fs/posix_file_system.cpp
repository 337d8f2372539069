// POSIX backend of the file seam. Traps worth knowing:
// - fcntl F_SETLK locks are per process and vanish when ANY descriptor of the
//   file is closed; F_OFD_SETLK locks belong to the open file description,
//   which is what lets one process hold several independent "stations".
// - F_OFD_GETLK reports l_pid = -1: the holder's identity must come from the
//   lock's range, which is how the network kit tags its locks.
// - write() may be short; EINTR is retried.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/fs/file_system.h"

namespace kx {
namespace {

Status from_errno(int e, const std::string& what) {
  Err code = Err::Io;
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      code = Err::NotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = Err::Access;
      break;
    case ENOSPC:
    case EDQUOT:
      code = Err::NoSpace;
      break;
    case EAGAIN:
    case EDEADLK:
      code = Err::Busy;
      break;
    case EEXIST:
      code = Err::Invalid;
      break;
    default:
      break;
  }
  return Status::system(code, what, e);
}

FileStamp stamp_from(const struct stat& st) {
  FileStamp s;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.size = static_cast<uint64_t>(st.st_size);
  s.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  s.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return s;
}

class PosixView final : public FileView {
 public:
  PosixView(void* base, size_t size) : base_(base), size_(size) {}
  ~PosixView() override {
    if (size_ > 0) ::munmap(base_, size_);
  }
  const uint8_t* data() const override { return static_cast<const uint8_t*>(base_); }
  size_t size() const override { return size_; }

 private:
  void* base_;
  size_t size_;
};

class PosixFile final : public File {
 public:
  PosixFile(int fd, std::string path, const struct stat& at_open)
      : fd_(fd),
        path_(std::move(path)),
        size_at_open_(static_cast<uint64_t>(at_open.st_size)),
        device_(static_cast<uint64_t>(at_open.st_dev)) {}
  ~PosixFile() override { ::close(fd_); }

  Result<size_t> read_at(uint64_t off, void* buf, size_t n) override {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
      ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return from_errno(errno, "read " + path_);
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

  Status write_at(uint64_t off, const void* buf, size_t n) override {
    seen_.reset();
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
      ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return from_errno(errno, "write " + path_);
      }
      done += static_cast<size_t>(r);
    }
    return {};
  }

  Result<uint64_t> size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return from_errno(errno, "stat " + path_);
    seen_ = stamp_from(st);
    return static_cast<uint64_t>(st.st_size);
  }

  Result<uint64_t> size_at_open() override { return size_at_open_; }

  Status truncate(uint64_t length) override {
    seen_.reset();
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0)
      return from_errno(errno, "truncate " + path_);
    return {};
  }

  Status sync() override {
    if (::fsync(fd_) != 0) return from_errno(errno, "sync " + path_);
    return {};
  }

  Status lock(uint64_t off, uint64_t len, LockKind kind) override {
    struct flock fl {};
    fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
      int e = errno;
      if (e == EAGAIN || e == EACCES) return Status(Err::Busy, "lock refused " + path_, e);
      return from_errno(e, "lock " + path_);
    }
    return {};
  }

  Status unlock(uint64_t off, uint64_t len) override {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) return from_errno(errno, "unlock " + path_);
    return {};
  }

  Result<LockProbe> probe_lock(uint64_t off, uint64_t len, LockKind kind) override {
    struct flock fl {};
    fl.l_type = kind == LockKind::Shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return from_errno(errno, "probe lock " + path_);
    LockProbe p;
    if (fl.l_type == F_UNLCK) return p;
    p.conflict = true;
    p.kind = fl.l_type == F_RDLCK ? LockKind::Shared : LockKind::Exclusive;
    p.start = static_cast<uint64_t>(fl.l_start);
    p.length = static_cast<uint64_t>(fl.l_len);
    return p;
  }

  const std::string& path() const override { return path_; }
  std::optional<uint64_t> device() const override { return device_; }

  Result<FileStamp> stamp() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return from_errno(errno, "stat " + path_);
    seen_ = stamp_from(st);
    return *seen_;
  }

  Result<FileStamp> stamp_held() override {
    if (seen_) return *seen_;
    return stamp();
  }

  Result<std::unique_ptr<FileView>> map(uint64_t length) override {
    auto now = size();
    if (!now) return now.status();
    if (length > *now) return Status(Err::Invalid, "map beyond the end of " + path_);
    if (length == 0) return std::unique_ptr<FileView>(new PosixView(nullptr, 0));
    if (length > SIZE_MAX) return Status(Err::NoSpace, "map " + path_ + ": too large");
    void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, fd_, 0);
    if (base == MAP_FAILED) return from_errno(errno, "map " + path_);
    return std::unique_ptr<FileView>(new PosixView(base, static_cast<size_t>(length)));
  }

 private:
  int fd_;
  std::string path_;
  uint64_t size_at_open_;
  uint64_t device_;
  // What the last size() or stamp() saw, until a write through this file.
  std::optional<FileStamp> seen_;
};

class PosixFileSystem final : public FileSystem {
 public:
  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case OpenMode::Read:
        flags |= O_RDONLY;
        break;
      case OpenMode::ReadWrite:
        flags |= O_RDWR;
        break;
      case OpenMode::ReadWriteNoLink:
        flags |= O_RDWR | O_NOFOLLOW;
        break;
      case OpenMode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
      case OpenMode::CreateNew:
        // O_EXCL never follows a symbolic link: a link under the name is an
        // existing file.
        flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
        break;
    }
    // Opened without blocking, so that a FIFO or a device under a data or
    // distribution file's name is refused below instead of waiting for a
    // writer that never comes; a regular file reads and writes as usual.
    int fd;
    do {
      fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP && mode == OpenMode::ReadWriteNoLink)
      return Status(Err::Invalid, "open " + path + ": is a symbolic link, not a file", ELOOP);
    if (fd < 0) return from_errno(errno, "open " + path);
    struct stat st;
    const bool stated = ::fstat(fd, &st) == 0;
    if (stated && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return Status(Err::NotFound, "open " + path + ": is a directory", EISDIR);
    }
    if (!stated || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, flags) != 0) {
      ::close(fd);
      return Status(Err::Invalid, "open " + path + ": not a regular file", EINVAL);
    }
    return std::unique_ptr<File>(new PosixFile(fd, path, st));
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  Result<FileStamp> stamp_of(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return from_errno(errno, "stat " + path);
    if (!S_ISREG(st.st_mode)) return Status(Err::Invalid, "not a regular file: " + path, EINVAL);
    return stamp_from(st);
  }

  bool is_symlink(const std::string& path) override {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  Status keep_mode(const std::string& model, const std::string& file) override {
    struct stat st;
    if (::stat(model.c_str(), &st) != 0) return {};  // nothing to keep
    if (::chmod(file.c_str(), st.st_mode & 07777) != 0) return from_errno(errno, "chmod " + file);
    return {};
  }

  std::optional<uint32_t> mode_of(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint32_t>(st.st_mode & 07777);
  }

  Status set_mode(const std::string& file, uint32_t mode) override {
    if (::chmod(file.c_str(), static_cast<mode_t>(mode & 07777)) != 0)
      return from_errno(errno, "chmod " + file);
    return {};
  }

  Status remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return from_errno(errno, "remove " + path);
    return {};
  }

  Status rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      return from_errno(errno, "rename " + from + " to " + to);
    return {};
  }

  Result<std::vector<DirEntry>> list_dir(const std::string& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return from_errno(errno, "list " + dir);
    std::vector<DirEntry> out;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      std::string full = dir + "/" + name;
      if (::stat(full.c_str(), &st) != 0) continue;
      // A FIFO, socket or device is no file of a drive: never listed, so
      // never suggested for a load or found by name.
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
      out.push_back({name, static_cast<uint64_t>(st.st_size), S_ISDIR(st.st_mode)});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
  }

  Result<std::vector<std::string>> list_names(const std::string& dir) override {
    // Read straight from the directory into a buffer on the stack: a
    // drive's directory holds a few dozen names, one or two reads.
    int fd;
    do {
      fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return from_errno(errno, "list " + dir);
    std::vector<std::string> out;
    alignas(8) char buf[8192];
    for (;;) {
      const ssize_t n = ::getdents64(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        ::close(fd);
        return from_errno(e, "list " + dir);
      }
      if (n == 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const dirent64*>(buf + at);
        at += e->d_reclen;
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        // A name of another kind (FIFO, socket, device) is left out without
        // a look at it; what a link or an entry of unknown kind is, is for
        // the caller's look at the name.
        if (e->d_type != DT_REG && e->d_type != DT_DIR && e->d_type != DT_LNK &&
            e->d_type != DT_UNKNOWN)
          continue;
        out.emplace_back(name);
      }
    }
    ::close(fd);
    return out;
  }

  Result<FileStamp> dir_stamp(const std::string& dir) override {
    // The clock read first: any change made after it is stamped no earlier
    // than one tick of the file system's times before it.
    struct timespec now;
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return from_errno(errno, "clock");
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return from_errno(errno, "stat " + dir);
    if (!S_ISDIR(st.st_mode)) return Status(Err::NotFound, "not a directory: " + dir, ENOTDIR);
    FileStamp s = stamp_from(st);
    // Times with parts of a second come from a file system that keeps them
    // to 10 ms or finer; whole seconds may be all it keeps (2 s at worst).
    const bool fine = st.st_mtim.tv_nsec != 0 || st.st_ctim.tv_nsec != 0;
    const int64_t tick = fine ? 20'000'000 : 2'000'000'000;
    const int64_t now_ns = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    if (s.modified_ns > now_ns - tick)
      return Status(Err::Unsupported, "changed within a tick: " + dir);
    return s;
  }

  Status make_dir(const std::string& dir) override {
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
      return from_errno(errno, "mkdir " + dir);
    return {};
  }

  Result<int64_t> free_space(const std::string& dir) override {
    struct statvfs sv;
    if (::statvfs(dir.c_str(), &sv) != 0) return from_errno(errno, "statvfs " + dir);
    return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
  }

  bool is_remote(const std::string& dir) override {
    struct statfs sf;
    if (::statfs(dir.c_str(), &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
      case 0x6969UL:      // NFS
      case 0xFF534D42UL:  // CIFS
      case 0xFE534D42UL:  // SMB2
      case 0x517BUL:      // SMB
      case 0x01021997UL:  // 9p
      case 0x65735546UL:  // FUSE
        return true;
      default:
        return false;
    }
  }

  Status sync_dir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return from_errno(errno, "open dir " + dir);
    int r = ::fsync(fd);
    int e = errno;
    ::close(fd);
    if (r != 0) return from_errno(e, "sync dir " + dir);
    return {};
  }
};

}  // namespace

FileSystem& posix_file_system() {
  static PosixFileSystem fs;
  return fs;
}

}  // namespace kx
