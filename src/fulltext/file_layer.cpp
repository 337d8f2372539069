// Create, open, close, the append flush (exclusive and shared protocols) and
// the count refresh.
//
// Appended records always go to 512 + count * L, the place their numbers
// promise, and the count grows only once they are written: a failed write
// leaves the count as it was (so a retry, or the flush at close, writes the
// same records at the same place again), and a file whose header lags behind
// or runs ahead of its records still gets every new entry at the number add
// returned. On the shared protocol the count is re-read under the header
// lock, so two stations never append at the same offset; the records are
// written before the count, so a peer never counts a record that is not
// there yet. A flush that fails gives back the locks it took.
#include "fulltext/cfts.h"
#include "fulltext/control_block.h"

namespace kx::cfts {

namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Opens the file for reading and writing without truncating it, creating it
// when it does not exist.
Result<std::unique_ptr<File>> open_or_make(FileSystem& fs, const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto f = fs.open(path, OpenMode::ReadWrite);
    if (f || f.status().code() != Err::NotFound) return f;
    auto made = fs.open(path, OpenMode::CreateNew);
    if (made || made.status().code() != Err::Invalid) return made;
  }
  return Status(Err::Io, "cannot create " + path);
}

}  // namespace

int Engine::create(const std::string& path, int buffer_kb, int size_class, bool fold,
                   int filter_mode) {
  if (filter_mode <= 0) filter_mode = 1;
  Header h;
  h.count = 0;
  h.record_length = class_record_length(size_class);
  h.length_shift = length_shift_of(h.record_length);
  h.fold = fold ? 1 : 0;
  h.filter_mode = static_cast<uint16_t>(filter_mode);
  h.pair_table = (h.record_length == 32 && h.fold == 1) ? 1 : 0;

  built_.reset();
  int handle = take_slot(false);
  if (handle < 0) return CREATEFAIL;
  ControlBlock& cb = *slots_[static_cast<size_t>(handle)].cb;
  cb.image = encode_header(h);
  cb.header = h;
  cb.rules = rules_of(h);
  cb.summary.reset(new (std::nothrow) TextSummary(cb.rules));

  // Create empty, then hold it "deny-none" (sharing support is always
  // there). A file another station has open is not truncated. (The
  // shareable attribute of network file servers has no counterpart here;
  // nothing is set.)
  auto f = open_or_make(fs_, path);
  if (!f) {
    give_back(handle);
    return CREATEFAIL;
  }
  cb.file = std::move(*f);
  if (!cb.file->lock(kShareLockOffset, 1, LockKind::Exclusive) || !cb.file->truncate(0) ||
      !cb.file->lock(kShareLockOffset, 1, LockKind::Shared)) {
    give_back(handle);
    return CREATEFAIL;
  }
  retire_slices(cb);
  if (!cb.file->write_at(0, cb.image.data(), kHeaderSize)) {
    give_back(handle);
    return BADWRITE;
  }
  cb.pos = kHeaderSize;
  int rc = set_up_buffers(handle, buffer_kb);
  if (rc < 0) {
    give_back(handle);
    return rc;
  }
  return handle;
}

bool Engine::on_remote_disk(const File& f, const std::string& path) {
  const std::optional<uint64_t> device = f.device();
  if (device && known_remote_) {
    if (const std::optional<bool> known = known_remote_(*device)) return *known;
  }
  return fs_.is_remote(directory_of(path));
}

int Engine::open(const std::string& path, int buffer_kb, int mode) {
  bool shared;
  if (mode == 2) {
    shared = true;
  } else if (mode >= 1) {
    shared = false;
  } else {
    // Automatic: sharing support is always present, so the protocol follows
    // the file's own drive (directory): shared on a network file system.
    shared = fs_.is_remote(directory_of(path));
  }
  built_.reset();
  int handle = take_slot(shared);
  if (handle < 0) return handle;
  ControlBlock& cb = *slots_[static_cast<size_t>(handle)].cb;

  auto f = fs_.open(path, OpenMode::ReadWrite);
  if (!f) {
    give_back(handle);
    return OPENERR;
  }
  cb.file = std::move(*f);
  // Exclusive on a local drive (the automatic mode's exclusive opens are):
  // a search may scan the file in place.
  cb.local = !shared && (mode <= 0 || !on_remote_disk(*cb.file, path));
  // Sharing mode: deny-none (shared) or deny-read-write (exclusive).
  if (!cb.file->lock(kShareLockOffset, 1, shared ? LockKind::Shared : LockKind::Exclusive)) {
    give_back(handle);
    return OPENERR;
  }
  int rc = lock_header(handle);
  if (rc < 0) {
    give_back(handle);
    return rc;
  }
  auto got = cb.file->read_at(0, cb.image.data(), kHeaderSize);
  if (!got || *got != kHeaderSize) {
    give_back(handle);
    return BADREAD;
  }
  cb.header = decode_header(cb.image);
  if (!header_usable(cb.header)) {
    give_back(handle);
    return BADREAD;
  }
  cb.rules = rules_of(cb.header);
  cb.pos = kHeaderSize;
  rc = set_up_buffers(handle, buffer_kb);
  if (rc < 0) {
    give_back(handle);
    return rc;
  }
  rc = unlock_header(handle);
  if (rc < 0) {
    give_back(handle);
    return rc;
  }
  return handle;
}

int Engine::close(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  int result = 1;
  if (cb->appending) {
    int rc = flush(handle);
    if (rc < 0) result = rc;
  }
  if (!slots_[static_cast<size_t>(handle)].shared && cb->header_dirty) {
    retire_slices(*cb);
    if (!cb->file->write_at(0, cb->image.data(), kHeaderSize)) {
      if (result == 1) result = BADWRITE;
    } else if (!cb->file->sync()) {
      if (result == 1) result = BADCOMMIT;
    }
  }
  unlock_record_region(handle);
  if (result == 1 && cb->summary && cb->summary->count() == cb->count()) {
    auto stamp = cb->file->stamp();
    if (stamp) {
      cb->summary->stamp = *stamp;
      cb->summary->stamped = true;
      built_ = std::move(cb->summary);
    }
  }
  give_back(handle);  // closes the file
  return result;
}

// The count field keeps the file position; only a read error counts (a
// short read leaves the bytes not read as they were).
int Engine::reread_count(ControlBlock& cb) {
  auto got = cb.file->read_at(0, cb.image.data(), 4);
  if (!got) return BADREAD;
  return 1;
}

int Engine::write_count(ControlBlock& cb, uint32_t count) {
  HeaderImage tmp{};
  set_image_count(tmp, count);
  if (!cb.file->write_at(0, tmp.data(), 4)) return BADWRITE;
  return 1;
}

int Engine::flush_exclusive(ControlBlock& cb) {
  uint64_t at = record_offset(cb.count() + 1, cb.header.length_shift);
  size_t bytes = static_cast<size_t>(cb.pending) * cb.L();
  retire_slices(cb);
  if (!cb.file->write_at(at, cb.buffer.data(), bytes)) return BADWRITE;
  cb.pos = at + bytes;
  cb.set_count(cb.count() + cb.pending);
  cb.header_dirty = true;
  cb.appending = false;
  cb.pending = 0;
  return 1;
}

int Engine::flush_shared(int handle, ControlBlock& cb) {
  int rc = lock_header(handle);
  if (rc < 0) return rc;
  bool region_locked = false;
  auto fail = [&](int code) {
    if (region_locked) unlock_record_region(handle);
    unlock_header(handle);
    return code;
  };
  rc = reread_count(cb);
  if (rc < 0) return fail(rc);
  uint64_t at = record_offset(cb.count() + 1, cb.header.length_shift);
  rc = lock_record_region(handle, at);
  if (rc < 0) return fail(rc);
  region_locked = true;
  size_t bytes = static_cast<size_t>(cb.pending) * cb.L();
  retire_slices(cb);
  if (!cb.file->write_at(at, cb.buffer.data(), bytes)) return fail(BADWRITE);
  rc = write_count(cb, cb.count() + cb.pending);
  if (rc < 0) return fail(rc);
  cb.set_count(cb.count() + cb.pending);
  cb.pos = at + bytes;
  cb.appending = false;
  cb.pending = 0;
  rc = commit(handle);
  if (rc < 0) return fail(rc);
  rc = unlock_header(handle);
  if (rc < 0) {
    unlock_record_region(handle);
    return rc;
  }
  return unlock_record_region(handle);
}

int Engine::flush(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  if (!cb->appending) return 1;
  if (cb->pending == 0) {
    cb->appending = false;
    return 1;
  }
  return slots_[static_cast<size_t>(handle)].shared ? flush_shared(handle, *cb)
                                                    : flush_exclusive(*cb);
}

// Flushes pending appends; on a shared handle re-reads the count under the
// header lock. -> 1 or the first error.
int Engine::refresh_count(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  if (cb->appending) {
    int rc = flush(handle);
    if (rc < 0) return rc;
  }
  if (!slots_[static_cast<size_t>(handle)].shared) return 1;
  int rc = lock_header(handle);
  if (rc < 0) return rc;
  int read = reread_count(*cb);
  rc = unlock_header(handle);
  return read < 0 ? read : rc;
}

int32_t Engine::recn(int handle) {
  int rc = refresh_count(handle);
  if (rc < 0) return rc;
  return static_cast<int32_t>(block(handle)->count());
}

Result<uint64_t> Engine::file_size(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return Status(Err::Invalid, "no such full-text handle");
  return cb->file->size();
}

}  // namespace kx::cfts
