// Another station in its own process: a whole program state (App) over the
// data directory given, joined to its station registry, driving the table
// engine on command from standard input, one command a line:
//   use NAME       open D:NAME.DBF shared in area 1
//   excl NAME      open it exclusively
//   lock R         go to record R and lock it
//   flock          lock the whole table
//   unlock         release this area's locks
//   close          close the table
//   hold FILE OFFSET LENGTH
//                  lock those bytes of D:FILE exclusively through an open
//                  file description of its own, as a station stopped in
//                  the middle of a change holds its lock byte
//   release        let go of the bytes held
//   quit
// Answers "station N" once joined, then "ok", "busy" or "error TEXT".
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "data/network.h"
#include "platform/console/scripted_console.h"

using namespace kx;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: data_station DATA_DIR NAME\n";
    return 2;
  }
  ScriptedConsole console;
  MapEnvironment env({{"KORVALEX_DRIVE_D", argv[1]}, {"KORVALEX_STATION", argv[2]}});
  App app(console, posix_file_system(), env, argv[1]);
  app.vars.set("MMDDSK", "D");
  app.db.set_exclusive(false);
  std::cout << "station " << data::join_station(app) << std::endl;
  std::vector<std::unique_ptr<File>> held;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd >> arg;
    if (cmd == "quit") break;
    Status st;
    bool refused = false;
    if (cmd == "use" || cmd == "excl") {
      app.db.set_exclusive(cmd == "excl");
      (void)app.db.select(1);
      st = app.db.use(data::host_of(app, "D:" + arg + ".DBF"));
      app.db.set_exclusive(false);
      refused = st.code() == Err::Busy;
    } else if (cmd == "lock" || cmd == "flock") {
      if (cmd == "lock") st = app.db.go_to(static_cast<uint32_t>(std::stoul(arg)));
      if (st) {
        auto r = cmd == "lock" ? app.db.rlock() : app.db.flock();
        if (!r)
          st = r.status();
        else
          refused = !*r;
      }
    } else if (cmd == "unlock") {
      app.db.unlock();
    } else if (cmd == "close") {
      app.db.close();
    } else if (cmd == "hold") {
      uint64_t off = 0, len = 0;
      in >> off >> len;
      auto f = posix_file_system().open(data::host_of(app, "D:" + arg), OpenMode::ReadWrite);
      if (!f) {
        st = f.status();
      } else {
        st = (*f)->lock(off, len, LockKind::Exclusive);
        refused = st.code() == Err::Busy;
        if (st) held.push_back(std::move(*f));
      }
    } else if (cmd == "release") {
      held.clear();  // closing each description lets go of its bytes
    } else {
      st = Status(Err::Invalid, "unknown command " + cmd);
    }
    if (refused)
      std::cout << "busy" << std::endl;
    else if (!st)
      std::cout << "error " << st.message() << std::endl;
    else
      std::cout << "ok" << std::endl;
  }
  return 0;
}
