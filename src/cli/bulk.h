#pragma once
// The commands that change the data drive: load and reindex hold the code
// table exclusively for their run (status 3 naming the stations that have
// it open), convert-cms writes distribution files from the CMS list.
// Progress goes to standard error (cli/progress.h), a summary to standard
// output.
#include <ostream>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "cli/station.h"

namespace kx::cli {

// The load of the utilities menu without its screen: every file (host
// paths) appended to ICD9.DBF in turn by the same conversion and work
// tables, then both indexes rebuilt. A file may be a distribution file or
// the CMS list (maintenance/cms_list.h), whose codes are loaded exactly as
// the distribution files made from it would be. Every file is read and
// checked before anything is changed.
int load_command(Station& st, const std::vector<std::string>& files, Progress& progress,
                 std::ostream& out, std::ostream& err);

// The re-index of the utilities menu without its question: ICD9.NTX and
// ICD9.IA built again from the table.
int reindex_command(Station& st, Progress& progress, std::ostream& out, std::ostream& err);

// The four distribution files of the CMS list `list` written into `outdir`
// (created when missing), each replaced in one step.
int convert_cms_command(FileSystem& fs, const std::string& list, const std::string& outdir,
                        std::ostream& out, std::ostream& err);

// Name of the work file a load of the CMS list reads through, in the
// current directory (beside TEMP.DBF); erased after the load.
inline constexpr const char* kCmsWorkFile = "CMSLOAD.ASC";

}  // namespace kx::cli
