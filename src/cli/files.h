#pragma once
// Whole-file reads and writes of the commands, through the file system seam.
#include <string>

#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::cli {

// Every byte of the file.
Result<std::string> read_whole(FileSystem& fs, const std::string& path);

// Writes `bytes` as `path`, replacing it in one step: the bytes go to a
// file beside it first, synced, then renamed over it. A failure leaves the
// previous file (or none) and no partial one.
Status write_whole(FileSystem& fs, const std::string& path, const std::string& bytes);

// The directory part of a host path ("." when it has none) and the name.
std::string dir_of(const std::string& path);
std::string name_of(const std::string& path);

}  // namespace kx::cli
