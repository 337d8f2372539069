#pragma once
// The progress display of the pack (BAR_PACK): the bar of the index builds
// with the label "Packing", driven by the number of calls rather than the
// record number, keeping the colour setting of its first call and setting
// it back at completion.
#include <cstdint>
#include <string>

#include "app/app.h"
#include "data/progress_bar.h"
// (ICD92310 itself is declared in maintenance/deletions.h.)

namespace kx::maint {

// Display state of one pack (__CURREC, __HLD_COLO and the bar's fields).
// Lives for one copy; a fresh one starts a fresh display.
struct PackDisplay {
  data::ProgressBar bar;
  int64_t currec = 0;       // __CURREC: calls so far in this display
  std::string held_colour;  // __HLD_COLO: colour setting at the first call
  bool completed = false;
};

// BAR_PACK: called once for every record the pack's copy visits, with that
// record current in the current work area. The first call saves the colour
// setting and draws the box over lastrec() records; every call counts
// itself and fills the bar; the call that brings the count to lastrec()
// writes "100 %", sets the colour setting back and hides deleted records
// again. Returns true when the current record is not marked deleted (it is
// then copied).
bool BAR_PACK(App& app, PackDisplay& display);

}  // namespace kx::maint
