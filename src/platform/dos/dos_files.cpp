// FOPEN, FCREATE, FCLOSE, FREAD, FWRITE, FSEEK and the kept error code.
#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/dos/dos_handles.h"

namespace kx::dos {

// `writing` matters only for codes without a case of their own: Err::Io becomes a write fault
// after a failed write and a read fault after a failed read or size query.
int dos_error_of(const Status& s, bool writing) {
  switch (s.code()) {
    case Err::Ok:
      return doserr::kNone;
    case Err::NotFound:
      return doserr::kFileNotFound;
    case Err::Busy:
      return doserr::kSharingViolation;
    case Err::NoSpace:
      return doserr::kDiskFull;
    case Err::Access:
      return doserr::kAccessDenied;
    case Err::Invalid:
      return doserr::kAccessDenied;  // e.g. the name is a directory
    default:
      return writing ? doserr::kWriteFault : doserr::kReadFault;
  }
}

// A miss has already set error_, so callers just return their own failure value. A hit leaves
// error_ untouched, so each caller sets it on its way out. The pointer stays owned by handles_ and
// dies when the entry is erased.
Dos::Handle* Dos::handle(int h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) {
    error_ = doserr::kInvalidHandle;
    return nullptr;
  }
  return it->second.get();
}

int Dos::open_handle(const std::string& dos_name, OpenMode mode, bool can_read, bool can_write) {
  auto path = host_path(dos_name);
  if (!path) {
    error_ = path.status().code() == Err::Invalid ? doserr::kPathNotFound : doserr::kFileNotFound;
    return -1;
  }
  // Checked before the open because OpenMode::Create truncates: an FCREATE refused for lack of
  // handles must leave an existing file's contents alone.
  if (handles_.size() >= static_cast<size_t>(kMaxHandles)) {
    error_ = doserr::kTooManyOpen;
    return -1;
  }
  auto file = fs_.open(*path, mode);
  if (!file) {
    error_ = dos_error_of(file.status(), mode == OpenMode::Create);
    return -1;
  }
  // Takes the lowest free number from 5 up, as DOS keeps 0 to 4 for its standard handles. With 5
  // and 7 open the next is 6, so a closed number comes back into use.
  int h = 5;
  while (handles_.count(h)) ++h;
  auto entry = std::make_unique<Handle>();
  entry->file = std::move(file).value();
  entry->can_read = can_read;
  entry->can_write = can_write;
  handles_[h] = std::move(entry);
  error_ = doserr::kNone;
  return h;
}

int Dos::fopen(const std::string& dos_name, int mode) {
  int access = mode & 3;
  // Bits 4 to 7 are accepted and then ignored; bits 2 and 3 and anything above bit 7 are refused.
  // So 0x42 opens read-write, while 0x04 is an invalid function.
  if (access == 3 || mode < 0 || (mode & ~0xF3) != 0) {
    error_ = doserr::kInvalidFunction;
    return -1;
  }
  // A write-only DOS handle still needs a read-write description here, as
  // the seam has no write-only mode; FREAD on it is refused below.
  OpenMode om = access == 0 ? OpenMode::Read : OpenMode::ReadWrite;
  return open_handle(dos_name, om, access != 1, access != 0);
}

int Dos::fcreate(const std::string& dos_name, int /*attribute*/) {
  return open_handle(dos_name, OpenMode::Create, true, true);
}

bool Dos::fclose(int h) {
  if (!handle(h)) return false;
  handles_.erase(h);
  error_ = doserr::kNone;
  return true;
}

int64_t Dos::fread(int h, std::string& buffer, int64_t count) {
  buffer.clear();
  Handle* e = handle(h);
  if (!e) return 0;
  if (!e->can_read) {
    error_ = doserr::kAccessDenied;
    return 0;
  }
  if (count <= 0) {
    error_ = doserr::kNone;
    return 0;
  }
  // One call reads at most 1 GiB; a larger count comes back short, and the next call goes on from
  // there.
  buffer.resize(static_cast<size_t>(std::min<int64_t>(count, 1 << 30)));
  auto n = e->file->read_at(e->pos, buffer.data(), buffer.size());
  if (!n) {
    buffer.clear();
    error_ = dos_error_of(n.status(), false);
    return 0;
  }
  // At end of file this leaves an empty buffer and returns 0 with kNone, so only error_ tells that
  // from a failed read.
  buffer.resize(*n);
  e->pos += *n;
  error_ = doserr::kNone;
  return static_cast<int64_t>(*n);
}

int64_t Dos::fwrite(int h, const std::string& text, int64_t count) {
  Handle* e = handle(h);
  if (!e) return 0;
  if (!e->can_write) {
    error_ = doserr::kAccessDenied;
    return 0;
  }
  // A negative count means the whole text, and a count beyond its end is cut: for "abc", -1 and 10
  // both write 3 bytes and 2 writes "ab".
  size_t n = count < 0 ? text.size() : std::min(text.size(), static_cast<size_t>(count));
  if (n == 0) {
    error_ = doserr::kNone;
    return 0;
  }
  Status s = e->file->write_at(e->pos, text.data(), n);
  if (!s) {
    error_ = dos_error_of(s, true);
    return 0;
  }
  // Moved only after success, so a retry after a failed write aims at the same offset.
  e->pos += n;
  error_ = doserr::kNone;
  return static_cast<int64_t>(n);
}

int64_t Dos::fseek(int h, int64_t offset, int origin) {
  Handle* e = handle(h);
  if (!e) return -1;
  int64_t base = 0;
  if (origin == 1) {
    base = static_cast<int64_t>(e->pos);
  } else if (origin == 2) {
    auto size = e->file->size();
    if (!size) {
      error_ = dos_error_of(size.status(), false);
      return -1;
    }
    base = static_cast<int64_t>(*size);
  } else if (origin != 0) {
    error_ = doserr::kInvalidFunction;
    return -1;
  }
  // In a 100-byte file, origin 2 with offset -10 gives 90; offset -101 gives -1 and is refused
  // with the position unchanged. A target past the end is accepted.
  int64_t target = base + offset;
  if (target < 0) {
    error_ = doserr::kSeekError;
    return -1;
  }
  e->pos = static_cast<uint64_t>(target);
  error_ = doserr::kNone;
  return target;
}

}  // namespace kx::dos
