// Single-entry operations: add, replace, delete, undelete, deleted-test and
// verify.
#include "fulltext/cfts.h"
#include "fulltext/control_block.h"

namespace kx::cfts {

// Returns the new entry's record number, or a negative code. With 100 records in the count and 2
// pending, the next add returns 103 while the buffer still has room.
int32_t Engine::add(int handle, std::string_view text) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  cb->cache_valid = false;  // the buffer is about to be overwritten
  if (!cb->appending) {
    cb->appending = true;
    cb->pending = 0;
  } else if (cb->pending >= cb->capacity) {
    // A full buffer whose flush failed before: it must go out first.
    int rc = flush(handle);
    if (rc < 0) return rc;
    cb->appending = true;
    cb->pending = 0;
  }
  key_text(text, cb->rules, cb->buffer.data() + static_cast<size_t>(cb->pending) * cb->L());
  if (cb->summary) cb->summary->add(text);
  ++cb->pending;
  // A shared handle flushes on each add; an exclusive one waits until the buffer is full. After a
  // flush the count itself is the new record's number.
  if (cb->pending < cb->capacity && !slots_[static_cast<size_t>(handle)].shared)
    return static_cast<int32_t>(cb->count() + cb->pending);
  int rc = flush(handle);
  if (rc < 0) return rc;
  return static_cast<int32_t>(cb->count());
}

// Flush, refresh the count, check 1 <= n <= count, position at record n.
int Engine::prelude(int handle, int32_t n) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  int rc = refresh_count(handle);
  if (rc < 0) return rc;
  int32_t count = static_cast<int32_t>(cb->count());
  if (count < 1 || n < 1 || n > count) return RECBOUND;
  cb->cache_valid = false;
  cb->pos = record_offset(static_cast<uint32_t>(n), cb->header.length_shift);
  return 1;
}

// Returns 0 on success and leaves the file position at record n, which set_mark relies on for its
// write.
int Engine::read_mark(int handle, int32_t n, uint8_t& first) {
  int rc = prelude(handle, n);
  if (rc < 0) return rc;
  ControlBlock& cb = *block(handle);
  auto got = cb.file->read_at(cb.pos, &first, 1);
  if (!got || *got != 1) return BADREAD;
  return 0;
}

int Engine::ifdel(int handle, int32_t n) {
  uint8_t first = 0;
  int rc = read_mark(handle, n, first);
  if (rc < 0) return rc;
  return (first & 0x80) ? 1 : 0;
}

// Rewrites byte 0 alone: 0x25 becomes 0xA5 when deleted and 0x25 again when undeleted, so the
// signature bits survive. Asking for the state the record is already in returns ISDELETED or
// NOTDELETED without writing.
int Engine::set_mark(int handle, int32_t n, bool deleted) {
  uint8_t first = 0;
  int rc = read_mark(handle, n, first);
  if (rc < 0) return rc;
  ControlBlock& cb = *block(handle);
  if (deleted && (first & 0x80)) return ISDELETED;
  if (!deleted && !(first & 0x80)) return NOTDELETED;
  first = deleted ? static_cast<uint8_t>(first | 0x80) : static_cast<uint8_t>(first & 0x7F);
  uint64_t at = cb.pos;
  rc = lock_record_region(handle, at);
  if (rc < 0) return rc;
  // The side file goes before the write, so it is never left describing records that have since
  // changed.
  retire_slices(cb);
  if (!cb.file->write_at(at, &first, 1)) {
    // The lock is released here too, as a lock left recorded would make this handle's next request
    // fail; the caller still gets BADWRITE.
    unlock_record_region(handle);
    return BADWRITE;
  }
  return unlock_record_region(handle);
}

int Engine::del(int handle, int32_t n) { return set_mark(handle, n, true); }
int Engine::undel(int handle, int32_t n) { return set_mark(handle, n, false); }

// The whole record is written from a freshly cleared signature, so replacing a deleted entry also
// removes its deleted mark.
int Engine::replace(int handle, std::string_view text, int32_t n) {
  int rc = prelude(handle, n);
  if (rc < 0) return rc;
  ControlBlock& cb = *block(handle);
  // The summary was gathered from the added texts and cannot take one back, so it is dropped.
  cb.summary.reset();
  // The scratch record is the search's query signature: a replace during a
  // search changes that search's query.
  key_text(text, cb.rules, cb.query.data());
  uint64_t at = cb.pos;
  rc = lock_record_region(handle, at);
  if (rc < 0) return rc;
  retire_slices(cb);
  if (!cb.file->write_at(at, cb.query.data(), cb.L())) {
    unlock_record_region(handle);
    return BADWRITE;
  }
  return unlock_record_region(handle);
}

// Compares the two texts alone and reads no record; the handle only supplies the keying rules.
int Engine::verify(int handle, std::string_view source, std::string_view target, int type) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  return verify_text(source, target, type, cb->rules) ? 1 : 0;
}

}  // namespace kx::cfts
