// A station of the table engine in its own process, driven line by line:
//   use <dbf> <exclusive 0|1> [ntx...]   -> ok | busy <message> | error <message>
//   goto <n> | rlock | unlock | close    -> ok / true / false
//   append <count> <prefix> [commit]     -> ok <records appended>
//       each (every change asked again while refused): append blank,
//       CODE = prefix + i, R_NO = "1", optionally commit, unlock
//   verify                               -> ok <keys> | error <message>
//   quit
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"

namespace {

std::string answer(const kx::Status& st) {
  if (st) return "ok";
  return (st.code() == kx::Err::Busy ? "busy " : "error ") + st.message();
}

}  // namespace

int main() {
  kx::xbase::Engine db(kx::posix_file_system(), kx::system_clock());
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string out;
    if (cmd == "use") {
      std::string dbf;
      int exclusive = 0;
      in >> dbf >> exclusive;
      std::vector<std::string> ntx;
      for (std::string p; in >> p;) ntx.push_back(p);
      db.set_exclusive(exclusive != 0);
      out = answer(db.use(dbf, ntx));
    } else if (cmd == "goto") {
      uint32_t n = 0;
      in >> n;
      out = answer(db.go_to(n));
    } else if (cmd == "rlock") {
      auto r = db.rlock();
      out = !r ? answer(r.status()) : (*r ? "true" : "false");
    } else if (cmd == "unlock") {
      db.unlock();
      out = "ok";
    } else if (cmd == "close") {
      db.close_all();
      out = "ok";
    } else if (cmd == "append") {
      int count = 0;
      std::string prefix, commit;
      in >> count >> prefix >> commit;
      int done = 0;
      kx::Status st;
      // Each change is asked again while another station's update lock
      // refuses it, as the program's waiting box does.
      auto patiently = [](auto change) {
        kx::Status got;
        for (int tries = 0; tries < 100000; ++tries) {
          got = change();
          if (got || got.code() != kx::Err::Busy) break;
        }
        return got;
      };
      for (int i = 0; i < count && st; ++i) {
        st = patiently([&] { return db.append_blank(); });
        if (st)
          st = patiently([&] { return db.replace("CODE", kx::Value(prefix + std::to_string(i))); });
        if (st) st = patiently([&] { return db.replace("R_NO", kx::Value("1")); });
        if (st && commit == "commit") st = db.commit();
        db.unlock();
        if (st) ++done;
      }
      out = st ? "ok " + std::to_string(done) : answer(st);
    } else if (cmd == "verify") {
      kx::xbase::IndexCheck c = db.verify_index(1);
      out = c.ok() ? "ok " + std::to_string(c.keys) : answer(c.status);
    } else if (cmd == "quit") {
      break;
    } else {
      out = "error unknown command " + cmd;
    }
    std::cout << out << std::endl;
  }
  return 0;
}
