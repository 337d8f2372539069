// Index files: any bytes given as the .NTX of a small valid table must be
// accepted only when every invariant holds; the tree walk, seeks and
// changes on whatever opened, and the raw reader on whatever did not, must
// run without a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/ntx.h"

namespace {

// A directory of this process's own, removed when the process ends.
struct WorkDir {
  std::string path;
  WorkDir()
      : path(std::filesystem::temp_directory_path() /
             ("kx_ntx_fuzz." + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::string& work_dir() {
  static WorkDir dir;
  return dir.path;
}

// A 40-record code table, made once and copied back before every input.
const std::string& table_bytes() {
  static std::string bytes = [] {
    std::string p = work_dir() + "/SEED.DBF";
    kx::xbase::Engine db(kx::posix_file_system(), kx::system_clock());
    // Every input is checked against this table: it must be whole.
    bool ok = db.create_table(p, {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}}).is_ok() &&
              db.use(p).is_ok();
    for (int i = 0; ok && i < 40; ++i)
      ok = db.append_blank().is_ok() &&
           db.replace("CODE", kx::Value(std::to_string(100 + (i * 7) % 40))).is_ok() &&
           db.replace("R_NO", kx::Value("1")).is_ok();
    if (!ok) std::abort();
    db.close_all();
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void put(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dbf = work_dir() + "/T.DBF", ntx = work_dir() + "/T.NTX";
  put(dbf, table_bytes().data(), table_bytes().size());
  put(ntx, data, size);
  {  // The raw reader over a file nobody checked.
    auto f =
        kx::xbase::NtxFile::open(kx::posix_file_system(), kx::system_clock(), ntx, false, true);
    if (f) {
      // Over any bytes these may fail; they must only never crash.
      (*f)->verify(40);
      (void)(*f)->all();
      auto e = (*f)->first();
      for (int i = 0; i < 50 && e && e->has_value(); ++i) e = (*f)->next(**e);
      (void)(*f)->last();
      (void)(*f)->seek("10");
      (void)(*f)->prev(kx::xbase::NtxEntry{std::string((*f)->key_len(), 'Z'), 1});
    }
  }
  kx::xbase::Engine db(kx::posix_file_system(), kx::system_clock());
  if (!db.use(dbf, {ntx})) return 0;
  if (!db.verify_index(1).ok()) std::abort();  // opened, so it passed the check
  int visited = 0;
  // The index passed the open's check, so the walk must see every record;
  // the changes after it may fail on what the check let through, but must
  // never crash.
  for (kx::Status st = db.go_top(); st && !db.eof() && visited < 100; st = db.skip(1)) ++visited;
  if (visited != 40) std::abort();
  (void)db.seek(kx::Value("12"));
  for (int i = 0; i < 5; ++i) {
    if (!db.append_blank()) break;
    (void)db.replace("CODE", kx::Value(std::to_string(i * 13)));
  }
  (void)db.go_to(3);
  (void)db.replace("CODE", kx::Value("ZZZ"));
  db.close_all();
  return 0;
}
