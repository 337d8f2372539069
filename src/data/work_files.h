#pragma once
// Work files of the code table's rebuilds, pack and load that a run which
// died before its end (killed, power cut) left in the data directory: the
// hidden ".<tag>.NAME.kxtmp" files written before a rename. They belong to
// no live run once the code table is held exclusively, so that is when they
// go.
#include <string>
#include <vector>

namespace kx {
struct App;
}

namespace kx::data {

// The files whose work files are removed: the code table, its indexes and
// the load's and pack's work tables.
const std::vector<std::string>& code_table_work_targets();

// True when `name` (no directory) is a work file of one of those files.
bool is_code_table_work_file(const std::string& name);

// Removes every such work file from the data directory, and those of the
// builds' structure table TEMP.DBF from the current directory; call it only while
// the code table is open exclusively. Returns how many went; a file that
// cannot be removed is left (it is only space).
int remove_dead_work_files(App& app);

}  // namespace kx::data
