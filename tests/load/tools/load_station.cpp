// One station of the load test: the whole program (start-up, MASTER MENU,
// search menu, search screen, transfer box, shut-down) over a scripted
// console whose keys come from what the screen shows, as a user at the
// front desk would type them. Usage:
//
//   load_station WORKDIR DATADIR NAME SECONDS SEED CODE[,CODE...]
//
// WORKDIR is this station's current directory (its configuration files),
// DATADIR the shared data drive D. The station prints "ready" once built,
// waits for a line "go" on standard input, then runs the program: for
// SECONDS of real time it searches and transfers, then leaves through the
// MASTER MENU's "Exit System". Each pass of the search menu is, in a
// seeded order, a code search for the next code of its list followed by
// T (transfer, description confirmed as shown) or a description search
// with N (next match). Output, one line each:
//   transfer CODE               a transfer confirmed in the ORSAMI box
//   search code|description     a search that reached its list
//   box HEADLINE|NAME,NAME...\tMS
//                               a waiting box as it appeared (the names it
//                               listed as holders), MS after the start
//   stuck HEADLINE              a box that stayed 30 s (given up with Esc)
//   error TEXT                  "Retry? (Y/N)" or an unknown screen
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

std::string trim(const std::string& s) { return std::string(kx::text::trim(s)); }

struct Driver {
  std::vector<std::string> codes;
  std::mt19937 rng;
  Clock::time_point started, deadline;
  size_t next_code = 0;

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

  bool time_up() const { return Clock::now() >= deadline; }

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
    } else if (has(c, "Exit System")) {
      c.push_key('Y');
    } else if (has(c, "IS DATE CORRECT (Y/N).")) {
      c.push_key(kx::keys::kEnter);
    } else if (update_box && has(c, "Correct (Y/N):")) {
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
  if (argc != 7) {
    std::cout << "error usage" << std::endl;
    return 2;
  }
  const std::string work = argv[1], data = argv[2], name = argv[3];
  const int seconds = std::stoi(argv[4]);
  Driver d;
  d.rng.seed(static_cast<unsigned>(std::stoul(argv[5])));
  std::stringstream list(argv[6]);
  for (std::string c; std::getline(list, c, ',');) d.codes.push_back(c);

  kx::ScriptedConsole console;
  kx::MapEnvironment env({{"KORVALEX_DRIVE_D", data},
                          {"KORVALEX_NETWORK", "1"},
                          {"KORVALEX_STATION", name},
                          {"KORVALEX_DISKSPACE_C", "50000000"},
                          {"KORVALEX_DISKSPACE_D", "50000000"}});
  kx::App app(console, kx::posix_file_system(), env, work);
  console.set_read_hook([&](kx::ScriptedConsole& c) { d.on_read(c); });
  std::cout << "ready" << std::endl;
  std::string line;
  if (!std::getline(std::cin, line) || line != "go") return 3;
  d.started = Clock::now();
  d.deadline = d.started + std::chrono::seconds(seconds);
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
