/*
 * Runs the bulk work on the code table from the command line: loading files, building the indexes
 * again and writing distribution files from a CMS list. A load reads every file into a Source
 * before it takes the table, then converts them one after another and rebuilds the indexes once at
 * the end. Load and reindex stop with the status of the refusal when the table cannot be had.
 * While an index is built, BarFollower turns the bar on the unseen screen into Progress fractions.
 * The CMS conversion needs only a file system, no station.
 */
#include "cli/bulk.h"

#include "cli/files.h"
#include "data/bar_ntx.h"
#include "data/cfts_wrappers.h"
#include "data/code_table.h"
#include "data/network.h"
#include "maintenance/cms_list.h"
#include "maintenance/load_convert.h"
#include "maintenance/table_steps.h"
#include "platform/xbase/file_util.h"
#include "ui/error_handlers.h"

namespace kx::cli {

namespace {

// One file to load, read and checked.
struct Source {
  std::string path;
  bool cms = false;
  std::string text;  // the CMS list as distribution-file lines
  // Filled for a CMS list only, for the summary line.
  size_t codes = 0;
};

// The index builds' bar (BAR_NTX: row 18, cells at columns 22 to 75, a
// filled cell in the bar colour 151), followed on standard error as it
// fills on the screen nobody sees.
class BarFollower {
 public:
  static constexpr int kRow = 18, kFirst = 22, kCells = 54, kFilled = 151;

  // The hook keeps references to the station and the progress, so both must outlive the follower;
  // the destructor takes the hook away again.
  BarFollower(Station& st, Progress& p) : station_(st) {
    st.console().set_present_hook([&st, &p] {
      // Without an active bar that screen row may show something else, and its colours would be
      // counted as progress.
      if (!data::bar_ntx_active(st.app())) return;
      const VideoState& v = st.console().video();
      int filled = 0;
      // Each comparison adds 0 or 1: 27 cells in colour 151 out of 54 report 0.5.
      for (int c = kFirst; c < kFirst + kCells; ++c) filled += v.at(kRow, c).attr == kFilled;
      p.fraction(static_cast<double>(filled) / kCells);
    });
  }
  ~BarFollower() { station_.console().set_present_hook({}); }

 private:
  Station& station_;
};

int fail(std::ostream& err, const std::string& message) {
  err << "korvalex: " << message << '\n';
  return kDataError;
}

// Takes the code table exclusively when it exists (nobody holds a table
// that is not there); then lets it go for the load's own opens.
std::optional<CommandError> hold_code_table(Station& st) {
  if (!st.app().dos.file(data::data_file(st.app(), "ICD9.DBF"))) return std::nullopt;
  return st.open_exclusively(false);
}

}  // namespace

int load_command(Station& st, const std::vector<std::string>& files, Progress& progress,
                 std::ostream& out, std::ostream& err) {
  App& app = st.app();
  std::vector<Source> sources;
  for (const std::string& path : files) {
    Result<std::string> bytes = xbase::read_whole_file(app.fs, path);
    if (!bytes) return fail(err, path + ": cannot be read: " + bytes.status().message());
    Source s;
    s.path = path;
    if (maint::is_cms_list(*bytes)) {
      maint::CmsListResult list = maint::read_cms_list(*bytes);
      // A line number of 0 means the list had no bad line.
      if (list.bad_line)
        return fail(err, path + " line " + std::to_string(list.bad_line) + ": " + list.problem);
      s.cms = true;
      s.codes = list.codes.size();
      s.text = maint::distribution_text(list.codes);
    }
    sources.push_back(std::move(s));
  }
  // Last exit before anything is written: a refusal here leaves the table and the work files as
  // they were.
  if (auto e = hold_code_table(st)) {
    err << "korvalex: " << e->message << '\n';
    return e->status;
  }
  long total = 0;
  for (const Source& s : sources) {
    std::string dos_name;
    const std::string work = maint::current_dir_path(app, kCmsWorkFile);
    if (s.cms) {
      // The conversion takes a file name, not text, so the lines made from the CMS list go through
      // a work file in the current directory.
      Status st_write = xbase::write_file_atomically(app.fs, work, s.text);
      if (!st_write) return fail(err, work + ": cannot be written: " + st_write.message());
      dos_name = kCmsWorkFile;
    } else {
      // The load reads its files from drive A, the source drive.
      st.env().set("KORVALEX_DRIVE_A", dir_of(s.path));
      // Drive A is pointed anew at each file's own directory, so files from several places can be
      // loaded in one run: /in/x/CODES.TXT is read as A:CODES.TXT with A set to /in/x.
      dos_name = "A:" + base_name(s.path);
    }
    progress.step("loading " + s.path);
    // The load's work table refused under a link, before the load would
    // show it in its box.
    if (app.fs.is_symlink(maint::data_path(app, "TEMP1.DBF")))
      return fail(err, "TEMP1.DBF is a symbolic link: it will not be used");
    const long n = maint::convert_distribution_file(app, dos_name);
    // Erased before the next file is taken, since a second CMS list goes through the same name.
    if (s.cms) maint::erase_if_exists(app, work);
    progress.finish();
    total += n;
    out << s.path << ": " << n << " records";
    if (s.cms) out << " (" << s.codes << " codes of the CMS list)";
    out << '\n';
  }
  {
    progress.step("building ICD9.NTX and ICD9.IA");
    BarFollower follow(st, progress);
    maint::rebuild_code_indexes(app);
    progress.finish();
  }
  out << "ICD9.DBF: " << total << " records appended, " << app.db.lastrec()
      << " in all; ICD9.NTX and ICD9.IA rebuilt\n";
  return kMatched;
}

int reindex_command(Station& st, Progress& progress, std::ostream& out, std::ostream& err) {
  App& app = st.app();
  if (auto e = st.open_exclusively(false)) {
    err << "korvalex: " << e->message << '\n';
    return e->status;
  }
  KX_PROC(app, "ICD92100");
  {
    progress.step("building ICD9.NTX");
    // The inner block ends the follower, and with it the hook, before the full-text build starts
    // its own progress step.
    BarFollower follow(st, progress);
    data::ICD9_SL1(app);
    data::ICD9_FX1(app);
  }
  progress.step("building ICD9.IA");
  // The old full-text handle is closed before its file is built again, and the result of the new
  // build takes its place in ICD_HNDL.
  cfts::CFTS_CLOSE(app, static_cast<int>(app.vars.num("ICD_HNDL")));
  const std::string ia = data::host_of(app, data::data_file(app, "ICD9.IA"));
  app.vars.set("ICD_HNDL", cfts::CFTS_INDEX(app, ia, data::kIaBufferKb));
  const std::string ntx = data::host_of(app, data::data_file(app, "ICD9.NTX"));
  KX_DB(app, app.db.set_index({ntx}));
  progress.finish();
  out << "ICD9.NTX and ICD9.IA rebuilt over " << app.db.lastrec() << " records\n";
  return kMatched;
}

int convert_cms_command(FileSystem& fs, const std::string& list, const std::string& outdir,
                        std::ostream& out, std::ostream& err) {
  Result<std::string> bytes = xbase::read_whole_file(fs, list);
  if (!bytes) return fail(err, list + ": cannot be read: " + bytes.status().message());
  if (!maint::is_cms_list(*bytes)) return fail(err, list + ": not a CMS long-description list");
  maint::CmsListResult codes = maint::read_cms_list(*bytes);
  if (codes.bad_line)
    return fail(err, list + " line " + std::to_string(codes.bad_line) + ": " + codes.problem);
  // A directory that cannot be listed is taken as missing. If it cannot be made either, the
  // command ends before any file is written.
  if (!fs.list_dir(outdir)) {
    Status made = fs.make_dir(outdir);
    if (!made) return fail(err, outdir + ": cannot be made: " + made.message());
  }
  // Text i is written under name i of kDistributionFiles, so both lists must keep the same order
  // and length.
  const std::vector<std::string> files = maint::distribution_files(codes.codes);
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string path = outdir + "/" + maint::kDistributionFiles[i];
    Status st = xbase::write_file_atomically(fs, path, files[i]);
    if (!st) return fail(err, path + ": cannot be written: " + st.message());
    size_t lines = 0;
    for (char c : files[i]) lines += c == '\n';
    out << path << ": " << lines << " lines\n";
  }
  out << codes.codes.size() << " codes\n";
  return kMatched;
}

}  // namespace kx::cli
