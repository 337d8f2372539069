// The engine-wide handle table and lock table, buffer set-up, and the lock,
// unlock and commit steps of the file layer.
#include <algorithm>
#include <new>

#include "fulltext/cfts.h"
#include "fulltext/control_block.h"

namespace kx::cfts {

Engine::Engine(FileSystem& fs) : fs_(fs) {}

Engine::~Engine() = default;  // each ControlBlock closes its File, writing nothing

// A handle is only a slot index, so an index out of range or a slot not in use gives null. The
// public steps below turn that null into BADHANDLE.
ControlBlock* Engine::block(int handle) {
  if (handle < 0 || handle >= kHandleSlots) return nullptr;
  Slot& s = slots_[static_cast<size_t>(handle)];
  return s.in_use ? s.cb.get() : nullptr;
}

const ControlBlock* Engine::block(int handle) const {
  if (handle < 0 || handle >= kHandleSlots) return nullptr;
  const Slot& s = slots_[static_cast<size_t>(handle)];
  return s.in_use ? s.cb.get() : nullptr;
}

// Lowest free slot, with a fresh control block. -> slot, -17, -2.
int Engine::take_slot(bool shared) {
  for (int i = 0; i < kHandleSlots; ++i) {
    Slot& s = slots_[static_cast<size_t>(i)];
    if (s.in_use) continue;
    // The non-throwing new lets a failed allocation come back as MEMERR, and the slot stays free
    // because in_use is set only afterwards.
    s.cb.reset(new (std::nothrow) ControlBlock());
    if (!s.cb) return MEMERR;
    s.in_use = true;
    s.shared = shared;
    s.record_lock = -1;
    return i;
  }
  return NOMOREHANDLES;
}

// Frees the slot and its control block (closing the file, if any, and with
// it every lock it held), and the lock-table entry it held.
void Engine::give_back(int handle) {
  Slot& s = slots_[static_cast<size_t>(handle)];
  // The lock-table entry points at this handle's File, so it is cleared before the control block,
  // and the File with it, is destroyed.
  if (s.record_lock >= 0) locks_[static_cast<size_t>(s.record_lock)] = LockEntry{};
  s.cb.reset();
  s.in_use = false;
  s.shared = false;
  s.record_lock = -1;
}

// Needs a slot that is already taken and a header already decoded, since L and the count size
// everything. A buffer of 8 KB with L = 32 holds 8192 / 32 = 256 records; a shared handle always
// gets 1 KB, whatever was asked for.
int Engine::set_up_buffers(int handle, int buffer_kb) {
  Slot& s = slots_[static_cast<size_t>(handle)];
  ControlBlock& cb = *s.cb;
  int kb = s.shared ? 1 : std::clamp(buffer_kb, 1, 63);
  const uint32_t L = cb.L();
  cb.capacity = static_cast<uint32_t>(kb) * 1024 / L;
  cb.word_count = L / 2;
  // Bitmap bytes: a quarter of the count at open (16-bit), at most 8191, and
  // never fewer bits than one buffer of records.
  int32_t quarter = static_cast<int32_t>(cb.count()) >> 2;
  // The low 16 bits are read as signed: a count of 200000 gives a quarter of 50000, which becomes
  // -15536 and so takes the minimum below. A smaller bitmap only makes a search plan more chunks.
  int32_t bytes = static_cast<int16_t>(static_cast<uint16_t>(quarter & 0xFFFF));
  if (bytes > 8191) {
    bytes = 8191;
  } else if (bytes * 8 < static_cast<int32_t>(cb.capacity)) {
    // For a capacity of 64 this gives 9 bytes, or 72 bits, enough for one full buffer.
    bytes = static_cast<int32_t>(cb.capacity / 8 + 1);
  }
  try {
    cb.query.assign(L, 0);
    cb.buffer.allocate(static_cast<size_t>(kb) * 1024);
    cb.word_list.assign(cb.word_count, 0);
    cb.bitmap.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    return MEMERR;
  }
  return 1;
}

int Engine::lock_header(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  if (!slots_[static_cast<size_t>(handle)].shared) return 1;
  if (!cb->file->lock(0, kHeaderSize, LockKind::Exclusive)) return LOCKFAILED;
  return 1;
}

int Engine::unlock_header(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  if (!slots_[static_cast<size_t>(handle)].shared) return 1;
  if (!cb->file->unlock(0, kHeaderSize)) return CANNOTUNLOCK;
  return 1;
}

// The file position moves to the record even on an exclusive handle or when the lock then fails. A
// handle holds at most one record lock, so a second request before the unlock returns LOCKFAILED.
int Engine::lock_record_region(int handle, uint64_t offset) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  Slot& s = slots_[static_cast<size_t>(handle)];
  cb->pos = offset;
  if (!s.shared) return 1;
  if (s.record_lock != -1) return LOCKFAILED;
  // The free entry is found before the file is locked, so a full table needs no lock undone.
  auto free_entry = std::find_if(locks_.begin(), locks_.end(),
                                 [](const LockEntry& e) { return e.file == nullptr; });
  if (free_entry == locks_.end()) return NOMORELOCKS;
  if (!cb->file->lock(offset, cb->L(), LockKind::Exclusive)) return LOCKFAILED;
  *free_entry = LockEntry{cb->file.get(), offset, cb->L()};
  s.record_lock = static_cast<int>(free_entry - locks_.begin());
  return 1;
}

// With no lock recorded this succeeds, which lets exclusive handles share the callers' path. When
// the file refuses the unlock, the entry and record_lock stay as they are, still describing the
// lock.
int Engine::unlock_record_region(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  Slot& s = slots_[static_cast<size_t>(handle)];
  if (s.record_lock == -1) return 1;
  LockEntry& e = locks_[static_cast<size_t>(s.record_lock)];
  if (!cb->file->unlock(e.start, e.length)) return CANNOTUNLOCK;
  e = LockEntry{};
  s.record_lock = -1;
  return 1;
}

// Only syncs the file; entries still pending in the buffer are not flushed here.
int Engine::commit(int handle) {
  ControlBlock* cb = block(handle);
  if (!cb) return BADHANDLE;
  if (!cb->file->sync()) return BADCOMMIT;
  return 1;
}

HandleInfo Engine::info(int handle) const {
  HandleInfo hi;
  const ControlBlock* cb = block(handle);
  if (!cb) return hi;
  const Slot& s = slots_[static_cast<size_t>(handle)];
  hi.in_use = true;
  hi.shared = s.shared;
  hi.record_lock = s.record_lock;
  hi.record_length = cb->L();
  hi.capacity = cb->capacity;
  hi.bitmap_bytes = static_cast<uint32_t>(cb->bitmap.size());
  hi.working_count = cb->count();
  hi.pending = cb->pending;
  hi.appending = cb->appending;
  hi.header_dirty = cb->header_dirty;
  hi.cache_valid = cb->cache_valid;
  hi.chunks_planned = cb->search.chunks_planned;
  hi.blocks_per_chunk = cb->search.blocks_per_chunk;
  return hi;
}

}  // namespace kx::cfts
