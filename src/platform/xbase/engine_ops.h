#pragma once
#include <functional>
// Inner steps of the engine shared by its implementation files: visibility
// of a record, walking an order until a visible record, the index position
// of the current record, and the two writes that keep indexes in step
// (appending records, rewriting the current one).
#include <optional>
#include <string>
#include <vector>

#include "platform/xbase/engine.h"
#include "platform/xbase/work_area.h"

namespace kx::xbase {

struct EngineOps {
  // The current record passes the deleted-records setting and the filter.
  static bool visible(Engine& e, WorkArea& a);

  // Loads the entry `from` and walks forward or backward in the controlling
  // index until a visible record; `landed` false when the walk ran off the
  // end (the pointer is then undefined: the caller positions it).
  static Status walk_index(Engine& e, WorkArea& a, std::optional<NtxEntry> from, bool forward,
                           bool& landed);
  // The same in record order, starting at record r.
  static Status walk_records(Engine& e, WorkArea& a, uint32_t r, bool forward, bool& landed);

  // Makes sure a.pos holds the controlling-index entry of the current record.
  static Status ensure_pos(Engine& e, WorkArea& a);

  // Appends whole records to the table of `a` under the append lock (count
  // re-read under it), inserts their keys into every open index, and makes
  // the last one current. With `lock_last` (append_blank on a shared table)
  // the new record is locked first; refused: Err::Busy and nothing written.
  // Keys are evaluated before anything is written; a failure while
  // inserting keys takes the records back out. With `wanted`, asked under
  // the append lock before anything is written: false appends nothing and
  // sets `skipped`.
  static Status append(Engine& e, WorkArea& a, const std::vector<std::string>& recs, bool lock_last,
                       const std::function<Result<bool>()>& wanted = {}, bool* skipped = nullptr);

  // Writes `next` over the current record and moves every changed key.
  // On failure the record and the indexes are put back as they were.
  static Status rewrite(Engine& e, WorkArea& a, const std::string& next);

  // Whether writes to the current record are allowed (lock on a shared
  // table, a writable file, a real record).
  static Status check_writable(WorkArea& a);

  // Engine state the steps need.
  static bool hide_deleted(const Engine& e) { return e.hide_deleted_; }
  static FileSystem& fs(Engine& e) { return e.fs_; }
  static Clock& clock(Engine& e) { return e.clock_; }
  static int station(const Engine& e) { return e.station_; }
  static std::optional<FileStamp> kept(const Engine& e) { return e.kept_stamp_; }
  static WorkArea* area_of(Engine& e, const std::string& table_path);
};

}  // namespace kx::xbase
