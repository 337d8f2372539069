#pragma once
// Memory-variable files (.MEM): a sequence of variable records and one end
// byte 0x1A. Each record is a 32-byte header and the value:
//   header  0-10  name, upper case, NUL-terminated (bytes after the NUL are
//                 not significant)
//           11    type letter with bit 7 set: 0xC3 C, 0xCE N, 0xC4 D, 0xCC L
//           16,17 C: text length + 1 (u16, low byte first);
//                 N: display width, decimals; D and L: 1, 0
//           the rest are not significant (written as zero)
//   value   C: the text and a NUL; N: 8-byte IEEE double; D: 8-byte double
//           holding the Julian day number (0 = blank date); L: 1 byte 1/0.
// Reading stops at the first header that cannot be read in full (the end
// byte), and also at a value cut short by the end of the file.
#include <string>
#include <vector>

#include "platform/core/memvars.h"
#include "platform/core/status.h"
#include "platform/fs/file_system.h"

namespace kx::xbase {

struct MemVariable {
  std::string name;  // upper case, at most 10 characters
  Value value;
};

// Serialises variables into the file's bytes (names longer than 10
// characters are cut; a character value longer than 65,534 bytes is
// Err::Invalid).
Result<std::string> encode_mem(const std::vector<MemVariable>& vars);

// Parses a file's bytes. A record whose type byte is none of the four is
// Err::Corrupt naming the variable; nothing is returned then.
Result<std::vector<MemVariable>> decode_mem(const std::string& bytes);

// Writes every variable of `vars` whose name begins with `prefix`
// (case-insensitive; "" = all) to `path` atomically: a temporary file in the
// same directory, synced, renamed over `path`, directory synced. On failure
// the previous file is untouched and the temporary removed.
Status save_mem(FileSystem& fs, const std::string& path, const MemStore& vars,
                const std::string& prefix);

// Reads `path` and assigns every variable in it to `vars` (creating it or
// replacing its value); variables not in the file keep their values. A
// damaged file (bad type byte) assigns nothing and returns Err::Corrupt;
// a missing file Err::NotFound.
Status restore_mem(FileSystem& fs, const std::string& path, MemStore& vars);
// restore_mem of a file just opened.
Status restore_mem(File& f, MemStore& vars);

}  // namespace kx::xbase
