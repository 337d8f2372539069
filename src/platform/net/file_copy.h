#pragma once
// Atomic file replacement, the body of N_FCOPY.
//
// copy_file_atomic(fs, source, target) copies the bytes of `source` into a
// work file in the target's directory, syncs it, renames it over `target` and
// syncs the directory. Whatever fails, `target` is either exactly what it was
// or the complete copy, never a partial file; on failure the work file is
// removed (best effort) and `source` is never touched.
//
// The work file is named "~" + the target's base name (up to 7 characters)
// + ".$$$" and is locked exclusively while it is written, so a second copy
// over the same target at the same moment fails instead of mixing bytes.
// The rename goes through `rename_over` when given (the work file's
// handle, still locked, passed as held).
#include <string>

#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::net {

Status copy_file_atomic(FileSystem& fs, const std::string& source, const std::string& target,
                        const RenameOver& rename_over = {});

// The work file's path for a target (exposed for tests).
std::string copy_work_path(const std::string& target);

}  // namespace kx::net
