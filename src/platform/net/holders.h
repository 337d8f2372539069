#pragma once
// Holder lists by probing station tags (lock_tags.h). Each query opens its
// own read-only description of the file, which holds none of the tags, so a
// conflict on tag byte t means some other description — another process, on
// this host or another sharing the directory, or another station object in
// this process — holds it.
//
// The result is the network library's string form: one byte per station
// number, ascending, empty when none (or when the file cannot be opened).
#include <cstdint>
#include <string>

#include "platform/fs/file_system.h"

namespace kx::net {

// Stations holding the record-lock tag of `recno` (0: the file-lock tag).
std::string probe_lock_holders(FileSystem& fs, const std::string& host_path, uint32_t recno);
// Stations holding the open tag of the file.
std::string probe_open_holders(FileSystem& fs, const std::string& host_path);

}  // namespace kx::net
