#pragma once
// Shared opening, locking and appending. Each waits with a box while the
// file, lock or append is refused (data/wait_box.h), retrying every two
// seconds, and gives up only on Esc (false, screen and colours as before).
// Failures that are not refusals (a damaged table, a missing index file)
// go to the run-time error handlers (ui/error_handlers.h) and end the
// program.
//
// Names are DOS names without extension, with the drive: "C:ICD9".
// NETWORKED (public logical) decides shared or exclusive use; when it is
// undefined these procedures define it from N_READY().
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/value.h"

namespace kx {
struct App;
}

namespace kx::data {

// OPENFILE(DBFILE, EXCLUSE, INDEX1..INDEX16): opens DBFILE.DBF in the
// current work area (closing what was there) with the index files
// INDEXn.NTX, the first controlling, and goes to the first record when an
// index is given. Waits while the table file does not exist ("Unable to
// find ..."), while another station has it open on a single-user
// installation ("Configured for non network use ..."), and while a
// networked open is refused ("Unable to open ... at this time."). True when
// open; false when the user gave up with Esc.
// Not networked: the engine's exclusive-open setting is left on (every
// later open is exclusive too); networked: it is left off.
bool OPENFILE(App& app, const std::string& dbfile, bool exclusive,
              const std::vector<std::string>& indexes = {});

// RECLOCK(): locks the current record of the current area ("This record is
// locked by:" box with the holders). FILELOCK(): the whole table. True when
// locked; false on Esc.
bool RECLOCK(App& app);
bool FILELOCK(App& app);

// ADDRECORD(): appends a blank record to the table of the current area and
// leaves it current and locked ("Unable to add a record in ALIAS at this
// time." while refused). True when appended; false on Esc. Given `fields`,
// the record is written with those values in the same write, so that a
// disk failing midway leaves no blank or half-filled record behind.
bool ADDRECORD(App& app, const std::vector<std::pair<std::string, Value>>& fields = {});

// ADDRECORD for a record keyed `key` in the controlling index, appended only
// when no record holds that key: the key is sought again under the append
// lock, so two stations adding the same key at once leave one record.
// Present: the record holding it is current (not locked).
enum class AddResult { Added, Present, GaveUp };
AddResult add_record_unless(App& app, const Value& key,
                            const std::vector<std::pair<std::string, Value>>& fields);

// The seek that comes before such an add: true when `key` is found (its
// record current). While another station holds the index's update lock it
// waits in the same box as the add; nullopt when the user gave up with Esc.
std::optional<bool> seek_for_add(App& app, const Value& key);

// Replaces `field` of the current (locked) record with `value`. A change
// that moves a key waits while another station holds that index's update
// lock ("Unable to lock record at this time."); nothing is changed then.
// False when the user gave up with Esc.
bool replace_with_wait(App& app, const std::string& field, const Value& value);

// Logs what the table opens since the last call put right (records past
// a stale header count taken in, a torn record cut), naming each file:
// "Proc NAME line LINE, table repaired ICD9.DBF: record count ...".
void log_open_note(App& app);

// NETWORKED, defined from N_READY() first when undefined.
bool networked(App& app);

}  // namespace kx::data
