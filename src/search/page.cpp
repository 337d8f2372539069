/*
 * Fills a list page, finds the start of the previous one and collects detail lines by moving the
 * shared table, whose position is not put back afterwards.
 */
#include "search/page.h"

namespace kx::search {

Page fill_page(CodeTable& table, bool found) {
  Page page;
  if (found) {
    while (static_cast<int>(page.rows.size()) < kPageSlots && !table.eof()) {
      PageRow row{table.recno(), table.code(), table.desc()};
      page.slots[page.rows.size()] = row.rec;
      page.rows.push_back(std::move(row));
      // This stops on the next code's first line, which becomes either the next row or, after the
      // sixteenth, the start of the next page.
      table.skip(1);
      while (!table.eof() && table.r_no() != "1") table.skip(1);
    }
  }
  if (table.eof() || !found) {
    page.reached_end = true;
    page.next_page_rec = 0;
  } else {
    page.next_page_rec = table.recno();
  }
  return page;
}

void back_one_page(CodeTable& table, uint32_t slot1) {
  table.go_to(slot1);
  table.skip(-1);
  int first_lines = 0;
  while (!table.bof()) {
    // Continuation lines fail the first test and so are not counted.
    if (table.r_no() == "1" && ++first_lines == kPageSlots) break;
    table.skip(-1);
  }
}

Detail detail_of(CodeTable& table, uint32_t rec) {
  Detail d;
  table.go_to(rec);
  d.code = table.code();
  d.lines.push_back(table.desc());
  for (int i = 1; i < kDetailLines; ++i) {
    table.skip(1);
    if (table.eof() || table.code() != d.code) break;
    d.lines.push_back(table.desc());
  }
  return d;
}

}  // namespace kx::search
