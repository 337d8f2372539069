#include "maintenance/pack_bar.h"

#include "maintenance/table_steps.h"
#include "ui/colour.h"

namespace kx::maint {

bool BAR_PACK(App& app, PackDisplay& d) {
  ui::Ui& u = app.ui;
  if (!d.bar.active() && !d.completed) {
    d.held_colour = ui::SETCOLOR(u);
    d.currec = 0;
    d.bar.start(u, app.db.lastrec(), data::ProgressStyle{"Packing", 0.000000001}, /*skip_first=*/false);
  }
  const bool live = !app.db.deleted();
  if (!d.bar.active()) return live;
  // The copy reads no key: the bar is shown whenever a cell or the
  // percentage has changed (some 150 times at most), not at every call.
  const int filled_before = d.bar.filled();
  const int64_t percent_before = d.currec * 100 / d.bar.records();
  const bool first = d.currec == 0;
  ++d.currec;
  d.bar.step(u, d.currec);
  if (d.currec >= d.bar.records()) {
    d.bar.finish(u);
    ui::SETCOLOR(u, d.held_colour);
    app.db.set_deleted(true);
    d.completed = true;
    show_now(app);
  } else if (first || d.bar.filled() != filled_before || d.currec * 100 / d.bar.records() != percent_before) {
    show_now(app);
  }
  return live;
}

}  // namespace kx::maint
