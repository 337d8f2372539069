// One station of the load test: the whole program (start-up, MASTER MENU,
// search menu, search screen, transfer box, shut-down) over a scripted
// console whose keys come from what the screen shows, as a user at the
// front desk would type them. Usage:
//
//   load_station WORKDIR DATADIR NAME SECONDS SEED CODE[,CODE...] [load:DIR]
//
// WORKDIR is this station's current directory (its configuration files),
// DATADIR the shared data drive D. The station prints "ready" once built,
// waits for a line "go" on standard input, then runs the program: for
// SECONDS of real time from its first MASTER MENU it searches and
// transfers, then leaves through the MASTER MENU's "Exit System". Each pass
// of the search menu is, in a seeded order, a code search for the next
// code of its list followed by T (transfer, description confirmed as
// shown) or a description search with N (next match).
//
// With load:DIR the station first loads the distribution files: drive A is
// DIR, and from the MASTER MENU it goes to (U)tilities, (L)oad, drive A,
// and accepts every suggested file and its "Continue (Y/N):". At the first
// file it prints "files", then waits for a line "load" on standard input
// before it goes on, so that others can be started against a load that
// has not yet begun. After "N" at "Load another disk (Y/N):" and the
// rebuild it leaves the utilities, and its SECONDS of searching start at
// the MASTER MENU that follows.
//
// Times T are microseconds of the system's monotonic clock, the same for
// every process on the machine. Output, one line each:
//   transfer CODE               a transfer confirmed in the ORSAMI box
//   search code|description     a search that reached its list
//   box HEADLINE|NAME,NAME...\tMS
//                               a waiting box as it appeared (the names it
//                               listed as holders), MS after the start
//   stuck HEADLINE              a box that stayed 30 s (given up with Esc)
//   error TEXT                  "Retry? (Y/N)" or an unknown screen
//   go T                        the program started
//   menu T                      the first MASTER MENU (of the searching)
//   utilities T                 the loading station in the UTILITIES menu
//   files T                     the load's first file prompt
//   loading T                   the line "load" read: the files follow
//   file NAME                   a file accepted at the load's prompt
//   load over T                 the UTILITIES menu back after the rebuild
//   station N                   its station number in the registry
//   ended at MS                 when the program returned
//   end STATUS [MESSAGE]        how the program ended
#include <chrono>
#include <cstdio>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "platform/console/keys.h"
#include "platform/console/scripted_console.h"
#include "platform/core/environment.h"
#include "platform/core/program_end.h"
#include "platform/core/text.h"
#include "platform/fs/file_system.h"
#include "shell/startup.h"

namespace {

// What the box line gives in place of holders for a box without a station
// list (the load test knows it by this text).
constexpr const char* kFixedBox = "(fixed)";

using Clock = std::chrono::steady_clock;

long long at_us(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}
long long now_us() { return at_us(Clock::now()); }

std::string trim(const std::string& s) { return std::string(kx::text::trim(s)); }

struct Driver {
  std::vector<std::string> codes;
  std::mt19937 rng;
  int seconds = 0;
  Clock::time_point started, deadline;
  bool searching = false;  // the first MASTER MENU of the searching seen
  size_t next_code = 0;

  // The load of a loading station, in the order it goes.
  enum class Load { None, Menu, Drive, Files, Rebuild, Over } load = Load::None;
  bool files_announced = false;

  // What the current pass of the search menu is doing.
  enum class Pass { None, Code, Description } pass = Pass::None;
  std::string code;          // the code searched for
  bool transferred = false;  // T pressed in this pass
  int nexts = 0;             // N pressed in this pass
  bool listed = false;       // the list of this pass was seen
  bool answered = false;     // "Correct (Y/N):" answered, the box still up

  std::string last_box;
  Clock::time_point box_since;
  bool box_given_up = false;

  bool time_up() const { return searching && Clock::now() >= deadline; }

  static bool row_has(const kx::ScriptedConsole& c, int row, const std::string& text) {
    return c.row_text(row).find(text) != std::string::npos;
  }

  // The keys of the load screens; false when the screen is none of them
  // (the searching goes on). While a file is read, converted and indexed
  // the prompts of the steps before stay on the screen: keys are typed only
  // at the prompt the load is at.
  bool on_load(kx::ScriptedConsole& c) {
    switch (load) {
      case Load::None:
      case Load::Over:
        return false;
      case Load::Menu:
        if (has(c, "UTILITIES") && has(c, "(L)oad")) {
          std::cout << "utilities " << now_us() << "\n";
          c.push_key('L');
          load = Load::Drive;
        } else if (has(c, "MASTER MENU")) {
          c.push_key('U');
        } else {
          return false;
        }
        return true;
      case Load::Drive:
        if (!has(c, "Floppy disk input drive:")) return false;
        c.push_key(kx::keys::kEnter);  // drive A
        load = Load::Files;
        return true;
      case Load::Files:
        if (row_has(c, 20, "Load another disk (Y/N):")) {
          c.push_key('N');
          c.push_key(kx::keys::kEnter);
          load = Load::Rebuild;
        } else if (row_has(c, 20, "Continue (Y/N):")) {
          c.push_key(kx::keys::kEnter);
        } else if (row_has(c, 19, "Download file name.....:") &&
                   trim(c.text_at(20, 19, 41)).empty()) {
          if (!files_announced) {
            files_announced = true;
            std::cout << "files " << now_us() << std::endl;
            std::string line;
            if (!std::getline(std::cin, line) || line != "load")
              std::cout << "error no line \"load\"\n";
            std::cout << "loading " << now_us() << "\n";
          }
          std::cout << "file " << trim(c.text_at(19, 46, 14)) << "\n";
          c.push_key(kx::keys::kEnter);
        }
        return true;  // a file being read and converted: nothing to type
      case Load::Rebuild:
        if (has(c, "UTILITIES") && has(c, "(L)oad")) {
          std::cout << "load over " << now_us() << "\n";
          c.push_key(kx::keys::kEsc);
          load = Load::Over;
        }
        return true;
    }
    return false;
  }

  static bool has(const kx::ScriptedConsole& c, const std::string& text) {
    for (int r = 0; r < kx::VideoState::kRows; ++r)
      if (c.row_text(r).find(text) != std::string::npos) return true;
    return false;
  }

  // The waiting box as it stands: "HEADLINE|NAME,NAME". The box of a
  // refused append says which table and names nobody: "HEADLINE|" plus
  // kFixedBox.
  static std::string box_text(const kx::ScriptedConsole& c) {
    const std::string add_line = trim(c.text_at(10, 9, 61));
    if (add_line.rfind("Unable to add a record in ", 0) == 0) return add_line + "|" + kFixedBox;
    std::string headline = trim(c.text_at(9, 6, 69));
    std::string names;
    int name_col = -1;
    for (int r = 10; r < 24; ++r) {
      const std::string row = c.text_at(r, 6, 69);
      if (row.find("Currently attempting") != std::string::npos) break;
      if (name_col < 0) {
        for (const char* prefix : {"This record is locked by:  ", "This file is locked by:  ",
                                   "This file is in use by:  "}) {
          size_t at = row.find(prefix);
          if (at != std::string::npos) {
            name_col = static_cast<int>(at + std::string(prefix).size());
            names = trim(row.substr(static_cast<size_t>(name_col)));
            break;
          }
        }
        if (name_col < 0 && r > 10) break;  // a fixed box: no station list
        continue;
      }
      std::string more = trim(row.substr(static_cast<size_t>(name_col)));
      if (!more.empty()) names += "," + more;
    }
    return headline + "|" + names;
  }

  void start_pass(kx::ScriptedConsole& c) {
    transferred = false;
    nexts = 0;
    listed = false;
    if (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
      static const char* kKeys[] = {"CHOLERA", "FEVER", "FRACTURE", "DIABETES", "ANEMIA"};
      pass = Pass::Description;
      code.clear();
      c.push_text("D");
      c.push_text(kKeys[std::uniform_int_distribution<int>(0, 4)(rng)]);
      c.push_keys({kx::keys::kEnter, kx::keys::kEnter, kx::keys::kEnter});
    } else {
      pass = Pass::Code;
      code = codes[next_code++ % codes.size()];
      c.push_text("C");
      c.push_text(code);
      c.push_key(kx::keys::kEnter);
    }
  }

  void on_read(kx::ScriptedConsole& c) {
    if (has(c, "Press ESC to quit")) {
      const std::string box = box_text(c);
      if (box != last_box) {
        std::cout
            << "box " << box << "\t"
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()
            << "\n";
        last_box = box;
        box_since = Clock::now();
        box_given_up = false;
      } else if (!box_given_up && Clock::now() - box_since > std::chrono::seconds(30)) {
        std::cout << "stuck " << box << "\n";
        box_given_up = true;
        c.push_key(kx::keys::kEsc);
      }
      // A user waits two seconds between tries; a millisecond here keeps
      // twenty stations from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return;
    }
    last_box.clear();
    const bool update_box = has(c, "< ORSAMI ICD-9-CM UPDATE >");
    if (!update_box) answered = false;
    if (update_box && answered) {
      // The confirmed transfer writing (the box stays up until it is done):
      // a wait here (a tick between tries of a lock) takes a tick of real
      // time, as on a terminal.
      std::this_thread::sleep_for(std::chrono::milliseconds(55));
      return;
    }
    if (c.pending_keys() > 0) return;
    if (has(c, "Retry? (Y/N)")) {
      std::cout << "error " << trim(c.row_text(0)) << "\n";
      c.push_key('N');
      return;
    }
    if (has(c, "Exit System")) {
      c.push_key('Y');
      return;
    }
    if (has(c, "IS DATE CORRECT (Y/N).")) {
      c.push_key(kx::keys::kEnter);
      return;
    }
    if (on_load(c)) return;
    if (!searching && has(c, "MASTER MENU")) {
      searching = true;
      deadline = Clock::now() + std::chrono::seconds(seconds);
      std::cout << "menu " << now_us() << "\n";
    }
    if (update_box && has(c, "Correct (Y/N):")) {
      std::cout << "transfer " << trim(c.text_at(9, 20, 6)) << "\n";
      c.push_key(kx::keys::kEnter);
      answered = true;
    } else if (has(c, "** SEARCHING **")) {
      // the search polls for Esc: nothing to type
    } else if (c.text_at(24, 0, 80).find("<ESC>=Exit >") != std::string::npos) {
      // The list of a search.
      if (!listed) {
        std::cout << "search " << (pass == Pass::Code ? "code" : "description") << "\n";
        listed = true;
      }
      if (time_up()) {
        c.push_key(kx::keys::kEsc);
      } else if (pass == Pass::Code && !transferred) {
        transferred = true;
        if (trim(c.text_at(2, 4, 6)) == code)
          c.push_key('T');
        else
          c.push_key(kx::keys::kEsc);
      } else if (pass == Pass::Description && nexts < 2) {
        ++nexts;
        c.push_key('N');
      } else {
        c.push_key(kx::keys::kEsc);
      }
    } else if (has(c, "SEARCH ON")) {
      if (has(c, " key 1:") || has(c, "  code:")) {
        c.push_key(kx::keys::kEsc);  // a field waiting with nothing typed: leave it
      } else if (time_up()) {
        c.push_key(kx::keys::kEsc);
      } else {
        start_pass(c);
      }
    } else if (has(c, "MASTER MENU")) {
      c.push_key(time_up() ? kx::keys::kEsc : 'S');
    } else {
      std::cout << "error unknown screen: " << trim(c.row_text(0)) << "|" << trim(c.row_text(12))
                << "\n";
      c.push_key(kx::keys::kEsc);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    std::cout << "error usage" << std::endl;
    return 2;
  }
  const std::string work = argv[1], data = argv[2], name = argv[3];
  // Every line goes out as it is written: the test acts on some of them
  // while the station runs.
  std::cout << std::unitbuf;
  Driver d;
  d.seconds = std::stoi(argv[4]);
  std::string drive_a;
  if (argc == 8) {
    const std::string role = argv[7];
    if (role.rfind("load:", 0) != 0) {
      std::cout << "error usage" << std::endl;
      return 2;
    }
    drive_a = role.substr(5);
    d.load = Driver::Load::Menu;
  }
  d.rng.seed(static_cast<unsigned>(std::stoul(argv[5])));
  std::stringstream list(argv[6]);
  for (std::string c; std::getline(list, c, ',');) d.codes.push_back(c);

  kx::ScriptedConsole console;
  kx::MapEnvironment env({{"KORVALEX_DRIVE_D", data},
                          {"KORVALEX_NETWORK", "1"},
                          {"KORVALEX_STATION", name},
                          {"KORVALEX_DISKSPACE_C", "50000000"},
                          {"KORVALEX_DISKSPACE_D", "50000000"}});
  if (!drive_a.empty()) env.set("KORVALEX_DRIVE_A", drive_a);
  kx::App app(console, kx::posix_file_system(), env, work);
  console.set_read_hook([&](kx::ScriptedConsole& c) { d.on_read(c); });
  std::cout << "ready" << std::endl;
  std::string line;
  if (!std::getline(std::cin, line) || line != "go") return 3;
  d.started = Clock::now();
  std::cout << "go " << at_us(d.started) << "\n";
  int status = 0;
  std::string message;
  try {
    status = kx::shell::ICD9X(app, "");
  } catch (const kx::ProgramEnd& e) {
    status = e.status;
    message = e.message;
  }
  std::cout << "station " << app.db.station() << "\n";
  std::cout
      << "ended at "
      << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - d.started).count()
      << "\n";
  std::cout << "end " << status << (message.empty() ? "" : " " + message) << std::endl;
  return status == 0 ? 0 : 1;
}
