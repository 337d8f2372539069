// Table files: any bytes given as a .DBF (and as its .DBT) must open as a
// table or be refused with an error, and every move, read and write on a
// table that opened must run without a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"

namespace {

// A directory of this process's own, removed when the process ends.
struct WorkDir {
  std::string path;
  WorkDir()
      : path(std::filesystem::temp_directory_path() /
             ("kx_dbf_fuzz." + std::to_string(::getpid()))) {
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

void put(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dbf = work_dir() + "/T.DBF";
  put(dbf, data, size);
  put(work_dir() + "/T.DBT", data, size);
  kx::xbase::Engine db(kx::posix_file_system(), kx::system_clock());
  if (!db.use(dbf)) return 0;
  const auto& fields = db.fields();
  if (fields.empty()) std::abort();
  int visited = 0;
  // Over any bytes the moves and changes may fail; they must only never
  // crash, and what they read must have the field's length.
  for (kx::Status st = db.go_top(); st && !db.eof() && visited < 300; st = db.skip(1), ++visited) {
    for (size_t i = 0; i < fields.size(); ++i) {
      auto v = db.field(static_cast<int>(i));
      if (v && fields[i].type == 'C' && v->str().size() != static_cast<size_t>(fields[i].len))
        std::abort();
    }
  }
  (void)db.go_bottom();
  (void)db.skip(-2);
  db.set_deleted(true);
  (void)db.go_top();
  if (db.append_blank()) {
    if (db.recno() != db.lastrec()) std::abort();
    (void)db.replace(fields[0].name, kx::xbase::blank_value(fields[0]));
    (void)db.delete_record();
  }
  (void)db.index_on(fields[0].type == 'M' ? "\"x\"" : fields[0].name, work_dir() + "/T.NTX");
  db.close_all();
  return 0;
}
