#pragma once
// Memory-variable files (.MEM) read and written by the tests straight from
// the byte layout, independently of the table engine: a sequence of
// records, each a 32-byte header and the value, and one end byte 0x1A.
//   header 0-10 name + NUL; 11 type letter | 0x80; 16-17 length/decimals
//   value  C: text + NUL (bytes 16-17 = length + 1, low byte first);
//          N, D: 8-byte IEEE double (D: Julian day number); L: one byte.
#include <cstdint>
#include <string>
#include <vector>

namespace kx::testkit {

struct MemRecord {
  std::string name;
  char type = 'C';       // C, N, D, L
  std::string text;      // C
  double number = 0;     // N, D
  bool logical = false;  // L
  int width = 0;         // header byte 16 (N: display width)
  int decimals = 0;      // header byte 17
};

// Parses the file; stops at the first header that cannot be read in full.
// A type byte that is none of the four, or a value cut short, fails the
// calling test (ADD_FAILURE) and stops.
std::vector<MemRecord> read_mem_file(const std::string& path);
// The record named `name`, or nullptr.
const MemRecord* find_mem(const std::vector<MemRecord>& records, const std::string& name);

// Writes records in the layout above, ending with 0x1A. With `noise` the
// bytes a reader must ignore (after the name's NUL, 12-15, 18-31) are
// filled with non-zero garbage, as another program may leave them.
void write_mem_file(const std::string& path, const std::vector<MemRecord>& records,
                    bool noise = false);

MemRecord mem_char(const std::string& name, const std::string& text);
MemRecord mem_num(const std::string& name, double n, int width = 10, int decimals = 0);
MemRecord mem_date(const std::string& name, double jdn);

}  // namespace kx::testkit
