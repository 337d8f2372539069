/*
 * Turns the argument list into one command and its exit status. run parses into a shared Options,
 * picks the subcommand that was parsed and, for all but convert-cms, goes through on_station,
 * which configures a Station, hands it to the command's body and closes it on return. The look-ups
 * open the code table for reading and pass their entries to list, while load and reindex bring a
 * Progress. An error from configuring or opening is a CommandError, whose message is printed and
 * whose status becomes the exit status.
 */
#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>

#include "cli/bulk.h"
#include "cli/check.h"
#include "cli/listing.h"
#include "cli/lookup.h"
#include "cli/station.h"
#include "platform/console/cp437.h"
#include "platform/core/program_end.h"
#include "shell/config.h"

namespace kx::cli {

namespace {

struct Options {
  std::string dir;
  bool json = false;
  std::vector<std::string> keys;
  std::string prefix;
  std::vector<std::string> files;
  std::string list, outdir;
  bool repair = false;
};

std::string absolute(const std::string& base, const std::string& path) {
  // An empty path stays empty instead of turning into the base directory; with base /home/a, x.asc
  // becomes /home/a/x.asc and /tmp/x.asc is left alone.
  if (path.empty() || path[0] == '/') return path;
  return base + "/" + path;
}

// Runs `body` on a configured station of the command's directory; a
// failure of the procedures below (the program would end) becomes status 2
// with its message.
int on_station(Context& ctx, const Options& opt, const std::function<int(Station&)>& body) {
  const std::string dir = opt.dir.empty() ? ctx.working_dir : absolute(ctx.working_dir, opt.dir);
  try {
    // The station lives only inside the try block, so its destructor closes the tables before the
    // message of a ProgramEnd is written.
    Station station(ctx.fs, ctx.env, dir);
    if (auto e = station.configure()) {
      ctx.err << "korvalex: " << e->message << '\n';
      return e->status;
    }
    return body(station);
  } catch (const ProgramEnd& e) {
    ctx.err << "korvalex: " << (e.message.empty() ? "the command has ended." : e.message) << '\n';
    return kDataError;
  }
}

// Call it only with an error present: the optional is dereferenced without a test.
int report(Context& ctx, const std::optional<CommandError>& e) {
  ctx.err << "korvalex: " << e->message << '\n';
  return e->status;
}

int list(Context& ctx, const Options& opt, const std::vector<CodeEntry>& entries) {
  if (opt.json) {
    print_json(ctx.out, entries);
  } else {
    print_lines(ctx.out, entries);
  }
  return entries.empty() ? kNothing : kMatched;
}

int find_command(Context& ctx, const Options& opt) {
  std::vector<std::string> keys;
  // Converted before the cut, so that the width counts code page 437 characters and not UTF-8
  // bytes.
  for (const std::string& k : opt.keys) keys.push_back(key_field(utf8_to_cp437(k), kKeyWidth));
  // Keys left out become empty strings; the parser lets through one to three, so none is dropped.
  keys.resize(3);
  if (keys[0].find_first_not_of(' ') == std::string::npos) {
    ctx.err << "korvalex: find: the first key must not be blank\n";
    return kDataError;
  }
  return on_station(ctx, opt, [&](Station& st) {
    if (auto e = st.open_for_reading()) return report(ctx, e);
    return list(ctx, opt, find_codes(st.app(), keys[0], keys[1], keys[2]));
  });
}

int code_command(Context& ctx, const Options& opt) {
  const std::string prefix = key_field(utf8_to_cp437(opt.prefix), kCodeWidth);
  return on_station(ctx, opt, [&](Station& st) {
    if (auto e = st.open_for_reading()) return report(ctx, e);
    return list(ctx, opt, codes_with_prefix(st.app(), prefix));
  });
}

int load(Context& ctx, const Options& opt) {
  // Relative files count from the caller's directory, not from --dir: with --dir /data, a.asc
  // given in /home/a is read as /home/a/a.asc.
  std::vector<std::string> files;
  for (const std::string& f : opt.files) files.push_back(absolute(ctx.working_dir, f));
  return on_station(ctx, opt, [&](Station& st) {
    // Declared inside the body so that its destructor ends an open step before the station closes.
    Progress progress(ctx.err, ctx.err_is_terminal);
    return load_command(st, files, progress, ctx.out, ctx.err);
  });
}

int reindex(Context& ctx, const Options& opt) {
  return on_station(ctx, opt, [&](Station& st) {
    Progress progress(ctx.err, ctx.err_is_terminal);
    return reindex_command(st, progress, ctx.out, ctx.err);
  });
}

}  // namespace

bool is_interactive(const std::vector<std::string>& args) {
  // A prefix test that minds case: /CX counts too, /c does not.
  return args.empty() || args[0].rfind("/C", 0) == 0;
}

int run(const std::vector<std::string>& args, Context& ctx) {
  Options opt;
  CLI::App cli{
      "KORVALEX: the ICD-9-CM code table from the command line.\n"
      "Without a command, korvalex (or korvalex /C) starts the program.",
      "korvalex"};
  cli.set_version_flag("--version",
                       [] { return std::string("KORVALEX - Version ") + shell::kVersion; });
  cli.add_option("--dir", opt.dir, "run in DIR instead of the current directory");
  cli.require_subcommand(1);

  CLI::App* find = cli.add_subcommand(
      "find", "description search: codes whose description has KEY1 (and KEY2, KEY3)");
  find->add_option("keys", opt.keys, "KEY1 [KEY2 [KEY3]], 9 characters each")
      ->required()
      ->expected(1, 3);
  find->add_flag("--json", opt.json, "print a JSON array");

  CLI::App* code = cli.add_subcommand("code", "code search: every code beginning with PREFIX");
  code->add_option("prefix", opt.prefix, "the code or its beginning")->required();
  code->add_flag("--json", opt.json, "print a JSON array");

  CLI::App* check_cmd = cli.add_subcommand("check", "check every file of the data drive");
  check_cmd->add_flag("--repair", opt.repair,
                      "take the data drive exclusively and build again what failed");

  CLI::App* load_cmd = cli.add_subcommand(
      "load", "append distribution files or the CMS list to the code table, then re-index");
  load_cmd->add_option("files", opt.files, "distribution files (*.ASC) or the CMS list")
      ->required()
      ->expected(1, -1);

  CLI::App* reindex_cmd =
      cli.add_subcommand("reindex", "build the code index and the full-text index again");

  CLI::App* convert_cmd = cli.add_subcommand(
      "convert-cms", "write the four distribution files of the CMS long-description list");
  convert_cmd->add_option("list", opt.list, "the CMS list")->required();
  convert_cmd->add_option("outdir", opt.outdir, "where the four files go")->required();

  // CLI11 takes its argument vector back to front, so the arguments are reversed first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    cli.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // exit prints the help, version or error text; it gives 0 for --help and --version, and the
    // library's own error codes become kDataError.
    const int code_of = cli.exit(e, ctx.out, ctx.err);
    return code_of == 0 ? 0 : kDataError;
  }
  if (find->parsed()) return find_command(ctx, opt);
  if (code->parsed()) return code_command(ctx, opt);
  if (check_cmd->parsed()) {
    return on_station(ctx, opt,
                      [&](Station& st) { return check_command(st, opt.repair, ctx.out, ctx.err); });
  }
  if (load_cmd->parsed()) return load(ctx, opt);
  if (reindex_cmd->parsed()) return reindex(ctx, opt);
  if (convert_cmd->parsed()) {
    // Needs no station, so --dir plays no part and both paths count from the caller's directory.
    return convert_cms_command(ctx.fs, absolute(ctx.working_dir, opt.list),
                               absolute(ctx.working_dir, opt.outdir), ctx.out, ctx.err);
  }
  return kDataError;
}

}  // namespace kx::cli
