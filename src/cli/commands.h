#pragma once
// The command line of korvalex (everything but the interactive program):
//
//   korvalex [--dir DIR] find [--json] KEY1 [KEY2 [KEY3]]
//   korvalex [--dir DIR] code [--json] PREFIX
//   korvalex [--dir DIR] check [--repair]
//   korvalex [--dir DIR] load FILE...
//   korvalex [--dir DIR] reindex
//   korvalex convert-cms LIST OUTDIR
//   korvalex --help | --version
//
// Each command runs as one station over the configuration files of the
// current directory (or DIR). Exit status: 0 done (find, code: something
// matched; check: all sound), 1 nothing matched / something not sound, 2 a
// usage or data error (the message on standard error), 3 another station
// holds what the command needs exclusively.
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/environment.h"
#include "platform/fs/file_system.h"

namespace kx::cli {

struct Context {
  FileSystem& fs;
  const Environment& env;
  std::string working_dir;  // absolute
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // progress as a bar instead of lines
};

// Runs the command line `args` (without the program name).
int run(const std::vector<std::string>& args, Context& ctx);

// True when `args` asks for the interactive program instead: no argument,
// or a first argument beginning with "/C".
bool is_interactive(const std::vector<std::string>& args);

}  // namespace kx::cli
