// Fuzz target for the full-text engine's reader of outside bytes: the input
// is a .IA file (after one control byte) on an in-memory file system; the
// engine opens it and runs searches, entry tests, rewrites and appends on
// it. Any result code is fine; a crash, an overrun or a hang is not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "fulltext/cfts.h"
#include "platform/fs/file_system.h"

namespace {

using namespace kx;

// The cap holds for writes and truncates alike, so a damaged input that sends the engine to a far
// offset gets an error back instead of using up the process's memory.
constexpr uint64_t kMaxFile = uint64_t{4} << 20;  // writes beyond: disk full

// A handle on bytes it shares with MemFileSystem::files. Two handles on one path see each other's
// writes, and a handle keeps its bytes alive after the path is removed. Locks are granted without
// any record of them.
class MemFile final : public File {
 public:
  MemFile(std::shared_ptr<std::string> data, std::string path)
      : data_(std::move(data)), path_(std::move(path)) {}
  Result<size_t> read_at(uint64_t off, void* buf, size_t n) override {
    // Reading at or past the end gives 0 bytes, not an error. The test comes first so that the
    // subtraction in the next line cannot wrap below zero.
    if (off >= data_->size()) return size_t{0};
    size_t k = std::min<uint64_t>(n, data_->size() - off);
    std::copy_n(data_->data() + off, k, static_cast<char*>(buf));
    return k;
  }
  Status write_at(uint64_t off, const void* buf, size_t n) override {
    if (off + n > kMaxFile) return Status(Err::NoSpace, "disk full");
    // A gap before the write is filled with zero bytes: 2 bytes written at 10 into a 4-byte file
    // make it 12 long, with bytes 4 to 9 zero.
    if (data_->size() < off + n) data_->resize(off + n, '\0');
    std::copy_n(static_cast<const char*>(buf), n, data_->data() + off);
    return {};
  }
  Result<uint64_t> size() override { return uint64_t{data_->size()}; }
  Status truncate(uint64_t length) override {
    if (length > kMaxFile) return Status(Err::NoSpace, "disk full");
    data_->resize(length);
    return {};
  }
  Status sync() override { return {}; }
  Status lock(uint64_t, uint64_t, LockKind) override { return {}; }
  Status unlock(uint64_t, uint64_t) override { return {}; }
  Result<LockProbe> probe_lock(uint64_t, uint64_t, LockKind) override { return LockProbe{}; }
  const std::string& path() const override { return path_; }

 private:
  std::shared_ptr<std::string> data_;
  std::string path_;
};

class MemFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::shared_ptr<std::string>> files;
  // Read and ReadWrite refuse a missing path and CreateNew refuses an existing one. Create empties
  // the shared string in place, so handles already open on it see the file emptied too.
  Result<std::unique_ptr<File>> open(const std::string& path, OpenMode mode) override {
    auto it = files.find(path);
    if (mode == OpenMode::CreateNew && it != files.end()) return Status(Err::Invalid, "exists");
    if ((mode == OpenMode::Read || mode == OpenMode::ReadWrite) && it == files.end())
      return Status(Err::NotFound, "missing");
    if (it == files.end()) it = files.emplace(path, std::make_shared<std::string>()).first;
    if (mode == OpenMode::Create) it->second->clear();
    return std::unique_ptr<File>(new MemFile(it->second, path));
  }
  bool exists(const std::string& path) override { return files.count(path) != 0; }
  Status remove(const std::string& path) override {
    files.erase(path);
    return {};
  }
  Status rename(const std::string&, const std::string&) override {
    return Status(Err::Unsupported, "no");
  }
  Result<std::vector<DirEntry>> list_dir(const std::string&) override {
    return std::vector<DirEntry>{};
  }
  Status make_dir(const std::string&) override { return {}; }
  Result<int64_t> free_space(const std::string&) override { return int64_t{1} << 30; }
  bool is_remote(const std::string&) override { return false; }
  Status sync_dir(const std::string&) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  MemFileSystem fs;
  fs.files["/d/X.IA"] = std::make_shared<std::string>(bytes);
  cfts::Engine engine(fs);
  const int mode = (control & 1) ? 2 : 1;
  // The bits above the lowest give 1 to 24: control 47 gives 23 % 24 + 1 = 24, control 49 gives 24
  // % 24 + 1 = 1. The same bits choose the change calls below, so the two vary together.
  const int kb = 1 + (control >> 1) % 24;
  int h = engine.open("/d/X.IA", kb, mode);
  if (h < 0) return 0;

  // Queries and texts taken from the input itself.
  std::string q1 = bytes.substr(bytes.size() > 600 ? 600 : 0, 12);
  std::string q2 = bytes.size() > 20 ? bytes.substr(17, 5) : std::string("AB");
  for (const std::string& q : {q1, q2, std::string()}) {
    // A refused query ends the query loop only; the entry tests and changes below still run on the
    // open handle.
    if (engine.set(h, q) != 1) break;
    // The count bounds the run if next keeps reporting hits.
    for (int i = 0; i < 200000; ++i)
      if (engine.next(h) <= 0) break;
  }
  engine.next(h);
  // Small record numbers are mixed with zero, a negative one and the largest 32-bit value, to try
  // both ends of the range checks.
  for (int32_t n : {1, 2, 3, -1, 0, 1000, 2147483647}) {
    engine.ifdel(h, n);
    if (control & 2) engine.del(h, n);
    if (control & 4) engine.undel(h, n);
    if (control & 8) engine.replace(h, q1, n);
  }
  for (int type = 0; type <= 5; ++type) engine.verify(h, bytes.substr(0, 300), q2, type);
  if (control & 16) {
    for (int i = 0; i < 70; ++i) engine.add(h, q1);
    engine.recn(h);
    engine.set(h, q2);
    engine.next(h);
  }
  engine.close(h);
  return 0;
}
