// A second station for the full-text tests: one engine driven by commands
// on standard input, one answer line per command on standard output.
//
//   open PATH MODE      -> handle or code
//   add TEXT            -> record number or code
//   addn N PREFIX       -> adds "PREFIX <i>" for i = 1..N; a refused lock is
//                          retried by flushing the pending entry again; answers
//                          "ok" and the record numbers (space separated), or
//                          "err CODE" at the first other failure
//   recn | close | lockheader | unlockheader | unlockrec
//   lockrec N           -> locks the region of record N
//   quit
#include <iostream>
#include <sstream>
#include <string>

#include "fulltext/cfts.h"
#include "fulltext/format.h"
#include "platform/fs/file_system.h"

int main() {
  kx::cfts::Engine engine(kx::posix_file_system());
  int h = -1;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    std::string answer;
    if (cmd == "open") {
      std::string path;
      int mode = 0;
      in >> path >> mode;
      h = engine.open(path, 20, mode);
      answer = std::to_string(h);
    } else if (cmd == "add") {
      std::string text;
      std::getline(in >> std::ws, text);
      answer = std::to_string(engine.add(h, text));
    } else if (cmd == "addn") {
      int n = 0;
      std::string prefix;
      in >> n >> prefix;
      std::string numbers;
      int failed = 0;
      for (int i = 1; i <= n && !failed; ++i) {
        int32_t r = engine.add(h, prefix + " " + std::to_string(i));
        while (r == kx::cfts::LOCKFAILED) {
          int f = engine.flush(h);
          r = f == 1 ? static_cast<int32_t>(engine.info(h).working_count) : f;
        }
        if (r < 1) failed = r;
        numbers += " " + std::to_string(r);
      }
      answer = failed ? "err " + std::to_string(failed) : "ok" + numbers;
    } else if (cmd == "recn") {
      answer = std::to_string(engine.recn(h));
    } else if (cmd == "close") {
      answer = std::to_string(engine.close(h));
    } else if (cmd == "lockheader") {
      answer = std::to_string(engine.lock_header(h));
    } else if (cmd == "unlockheader") {
      answer = std::to_string(engine.unlock_header(h));
    } else if (cmd == "lockrec") {
      uint32_t n = 1;
      in >> n;
      answer = std::to_string(engine.lock_record_region(h, kx::cfts::record_offset(n, 4)));
    } else if (cmd == "unlockrec") {
      answer = std::to_string(engine.unlock_record_region(h));
    } else if (cmd == "quit") {
      return 0;
    } else {
      answer = "?";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
