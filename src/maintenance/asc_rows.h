#pragma once
// Rows of an ICD-9-CM distribution file (.ASC) and the code-table records
// they define. Pure functions over bytes: no file, no screen, no engine.
//
// A distribution file is a text of lines ended by CR LF. The load takes each
// line into a 67-character row (first 67 characters, blank-padded, the rest
// dropped) and converts the rows in order:
//   - a row that is at most one character long once trailing blanks are
//     removed is skipped (empty lines, stray single characters; the DOS
//     end-of-file byte 0x1A belongs to no row, see split_lines);
//   - a row whose first character is a double quote is a code line:
//       "CODE","description text["]
//     the code runs from the 2nd character up to, not including, the next
//     double quote at the 4th character or later (the 2nd and 3rd always
//     belong to the code); the description starts 3 characters after that
//     quote and runs to the end of the row, cut before its first double
//     quote. The record is CODE, R_NO "1", DESC;
//   - any other row continues the description of the last code line: its
//     text is the row cut before its first double quote, or else the row
//     with trailing blanks removed (leading blanks stay). It gets the next
//     line number of that code.
//
// Decisions of this system where the file is malformed:
//   - a code line without a closing quote for its code: the code is the rest
//     of the row (cut to 6 characters) and the description is empty;
//   - continuation rows before the first code line of a file belong to no
//     code and are skipped;
//   - line numbers: "1" for the code line, "2" to "9", then "A" to "Z" for
//     lines 10 to 35, so that the lines of a code keep their order in the
//     CODE+R_NO index ("A" sorts after "9"). Line 36 and later keep "Z": the
//     index orders equal keys by record number and every load and
//     reorganization writes a code's lines in order, so they still read
//     back in file order.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::maint {

inline constexpr size_t kRowWidth = 67;  // DATA of TEMP1.DBF, DESC of ICD9.DBF
inline constexpr size_t kCodeWidth = 6;  // CODE of ICD9.DBF

// One record of ICD9.DBF as the load appends it. Values are given without
// trailing blanks (the table pads them): code at most 6 characters, r_no one
// character, desc at most 67.
struct CodeRecord {
  std::string code;
  std::string r_no;
  std::string desc;
  bool operator==(const CodeRecord&) const = default;
};

// Splits file bytes into lines the way the load's text append (SDF, the
// end-of-file byte belonging to no line) reads them: a line ends at LF, a
// CR right before the LF belongs to the terminator, and every 0x1A byte is
// left out wherever it stands, so that the lines after an end-of-file byte
// in the middle of a file are read too; the text after the last LF is a
// line when it is not empty, without a CR that ends it. Other bytes are
// kept as they are (a lone CR, 0x00 included).
std::vector<std::string> split_lines(std::string_view bytes);

// The 67-character row a line becomes: its first 67 bytes, blank-padded.
std::string to_row(std::string_view line);

// R_NO text of line n of a code (n >= 1): "1".."9", "A".."Z" for 10..35,
// "Z" from 36 on.
std::string line_number_text(int n);

// Converts rows in file order; one converter per file (a new file starts
// with no current code).
class RowConverter {
 public:
  // The record the row defines, or nullopt when it is skipped. `row` may be
  // shorter or longer than 67: it is taken as to_row(row).
  std::optional<CodeRecord> convert(std::string_view row);

  // Code of the last code line (blank before the first one).
  const std::string& current_code() const { return code_; }
  // Line number the next continuation row gets (meaningless before the
  // first code line).
  int next_line() const { return next_line_; }

 private:
  std::string code_;
  int next_line_ = 0;
  bool have_code_ = false;
};

// Every record the bytes of one file define, in file order.
std::vector<CodeRecord> convert_file(std::string_view bytes);

}  // namespace kx::maint
