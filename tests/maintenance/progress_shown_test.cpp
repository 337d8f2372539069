// Long maintenance steps show what they are doing while they run: every
// status line and the pack's bar reach the terminal before the work they
// announce, not only at the next key read.
#include <gtest/gtest.h>

#include "data/code_table.h"
#include "maintenance/deletions.h"
#include "maintenance/load.h"
#include "maintenance/maint_fixture.h"
#include "maintenance/reindex_option.h"
#include "ui/form.h"

namespace kx::maint {
namespace {

// A console that keeps the text of the screen at every present().
class RecordingConsole final : public Console {
 public:
  explicit RecordingConsole(ScriptedConsole& inner) : inner_(inner) {}
  VideoState& video() override { return inner_.video(); }
  void present() override {
    std::string screen;
    for (int r = 0; r < VideoState::kRows; ++r) screen += inner_.row_text(r) + "\n";
    shown.push_back(std::move(screen));
    inner_.present();
  }
  int poll_key() override { return inner_.poll_key(); }
  int wait_key(double t) override { return inner_.wait_key(t); }
  bool key_waiting() override { return inner_.key_waiting(); }
  void discard_typeahead() override { inner_.discard_typeahead(); }
  int last_key() const override { return inner_.last_key(); }
  Clock& clock() override { return inner_.clock(); }

  // True when some presented screen had `text` at row, col.
  bool was_shown(int row, int col, const std::string& text) const {
    for (const auto& s : shown)
      if (s.compare(static_cast<size_t>(row * 81 + col), text.size(), text) == 0) return true;
    return false;
  }
  struct At {
    int row, col;
    std::string text;
  };
  // Index of the first presented screen showing all of `texts`; -1 if none.
  int first_shown(const std::vector<At>& texts) const {
    for (size_t i = 0; i < shown.size(); ++i) {
      bool all = true;
      for (const At& t : texts)
        all = all &&
              shown[i].compare(static_cast<size_t>(t.row * 81 + t.col), t.text.size(), t.text) == 0;
      if (all) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<std::string> shown;

 private:
  ScriptedConsole& inner_;
};

const std::string kFile =
    "\"002.0\",\"Typhoid fever\"\r\n"
    "\"001.0\",\"Cholera due to vibrio cholerae\"\r\n"
    "\"005.2\",\"Food poisoning due to Clostridium perfringens (C.\r\n"
    "welchii)\"\r\n"
    "\"390\",\"Rheumatic fever without mention of heart involvement\"\r\n";

// A station whose App draws through a recording console.
struct RecordedStation {
  RecordedStation() : rec(st.console) {
    app = std::make_unique<App>(rec, st.faulty, st.env, st.work_dir);
    app->vars.set("MMDDSK", Value("D"));
    app->vars.set("NETWORKED", Value(false));
    app->vars.set("MSTATUS_S", Value(113));
    app->db.set_deleted(true);
    ui::set_confirm(app->ui, true);
    st.put_source("ONE.ASC", kFile);
    data::ICD9_FL1(*app);
    app->db.close_all();
    EXPECT_TRUE(data::OPEN_ICD9(*app, true));
  }
  testkit::MaintStation st;
  RecordingConsole rec;
  std::unique_ptr<App> app;
};

TEST(ProgressShown, LoadShowsEachStepAsItStarts) {
  RecordedStation s;
  s.st.keys("\r\r\rN\r");
  ICD92200(*s.app);
  EXPECT_TRUE(s.rec.was_shown(20, 26, "** READING DISKETTE FILE **"));
  EXPECT_TRUE(s.rec.was_shown(20, 27, "** BUILDING ICD-9 FILE **"));
  EXPECT_TRUE(s.rec.was_shown(11, 24, "** BUILDING ICD-9 INDEX FILE **"));
  // The index build's bar is shown while it runs, before its "100 %".
  const int bar = s.rec.first_shown({{18, 12, "Indexing"}});
  const int bar_done = s.rec.first_shown({{18, 12, "Indexing"}, {18, 48, "100 %"}});
  EXPECT_GE(bar, 0);
  EXPECT_GT(bar_done, bar);
}

TEST(ProgressShown, DeletionShowsItsLinesAndThePackBar) {
  RecordedStation s;
  s.st.keys("\r\r\rN\r");
  ICD92200(*s.app);
  s.rec.shown.clear();
  s.st.keys("1Y\r");
  ICD92300(*s.app);
  const int deleting = s.rec.first_shown({{24, 30, "* DELETING RECORDS *"}});
  const int removing = s.rec.first_shown({{24, 26, "* REMOVING DELETED RECORDS *"}});
  const int packing = s.rec.first_shown({{18, 12, "Packing"}});
  const int done = s.rec.first_shown({{18, 12, "Packing"}, {18, 48, "100 %"}});
  const int indexing = s.rec.first_shown({{24, 22, " ** BUILDING ICD-9 INDEX FILE **"}});
  EXPECT_GE(deleting, 0);
  EXPECT_GT(removing, deleting);
  EXPECT_GE(packing, removing);
  EXPECT_GE(done, packing);
  EXPECT_GT(indexing, done);

  s.rec.shown.clear();
  s.st.keys("RY\r");
  ICD92300(*s.app);
  EXPECT_TRUE(s.rec.was_shown(24, 25, "* REORGANIZING ICD-9-CM FILE *"));
}

TEST(ProgressShown, ReindexShowsItsLine) {
  RecordedStation s;
  s.st.keys("Y\r");
  kx::maintenance::ICD92100(*s.app);
  EXPECT_TRUE(s.rec.was_shown(12, 26, "** REINDEXING DATA FILES **"));
}

}  // namespace
}  // namespace kx::maint
