/*
 * Hands out station numbers by locking fixed-size slots of one shared file: slot s starts at byte
 * s * kSlotSize, and slot 0 holds the signature. join() takes the first slot it can lock, writes
 * the name there and keeps the file open, because closing it would drop the lock and give up the
 * number. file_, dir_ and station_ are set together by join() and cleared together by leave().
 */
#include "platform/net/station_registry.h"

#include <array>
#include <cstring>

#include "platform/net/lock_tags.h"

namespace kx::net {
namespace {

constexpr char kSignature[] = "KORVALEX STATIONS";

std::string registry_path(const std::string& dir) { return dir + "/" + kRegistryName; }

// Opens the registry read-write, creating it (with its signature) when it
// does not exist yet. Two stations creating it at once both end up with the
// same file: the loser of CreateNew opens the winner's.
Result<std::unique_ptr<File>> open_registry(FileSystem& fs, const std::string& path) {
  // The registry is there on every start but the first.
  auto existing = fs.open(path, OpenMode::ReadWrite);
  if (existing || existing.status().code() != Err::NotFound) return existing;
  auto created = fs.open(path, OpenMode::CreateNew);
  if (created) {
    // Fills slot 0 only, so a station that opens the file before this write can already take slot
    // 1 without a clash.
    std::array<char, kSlotSize> head{};
    std::memcpy(head.data(), kSignature, sizeof kSignature - 1);
    if (Status st = (*created)->write_at(0, head.data(), head.size()); !st) return st;
    return std::move(*created);
  }
  if (created.status().code() != Err::Invalid) return created.status();
  return fs.open(path, OpenMode::ReadWrite);
}

std::array<char, kSlotSize> slot_bytes(const std::string& name) {
  std::array<char, kSlotSize> b{};
  // One byte stays zero to end the name. The zero fill also wipes an older, longer name: ANN
  // written over ROBERTA leaves no tail.
  size_t n = name.size() < kSlotSize - 1 ? name.size() : kSlotSize - 1;
  std::memcpy(b.data(), name.data(), n);
  return b;
}

}  // namespace

Result<int> StationRegistry::join(const std::string& dir, const std::string& name) {
  // Joining the same directory again only rewrites the name; a second scan would find this
  // station's own lock busy and take another number.
  if (file_ && dir == dir_) {
    auto b = slot_bytes(name);
    if (Status st =
            file_->write_at(kSlotSize * static_cast<uint64_t>(station_), b.data(), b.size());
        !st)
      return st;
    return station_;
  }
  leave();
  auto opened = open_registry(fs_, registry_path(dir));
  if (!opened) return opened.status();
  std::unique_ptr<File> f = std::move(*opened);
  for (int s = 1; s <= kMaxStation; ++s) {
    uint64_t off = kSlotSize * static_cast<uint64_t>(s);
    Status st = f->lock(off, kSlotSize, LockKind::Exclusive);
    // Only a held slot moves the scan on; any other lock error ends it.
    if (st.code() == Err::Busy) continue;
    if (!st) return st;
    auto b = slot_bytes(name);
    if (Status w = f->write_at(off, b.data(), b.size()); !w) {
      release_lock(*f, off, kSlotSize);
      return w;
    }
    // Kept only once the name is written, so a failed join leaves the object without a station.
    file_ = std::move(f);
    dir_ = dir;
    station_ = s;
    return s;
  }
  return Status(Err::Busy, "every station slot of " + registry_path(dir) + " is in use");
}

void StationRegistry::leave() {
  if (!file_) return;
  // The name is cleared before the unlock: afterwards another station may own the slot, and the
  // zeros would erase its name.
  uint64_t off = kSlotSize * static_cast<uint64_t>(station_);
  std::array<char, kSlotSize> zero{};
  (void)file_->write_at(off, zero.data(), zero.size());  // best effort: a stale name is harmless
  (void)file_->unlock(off, kSlotSize);
  file_.reset();
  dir_.clear();
  station_ = 0;
}

std::string StationRegistry::name_of(const std::string& dir, int station) {
  if (station < 1 || station > kMaxStation) return "";
  std::array<char, kSlotSize> b{};
  size_t got = 0;
  if (file_ && dir == dir_) {
    auto r = file_->read_at(kSlotSize * static_cast<uint64_t>(station), b.data(), b.size());
    if (!r) return "";
    got = *r;
  } else {
    auto f = fs_.open(registry_path(dir), OpenMode::Read);
    if (!f) return "";
    auto r = (*f)->read_at(kSlotSize * static_cast<uint64_t>(station), b.data(), b.size());
    if (!r) return "";
    got = *r;
  }
  std::string name;
  // A slot past the end of the file reads 0 bytes and gives "".
  for (size_t i = 0; i < got && i < kSlotSize - 1 && b[i] != '\0'; ++i) {
    // Unsigned, or bytes from 0x80 up could compare as negative and turn into '?'.
    unsigned char c = static_cast<unsigned char>(b[i]);
    name.push_back(c < 0x20 ? '?'
                            : static_cast<char>(c));  // a damaged slot never draws control bytes
  }
  return name;
}

}  // namespace kx::net
