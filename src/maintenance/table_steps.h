#pragma once
// Steps the maintenance screens share: file names on the data drive and in
// the current directory, creating a table through the structure-definition
// table TEMP.DBF, and the closing rebuild of both indexes of the code table.
// Every table-engine failure here goes to the run-time error handlers (the
// program ends); these functions return only on success.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/xbase/field.h"
#include "ui/ui.h"

namespace kx::maint {

// Host path of NAME on the data drive ("X:NAME", X = MMDDSK).
std::string data_path(App& app, const std::string& name);
// Host path of NAME in the current directory.
std::string current_dir_path(App& app, const std::string& name);

// A byte count in the picture "999,999,999" at row, col: a count too large
// for the picture shows as ">999,999,999" (at least that much) from col on,
// one column wider than the picture, never as a wrong figure. With
// `as_field` it is drawn as a display-only input field.
void show_bytes(ui::Ui& ui, int row, int col, int64_t bytes, bool as_field = false);

// Brings what is drawn so far to the terminal at once. The terminal shows
// the screen by itself only when a key is read; a status line or a bar
// drawn before a long step that reads no key (a file read, a run of
// commits, a copy, an index build) is shown with this.
void show_now(App& app);

// The fields of ICD9.DBF: CODE C 6, R_NO C 1, DESC C 67.
const std::vector<xbase::FieldDef>& code_table_fields();

// Creates table `dbf` (host path; an existing one is replaced) empty with
// `fields`, through TEMP.DBF in the current directory: TEMP.DBF is made a
// structure-definition table holding one record per field, the table is
// created from it, and TEMP.DBF is erased. Uses the lowest free work area
// and reselects the current one afterwards; nothing stays open.
void create_through_structure(App& app, const std::string& dbf,
                              const std::vector<xbase::FieldDef>& fields);

// A work table whose name the data directory's layout fixes (TEMP1.DBF,
// TEMPPACK.DBF) found as a symbolic link there: "NAME is a symbolic link: it
// will not be used" in the error box and in F_ERROR.LOG, and true; the
// caller then runs nothing, and the link and its target stay as they are.
bool refuse_linked_work_table(App& app, const std::string& name);

// Erases a file when it exists (a failure goes to the error handlers).
void erase_if_exists(App& app, const std::string& path);

// The code table's full-text handle in ICD_HNDL, when it names an open
// index; -1 otherwise.
int open_fulltext_handle(App& app);
// CFTS_CLOSE of ICD_HNDL when it names an open index.
void close_fulltext(App& app);

// Before a bulk change adds records to the code table or changes its record
// numbers: the full-text index closed and ICD9.NTX and ICD9.IA erased. A
// change that never finishes (a failure ends the program, or it is killed)
// then leaves the two index files missing, and the next OPEN_ICD9 rebuilds
// them, instead of leaving indexes that disagree with the table (which the
// next start would refuse, or search with wrong record numbers).
void discard_code_indexes(App& app);

// The closing rebuild of a bulk change: full-text index closed, all tables
// closed, ICD9.NTX erased, OPEN_ICD9(true) (which rebuilds ICD9.NTX with
// the progress bar), the full-text index it opened closed again and ICD9.IA
// rebuilt with CFTS_INDEX(..., 20) into ICD_HNDL (unless OPEN_ICD9 has just
// built it, ICD9.IA having been missing). On return the code table
// is open exclusively in work area 15 with ICD9.NTX and ICD9.IA open. When
// OPEN_ICD9 fails (it has shown its message) the program ends: throws
// ProgramEnd{1}.
void rebuild_code_indexes(App& app);

}  // namespace kx::maint
