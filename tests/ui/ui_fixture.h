#pragma once
// A Ui over a scripted console and a fresh variable store, with helpers to
// fill the screen with a recognisable pattern and compare screens.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/keys.h"
#include "platform/console/scripted_console.h"
#include "platform/core/memvars.h"
#include "ui/ui.h"

namespace kx::ui::testing {

class UiTest : public ::testing::Test {
 protected:
  // Every cell a different character/attribute pair, so that any cell
  // written or restored wrongly shows.
  void fill_pattern() {
    auto& cells = con.video().cells;
    for (size_t i = 0; i < cells.size(); ++i)
      cells[i] = Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>((i * 7) % 256)};
  }
  std::array<Cell, VideoState::kRows * VideoState::kCols> cells() { return con.video().cells; }
  const Cell& cell(int r, int c) { return con.video().at(r, c); }
  void keys(std::initializer_list<int> ks) { con.push_keys(ks); }

  ScriptedConsole con;
  MemStore vars;
  Ui ui{con, vars};
};

// The cells that differ between two screens, as "r,c" strings (for messages).
inline std::string diff_cells(const std::array<Cell, VideoState::kRows * VideoState::kCols>& a,
                              const std::array<Cell, VideoState::kRows * VideoState::kCols>& b) {
  std::string out;
  int shown = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i]) && shown++ < 20)
      out += std::to_string(i / 80) + "," + std::to_string(i % 80) + " ";
  return out;
}

}  // namespace kx::ui::testing
