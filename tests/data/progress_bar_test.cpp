// BAR_NTX's display: geometry, colours, bar filling, percentage and
// completion, driven with the exact calls an index build makes (one on the
// phantom record, then one per record) and through real builds.
#include "data/progress_bar.h"

#include <gtest/gtest.h>

#include "data/bar_ntx.h"
#include "data/data_fixture.h"
#include "ui/colour.h"
#include "ui/screen.h"

namespace kx::data {
namespace {

using testkit::DataStation;

constexpr uint8_t kBox = 113, kBar = 151;

int filled_cells(ScriptedConsole& c) {
  int n = 0;
  for (int col = 22; col <= 75; ++col) n += c.attr_at(18, col) == kBar;
  return n;
}

// Drives a display over `records` as BAR_NTX is driven: start on the first
// call, then numerator (recno < records ? recno : 0) per call.
struct Driver {
  ui::Ui& ui;
  ProgressBar bar;
  int64_t records;
  void call(int64_t recno) {
    if (!bar.active()) bar.start(ui, records, {"Indexing", 1e-8}, true);
    const int64_t r = bar.records();
    bar.step(ui, recno < r ? recno : 0);
    if (recno == r) bar.finish(ui);
  }
};

TEST(ProgressBar, GeometryRules) {
  struct Case {
    std::optional<int> row, col, len;
    int er, ec, el;
  };
  const Case cases[] = {
      {{}, {}, {}, 18, 10, 54}, {5, {}, {}, 5, 10, 54},   {0, 2, {}, 1, 2, 60},
      {30, 40, {}, 23, 40, 24}, {3, 70, 10, 3, 70, -6},   {3, 80, 10, 3, 75, -11},
      {3, 0, 1, 3, 0, 2},       {18, 10, 20, 18, 10, 20},
  };
  for (const Case& c : cases) {
    BarGeometry g = BarGeometry::from_args(c.row, c.col, c.len);
    EXPECT_EQ(g.row, c.er);
    EXPECT_EQ(g.col, c.ec);
    EXPECT_EQ(g.length, c.el);
  }
}

TEST(ProgressBar, TwentySevenRecordsFillTwoCellsEachAndEndFull) {
  DataStation st;
  ui::SETCOLOR(st.app->ui, "W/N");
  Driver d{st.app->ui, {}, 27};
  d.call(28);  // the phantom record: fills nothing
  EXPECT_EQ(st.console.char_at(17, 10), 0xDA);
  EXPECT_EQ(st.console.char_at(17, 76), 0xBF);
  EXPECT_EQ(st.console.char_at(19, 10), 0xC0);
  EXPECT_EQ(st.console.char_at(17, 21), 0xC2);
  EXPECT_EQ(st.console.char_at(18, 21), 0xB3);
  EXPECT_EQ(st.console.char_at(19, 21), 0xC1);
  EXPECT_EQ(st.console.text_at(18, 12, 8), "Indexing");
  EXPECT_EQ(st.console.attr_at(18, 12), kBox);
  EXPECT_EQ(st.console.attr_at(20, 9), 8);  // shadow: row below, shifted left
  EXPECT_EQ(st.console.attr_at(18, 9), 8);
  EXPECT_EQ(filled_cells(st.console), 0);
  EXPECT_EQ(st.console.text_at(18, 48, 5), "  0 %");
  for (int r = 1; r <= 27; ++r) {
    d.call(r);
    if (r < 27) {
      EXPECT_EQ(filled_cells(st.console), 2 * r) << "record " << r;
    }
  }
  EXPECT_EQ(filled_cells(st.console), 54);
  EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
  for (int c = 48; c <= 52; ++c) EXPECT_EQ(st.console.attr_at(18, c), kBar);
  EXPECT_FALSE(d.bar.active());
}

TEST(ProgressBar, TenThousandRecordsOneCellPerAbout185AndAPercentPer100) {
  DataStation st;
  Driver d{st.app->ui, {}, 10000};
  d.call(10001);
  int cell_changes = 0, text_changes = 0, last_cells = 0;
  std::string last_text = st.console.text_at(18, 48, 5);
  int first_cell_at = 0;
  for (int r = 1; r <= 10000; ++r) {
    d.call(r);
    int cells = filled_cells(st.console);
    if (cells != last_cells) {
      ++cell_changes;
      if (!first_cell_at) first_cell_at = r;
      last_cells = cells;
    }
    std::string text = st.console.text_at(18, 48, 5);
    if (text != last_text) {
      ++text_changes;
      last_text = text;
    }
    if (r == 5000) {
      EXPECT_EQ(text, " 50 %");
      // The text takes the colour of the bar behind it: columns 48-50 are
      // reached by the bar at 50 % (27 cells: columns 22-48).
      EXPECT_EQ(st.console.attr_at(18, 48), kBar);
      EXPECT_EQ(st.console.attr_at(18, 49), kBox);
    }
  }
  EXPECT_EQ(last_cells, 54);
  EXPECT_EQ(cell_changes, 54);
  EXPECT_NEAR(first_cell_at, 185, 1);
  EXPECT_GE(text_changes, 99);
  EXPECT_LE(text_changes, 102);
  EXPECT_EQ(last_text, "100 %");
}

TEST(ProgressBar, EmptyTableOneCallDrawsFillsAndCompletes) {
  DataStation st;
  Driver d{st.app->ui, {}, 0};
  d.call(1);  // the phantom record of an empty table is record 1
  EXPECT_EQ(filled_cells(st.console), 54);
  EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
  EXPECT_FALSE(d.bar.active());
}

TEST(BarNtx, RealBuildsOverZeroTwentySevenAndOneRecordsRestoreState) {
  for (int n : {0, 27, 1}) {
    SCOPED_TRACE(n);
    DataStation st;
    App& app = *st.app;
    std::vector<testkit::CodeRow> rows;
    for (int i = 0; i < n; ++i)
      rows.push_back({std::to_string(100 + i) + ".0", "1", "ROW", i == 3});
    st.make_code_table(st.data("ICD9.DBF"), rows);
    ASSERT_TRUE(app.db.select(15));
    ASSERT_TRUE(app.db.use(st.data("ICD9.DBF")));
    ui::SETCOLOR(app.ui, "GR+/B");
    const uint8_t before = app.ui.colour.standard;
    register_bar_ntx(app);
    ASSERT_TRUE(app.db.index_on(with_bar_ntx("CODE+R_NO"), st.data("ICD9.NTX")));
    EXPECT_EQ(filled_cells(st.console), 54);
    EXPECT_EQ(st.console.text_at(18, 48, 5), "100 %");
    EXPECT_EQ(app.ui.colour.standard, before);  // colour stack popped
    EXPECT_EQ(app.ui.stacks.color_level, 1);
    EXPECT_TRUE(app.db.deleted_hidden());  // hiding on again
    EXPECT_FALSE(bar_ntx_active(app));
    EXPECT_EQ(app.db.lastrec(), static_cast<uint32_t>(n));
    if (n) {
      // Deleted records are indexed too: one entry per record.
      EXPECT_TRUE(app.db.verify_index(1, true).status)
          << app.db.verify_index(1, true).status.message();
    }
  }
}

}  // namespace
}  // namespace kx::data
