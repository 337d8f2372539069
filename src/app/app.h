#pragma once
// The process-wide state of one running program (one "station"): the
// platform services and the public state the procedures share. Procedures of
// data/, search/, maintenance/ and shell/ take an App& first; there are no
// globals, so a test builds a fresh App over a temporary directory and a
// scripted console.
//
// Each member belongs to its subsystem; this aggregate only wires them.
#include <string>

#include "fulltext/cfts.h"
#include "platform/console/console.h"
#include "platform/core/environment.h"
#include "platform/core/memvars.h"
#include "platform/dos/dos.h"
#include "platform/fs/file_system.h"
#include "platform/net/net.h"
#include "platform/xbase/engine.h"
#include "ui/ui.h"

namespace kx {

struct App {
  // working_dir: "the current directory" (drive C unless KORVALEX_DRIVE_C).
  App(Console& console, FileSystem& fs, Environment& env, std::string working_dir)
      : console(console),
        fs(fs),
        env(env),
        dos(fs, env, console.clock(), std::move(working_dir)),
        ui(console, vars),
        db(fs, console.clock()),
        fts(fs),
        net(fs, env, dos) {
    // The full-text engine takes what the drives already know of a disk.
    fts.set_known_remote([this](uint64_t device) { return dos.known_remote(device); });
  }

  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Console& console;
  FileSystem& fs;
  Environment& env;
  MemStore vars;     // public variables: MMD..., ICD..., NETWORKED, MYID, ...
  dos::Dos dos;      // drives, DOS queries, file handles
  ui::Ui ui;         // screen primitives, colour state and stacks, form layer
  xbase::Engine db;  // work areas, tables, indexes
  cfts::Engine fts;  // full-text handle and lock tables
  net::Kit net;      // station identity and holder lists

  // The procedure running now and the line of the statement being run, for
  // the run-time error line ("Proc NAME line LINE, ...").
  std::string proc_name;
  int proc_line = 0;
};

}  // namespace kx
