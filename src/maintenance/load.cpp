#include "maintenance/load.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/disk_space.h"
#include "maintenance/load_convert.h"
#include "maintenance/table_steps.h"
#include "platform/console/keys.h"
#include "platform/core/text.h"
#include "ui/colour.h"
#include "ui/dialog.h"
#include "ui/error_handlers.h"
#include "ui/form.h"
#include "ui/say.h"
#include "ui/screen.h"

namespace kx::maint {

namespace {

constexpr int64_t kLowSpace = 3'000'000;
constexpr int kListTop = 13;  // first row of the file list
constexpr int kListRows = 5;  // rows 13..17; row 18 is the separator
constexpr int kMarkerCol = 39;
constexpr int kNameWidth = 12;    // listed names: columns 26..37
constexpr int kPromptWidth = 14;  // name prompt: columns 46..59, inside the frame
const char* const kMarker = "<<*>>";

using text::upper;

void blank_row_20(ui::Ui& u) { ui::say(u, 20, 19, std::string(41, ' ')); }

// A value drawn as an input field that is never read (display only).
void show_field(ui::Ui& u, int row, int col, Value v, const std::string& picture,
                std::optional<int> width = {}) {
  ui::GetOptions o;
  o.picture = picture;
  o.width = width;
  ui::GET(u, row, col, ui::FieldRef::value(v, "MSHOW"), o);
  ui::CLEAR_GETS(u);
}

void space_warning(App& app, int64_t mdspace) {
  const std::string saved = ui::save_screen(app.ui);
  data::low_space_screen(app, mdspace);
  ui::restore_screen(app.ui, saved);
}

// The screen of one run of the load: the drive box, the file list with its
// window, the marker.
class LoadScreen {
 public:
  explicit LoadScreen(App& app) : app_(app), u_(app.ui) {}

  void run();

 private:
  void draw_drive_box();
  bool ask_drive();   // false: Esc
  void list_files();  // rows 13..17 from first_shown_
  void show_disk_space();
  int row_of(int acount) const { return kListTop + (acount - first_shown_); }
  bool visible(int acount) const {
    return acount >= first_shown_ && acount < first_shown_ + kListRows;
  }
  void scroll_to(int acount);  // makes file `acount` visible
  void draw_marker(int acount);
  void blank_marker(int acount);
  void place_marker_on(const std::string& entered);  // a name other than the suggestion
  bool file_loop();                                  // false: the run ends without another disk

  App& app_;
  ui::Ui& u_;
  std::string source_drive_ = "A";   // MDISK
  std::vector<dos::DirItem> files_;  // ASC_FILE, ASC_SIZE
  int suggested_file_ = 1;           // ACOUNT
  int first_shown_ = 1;              // file listed on row 13
  std::string answer_ = "Y";         // MYN
  bool loaded_ = false;              // a file was converted in this run
  bool refused_ = false;             // a link under TEMP1.DBF ended the run
};

void LoadScreen::draw_drive_box() {
  ui::COLOR_N(u_);
  ui::clear_rect(u_, 7, 18, 22, 60);
  ui::frame_double(u_, 7, 18, 22, 60);
  for (int r : {9, 18}) {
    ui::say(u_, r, 18, "\xC7");
    ui::say(u_, r, 60, "\xB6");
  }
  ui::say(u_, 8, 24, "Download ICD-9-CM Master files.");
  ui::say(u_, 9, 19, std::string(41, '\xC4'));
  ui::say(u_, 10, 27, "Floppy disk input drive:");
  ui::say(u_, 11, 38, "Disk");
  ui::say(u_, 12, 26, "(name)   Directory    (size)");
}

bool LoadScreen::ask_drive() {
  source_drive_ = "A";
  ui::GET(u_, 10, 52, ui::FieldRef::text(source_drive_, "MDISK"), "!",
          [this] { return source_drive_ == "A" || source_drive_ == "B"; });
  ui::READ(u_, "ICD92200");
  return ui::last_key(u_) != keys::kEsc;
}

void LoadScreen::list_files() {
  ui::COLOR_N(u_);
  for (int i = 0; i < kListRows; ++i) {
    const int n = first_shown_ + i;
    const int row = kListTop + i;
    ui::say(u_, row, 19, std::string(41, ' '));
    if (n > static_cast<int>(files_.size())) continue;
    const auto& f = files_[static_cast<size_t>(n - 1)];
    // A long host name is shown cut to its column, clear of the marker.
    show_field(u_, row, 26, Value(f.name), "",
               std::min(static_cast<int>(f.name.size()), kNameWidth));
    show_field(u_, row, 45, Value(static_cast<double>(f.size)), "9,999,999");
  }
  ui::COLOR_N(u_);
  ui::say(u_, 18, 19, std::string(41, '\xC4'));
}

void LoadScreen::scroll_to(int acount) {
  if (visible(acount) || acount > static_cast<int>(files_.size())) return;
  first_shown_ = acount < first_shown_ ? acount : acount - kListRows + 1;
  list_files();
}

void LoadScreen::draw_marker(int acount) {
  if (!visible(acount)) return;
  ui::COLOR_E2(u_);
  ui::say(u_, row_of(acount), kMarkerCol, kMarker);
  ui::COLOR_N(u_);
}

void LoadScreen::blank_marker(int acount) {
  if (!visible(acount)) return;
  ui::COLOR_N(u_);
  ui::say(u_, row_of(acount), kMarkerCol, "     ");
}

void LoadScreen::show_disk_space() {
  ui::COLOR_N(u_);
  // The closing parenthesis again: a figure too large for its picture
  // covers it.
  ui::say(u_, 21, 22, "(Available disk space.            )");
  show_bytes(u_, 21, 45, data::data_drive_space(app_), /*as_field=*/true);
}

// The marker goes to the first listed file whose name begins with the
// entered name (trailing blanks removed); a name not in the list leaves no
// marker and ACOUNT one past the last file.
void LoadScreen::place_marker_on(const std::string& entered) {
  const std::string want = upper(text::trim(entered, text::Side::Right));
  blank_marker(suggested_file_);
  int found = static_cast<int>(files_.size()) + 1;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (upper(files_[i].name).compare(0, want.size(), want) == 0) {
      found = static_cast<int>(i) + 1;
      break;
    }
  }
  suggested_file_ = found;
  scroll_to(suggested_file_);
  draw_marker(suggested_file_);
}

// One file after another from the listed disk: the name asked (the marked
// file suggested), the go-ahead, the conversion, the marker on to the next
// file. Returns when the user stops or the last listed file was offered.
bool LoadScreen::file_loop() {
  for (;;) {
    // The name prompt, the free space, and the marker on the suggested file.
    ui::COLOR_N(u_);
    ui::show_cursor(u_, true);
    ui::say(u_, 19, 21, "Download file name.....:");
    show_disk_space();
    scroll_to(suggested_file_);
    draw_marker(suggested_file_);
    // The file name, the suggested one shown in upper case.
    const std::string suggested = files_[static_cast<size_t>(suggested_file_ - 1)].name;
    std::string mfilename = upper(suggested);
    ui::GetOptions name_opts;
    name_opts.picture = "@!";
    // As wide as the suggestion, but no wider than the frame: the part of a
    // long name that is not shown is kept and opened with it.
    name_opts.width = std::min(static_cast<int>(suggested.size()), kPromptWidth);
    ui::GET(u_, 19, 46, ui::FieldRef::text(mfilename, "MFILENAME"), name_opts);
    ui::READ(u_, "ICD92200");
    // The go-ahead: Esc or N ends the file loop.
    ui::show_cursor(u_, true);
    blank_row_20(u_);
    ui::say(u_, 20, 31, "Continue (Y/N):");
    answer_ = "Y";
    ui::GET(u_, 20, 47, ui::FieldRef::text(answer_, "MYN"), "Y");
    ui::READ(u_, "ICD92200");
    if (ui::last_key(u_) == keys::kEsc || answer_ == "N") return true;
    // The named file must exist on the source disk. The field shows names in upper case: the
    // suggestion left as it is names the very file listed under the marker, also when another file
    // on the disk differs from it only in case.
    ui::COLOR_N(u_);
    blank_row_20(u_);
    const std::string entered(text::trim(mfilename, text::Side::Right));
    const bool suggestion_kept = entered == upper(suggested);
    const std::string source = source_drive_ + ":" + (suggestion_kept ? suggested : entered);
    if (entered.empty() || !app_.dos.file(source)) {
      ui::COLOR_E2(u_);
      ui::CENTERMSG(u_, 20, "** INPUT FILE NOT FOUND ? **");
      continue;
    }
    // A name other than the suggestion moves the marker to its file.
    if (!suggestion_kept) place_marker_on(mfilename);
    // The file's codes into ICD9.DBF.
    // A link under the work table's name ends the load (the message shown).
    if (convert_distribution_file(app_, source) < 0) {
      refused_ = true;
      return false;
    }
    loaded_ = true;
    // The new free space, and the marker on to the next listed file.
    show_disk_space();
    answer_ = "Y";
    blank_marker(suggested_file_);
    ++suggested_file_;
    if (suggested_file_ > static_cast<int>(files_.size())) return true;
    blank_row_20(u_);
  }
}

void LoadScreen::run() {
  for (;;) {
    // The drive box and the source drive, A or B; Esc leaves.
    draw_drive_box();
    if (!ask_drive()) {
      // Leaving at the drive prompt after a file was loaded still rebuilds
      // the indexes, so that no loaded code stays out of them.
      if (loaded_) {
        break;
      }
      ui::show_cursor(u_, true);
      ui::COLOR_N(u_);
      return;
    }
    // The distribution files on the source disk; none: a message, and the
    // drive is asked again.
    files_ = app_.dos.adir(source_drive_ + ":*.ASC");
    if (files_.empty()) {
      ui::COLOR_E(u_);
      ui::CENTERMSG(u_, 24, "** NO ICD-9-CM 'ASC' FILES ON SOURCE DISK? **");
      ui::wait_key(u_);
      ui::SETCOLOR(u_, "");
      ui::say(u_, 24, 0, std::string(80, ' '));
      ui::COLOR_N(u_);
      continue;
    }
    // The list from its first file, the first file suggested.
    first_shown_ = 1;
    suggested_file_ = 1;
    list_files();
    // The files of this disk, one after another.
    file_loop();
    if (refused_) {
      if (loaded_) break;  // the files loaded so far still go into the indexes
      ui::show_cursor(u_, true);
      ui::COLOR_N(u_);
      return;
    }
    // Another disk, or the end of the load.
    ui::COLOR_N(u_);
    ui::show_cursor(u_, true);
    blank_row_20(u_);
    ui::say(u_, 20, 26, "Load another disk (Y/N):");
    ui::GET(u_, 20, 51, ui::FieldRef::text(answer_, "MYN"), "Y");
    ui::READ(u_, "ICD92200");
    if (ui::last_key(u_) != keys::kEsc && answer_ == "Y") continue;
    break;
  }
  // Both code indexes rebuilt over the loaded table.
  ui::COLOR_N(u_);
  blank_row_20(u_);
  ui::COLOR_E2(u_);
  ui::show_cursor(u_, false);
  ui::CENTERMSG(u_, 11, "** BUILDING ICD-9 INDEX FILE **");
  show_now(app_);
  rebuild_code_indexes(app_);
  // Back in the normal scheme with the cursor shown.
  ui::show_cursor(u_, true);
  ui::COLOR_N(u_);
}

}  // namespace

void ICD92200(App& app) {
  KX_PROC(app, "ICD92200");
  if (refuse_linked_work_table(app, "TEMP1.DBF")) return;
  const int64_t mdspace = data::data_drive_space(app);
  if (mdspace < kLowSpace) space_warning(app, mdspace);
  LoadScreen(app).run();
}

}  // namespace kx::maint
