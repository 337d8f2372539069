// One station transferring codes into the practice table, for the
// concurrency tests. Usage:
//   transfer_station DIR STATION FIRST COUNT
// Opens DIR/CHGTABLE.DBF shared in area 9 with both indexes (DIR is the
// current directory and drive C), prints "ready", waits for a line "go" on
// standard input, then transfers the codes X<FIRST> .. X<FIRST+COUNT-1>
// (four digits) with the description "STATION <STATION> CODE <n>", and
// prints "done <COUNT>". Any failure prints "error <message>" and exits 1.
#include <cstdio>
#include <iostream>
#include <string>

#include "app/app.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/core/program_end.h"
#include "platform/fs/file_system.h"
#include "search/transfer.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cout << "error usage" << std::endl;
    return 2;
  }
  const std::string dir = argv[1];
  const int station = std::stoi(argv[2]);
  const int first = std::stoi(argv[3]);
  const int count = std::stoi(argv[4]);
  try {
    kx::ScriptedConsole console;
    kx::MapEnvironment env;
    kx::App app(console, kx::posix_file_system(), env, dir);
    app.vars.set("MMDDSK", kx::Value("C"));
    app.vars.set("NETWORKED", kx::Value(true));
    app.db.set_exclusive(false);
    app.db.set_deleted(true);
    app.db.set_station(station);
    if (!app.db.select(9).is_ok()) throw kx::ProgramEnd{1, "select"};
    kx::Status st =
        app.db.use(dir + "/CHGTABLE.DBF", {dir + "/CHGTABLE.NTX", dir + "/CHGTABL2.NTX"});
    if (!st) throw kx::ProgramEnd{1, "open: " + st.message()};
    std::cout << "ready" << std::endl;
    std::string line;
    if (!std::getline(std::cin, line) || line != "go") return 3;
    for (int n = first; n < first + count; ++n) {
      char code[16];
      std::snprintf(code, sizeof code, "X%04d", n);
      kx::search::write_transfer(
          app, code, "STATION " + std::to_string(station) + " CODE " + std::to_string(n));
    }
    app.db.close_all();
    std::cout << "done " << count << std::endl;
    return 0;
  } catch (const kx::ProgramEnd& e) {
    std::cout << "error " << e.message << std::endl;
    return 1;
  }
}
