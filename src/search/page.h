#pragma once
// The page of the result list: which records rows 7 to 22 show, where the
// next page starts, how PgUp finds the start of the previous page, and what
// the detail area shows for the selected row. No drawing here.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "search/code_table.h"

namespace kx::search {

constexpr int kFirstListRow = 7;
constexpr int kLastListRow = 22;
constexpr int kPageSlots = kLastListRow - kFirstListRow + 1;  // 16
constexpr int kDetailLines = 4;

struct PageRow {
  uint32_t rec = 0;
  std::string code;  // CODE as stored, 6 characters
  std::string desc;  // DESC as stored, 67 characters
};

struct Page {
  std::array<uint32_t, kPageSlots> slots{};  // record of row 7 + n; 0 = empty row
  std::vector<PageRow> rows;                 // the filled rows, from row 7
  uint32_t next_page_rec =
      0;  // MXRECNO: first line of the first code not shown; 0 when the page reached the end
  bool reached_end = false;  // the end-of-table line goes on the row after the last filled one
  int last_filled_row() const {
    return kFirstListRow - 1 + static_cast<int>(rows.size());
  }  // ME; 6 when empty
  int end_row() const { return kFirstListRow + static_cast<int>(rows.size()); }
};

// Fills a page from the current record: one row per code, skipping the
// continuation lines (R_NO other than "1") after each listed line, so the
// first row may show a continuation line and every other row a code's first
// line. `found` false (MRECNO = 0) lists nothing. Reads at most the 16 listed
// codes and their continuation lines (and, at the end, nothing more).
Page fill_page(CodeTable& table, bool found);

// PgUp from a page whose first row shows record `slot1`: steps back one
// record and on while not at the beginning, counting first lines, and stops
// on the 16th first line or at the first record of the table. The table is
// left where the previous page starts.
void back_one_page(CodeTable& table, uint32_t slot1);

struct Detail {
  std::string code;                // CODE of the selected record
  std::vector<std::string> lines;  // its DESC, then up to three following lines of the same code
};

// The detail of the selected record: the record itself and up to three more
// lines while the following record exists and has the same code.
Detail detail_of(CodeTable& table, uint32_t rec);

}  // namespace kx::search
