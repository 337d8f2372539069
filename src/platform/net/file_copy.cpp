#include "platform/net/file_copy.h"

#include <vector>

#include "platform/core/text.h"

namespace kx::net {
namespace {

using text::dir_of;

// Opens the work file for writing, refusing when another copy holds it.
Result<std::unique_ptr<File>> open_work_file(FileSystem& fs, const std::string& path) {
  auto f = fs.open(path, OpenMode::CreateNew);
  if (!f) {
    if (f.status().code() != Err::Invalid) return f.status();
    // A stale one from an earlier failure; never a link planted under the
    // name, whose target would be truncated and overwritten. A link is no
    // other copy's work file (copies write plain files): it goes, and the
    // work file is made new.
    f = fs.open(path, OpenMode::ReadWriteNoLink);
    if (!f && f.status().code() == Err::Invalid) {
      if (Status gone = fs.remove(path); !gone) return gone;
      f = fs.open(path, OpenMode::CreateNew);
    }
    if (!f) return f.status();
  }
  if (Status st = (*f)->lock(0, 0, LockKind::Exclusive); !st) return st;  // another copy's
  if (Status st = (*f)->truncate(0); !st) {
    f->reset();
    (void)fs.remove(path);
    return st;
  }
  return f;
}

Status copy_bytes(File& from, File& to) {
  std::vector<char> buf(64 * 1024);
  uint64_t off = 0;
  for (;;) {
    auto got = from.read_at(off, buf.data(), buf.size());
    if (!got) return got.status();
    if (*got == 0) break;
    if (Status st = to.write_at(off, buf.data(), *got); !st) return st;
    off += *got;
  }
  auto from_size = from.size();
  if (!from_size) return from_size.status();
  if (*from_size != off) return Status(Err::Io, "source changed size while copied: " + from.path());
  return to.sync();
}

}  // namespace

std::string copy_work_path(const std::string& target) {
  std::string base = text::base_name(target);
  auto dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  if (base.size() > 7) base.resize(7);
  std::string dir = dir_of(target);
  return (dir == "/" ? "" : dir) + "/~" + base + ".$$$";
}

Status copy_file_atomic(FileSystem& fs, const std::string& source, const std::string& target,
                        const RenameOver& rename_over) {
  auto src = fs.open(source, OpenMode::Read);
  if (!src) return src.status();
  const std::string work = copy_work_path(target);
  if (work == source) return Status(Err::Invalid, "cannot copy a work file over itself: " + source);
  auto dst = open_work_file(fs, work);
  if (!dst) return dst.status();
  // The work file stays locked through the rename, so no other copy can
  // truncate it between the last write and the rename.
  Status st = copy_bytes(**src, **dst);
  if (st) st = fs.keep_mode(target, work);
  if (st) st = rename_over ? rename_over(dst->get(), work, target) : fs.rename(work, target);
  if (!st) (void)fs.remove(work);
  dst->reset();
  if (!st) return st;
  // The rename is done: the target is the complete copy. A failing directory
  // sync only means the rename might not survive a power cut; report it.
  return fs.sync_dir(dir_of(target));
}

}  // namespace kx::net
