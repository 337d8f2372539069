/*
 * Answers the pack's copy, record by record, whether to keep the current one, and drives the bar
 * from the same calls.
 */
#include "maintenance/pack_bar.h"

#include "ui/colour.h"

namespace kx::maint {

bool BAR_PACK(App& app, PackDisplay& d) {
  ui::Ui& u = app.ui;
  if (!d.bar.active() && !d.completed) {
    d.held_colour = ui::SETCOLOR(u);
    d.currec = 0;
    d.bar.start(u, app.db.lastrec(), data::ProgressStyle{"Packing", 0.000000001},
                /*skip_first=*/false);
  }
  // Read before the last call switches deleted records to hidden, which therefore cannot affect
  // the answer.
  const bool live = !app.db.deleted();
  if (!d.bar.active()) return live;
  ++d.currec;
  d.bar.step(u, d.currec);  // shows what it changed
  if (d.currec >= d.bar.records()) {
    d.bar.finish(u);
    ui::SETCOLOR(u, d.held_colour);
    app.db.set_deleted(true);
    d.completed = true;
  }
  return live;
}

}  // namespace kx::maint
