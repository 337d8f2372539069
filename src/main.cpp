// Entry point. The shell owns start-up, the menus and shut-down; main builds
// the real App (terminal, file system, environment, current directory), runs
// ICD9X and turns "the program ends" into an exit status with the terminal
// restored and any fatal line repeated on standard error.
//
//   korvalex [/C]                          the program (one optional argument)
//   korvalex COMMAND ...                   the command line (cli/commands.h):
//                                          find, code, check, load, reindex,
//                                          convert-cms, --help, --version
//   korvalex --sample-table IN.ASC OUT.DBF helper for the installation files:
//                                          writes the code table the first
//                                          run's initial build appends
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "cli/commands.h"
#include "platform/console/curses_terminal.h"
#include "platform/core/clock.h"
#include "platform/core/environment.h"
#include "platform/fs/file_system.h"
#include "shell/sample_table.h"
#include "shell/startup.h"

namespace {

int sample_table(const std::string& asc, const std::string& dbf) {
  kx::Result<int> n =
      kx::shell::write_sample_table(kx::posix_file_system(), kx::system_clock(), asc, dbf);
  if (!n) {
    std::fprintf(stderr, "korvalex: cannot write %s from %s: %s\n", dbf.c_str(), asc.c_str(),
                 n.status().message().c_str());
    return 1;
  }
  std::printf("%s: %d records\n", dbf.c_str(), *n);
  return 0;
}

std::string current_directory() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::current_path(ec);
  return ec ? std::string(".") : dir.string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--sample-table") return sample_table(args[1], args[2]);

  kx::Environment& env = kx::process_environment();
  const std::string working_dir = current_directory();
  if (!kx::cli::is_interactive(args)) {
    kx::cli::Context ctx{kx::posix_file_system(),   env, working_dir, std::cout, std::cerr,
                         isatty(STDERR_FILENO) == 1};
    return kx::cli::run(args, ctx);
  }
  int status = 0;
  const int ended = kx::run_on_terminal(env, [&](kx::Console& console) {
    kx::App app(console, kx::posix_file_system(), env, working_dir);
    status = kx::shell::ICD9X(app, args);
  });
  if (ended != 0) return ended;
  if (status == kx::shell::kTablesNotOpened) {
    kx::print_fatal("the tables could not be opened; the program has ended.");
  }
  return status;
}
