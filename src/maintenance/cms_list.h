#pragma once
// The CMS ICD-9-CM long-description list, as CMS publishes it, and the
// distribution files it stands for. Pure functions over bytes: no file, no
// screen, no engine.
//
// The list: one code per line, lines ended by CR LF (a lone LF is taken
// too); columns 1-5 the code without its decimal point, left-aligned and
// blank-padded ("0010", "04671", "V0101", "E8000", "024"); column 6 one
// blank; from column 7 to the end of the line the whole description, in
// Windows-1252. Empty lines are skipped.
//
// A code gets its decimal point back after the third character for numeric
// and V codes and after the fourth for E codes (none when it is no longer).
// The description is taken into code page 437 (a character code page 437
// has no form for becomes "?"; a double quote, which the distribution
// layout cannot carry, becomes an apostrophe), its blanks between words
// made single, and cut into the distribution layout: the code line
// `"CODE","` followed by as many words as fit, continuation lines of the
// following words, no line longer than 66 characters, the last one
// followed by the closing double quote. A word too long for a line of its
// own is cut at the line end.
//
// The four distribution files (the names the deletion menu shows):
// ICD9A91.ASC codes 001 to 389.99, ICD9B91.ASC 390 to 799.99, ICD9C91.ASC
// 800 to 999.99, ICD9D91.ASC the V codes then the E codes; each keeps the
// list's order within it, lines end in CR LF and the file ends with the DOS
// end-of-file byte 0x1A on a line of its own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::maint {

struct CmsCode {
  std::string code;         // with its decimal point: "001.0", "V01.01", "E800.0", "024"
  std::string description;  // code page 437, single blanks, no trailing blank
};

struct CmsListResult {
  std::vector<CmsCode> codes;
  int bad_line = 0;  // 0, or the number of the first line that is not a code line
  std::string problem;
};

// True when the bytes look like the CMS list rather than a distribution
// file: the first line that is not empty does not begin with a double
// quote, and has a code in its first five columns followed by a blank.
bool is_cms_list(std::string_view bytes);

// Reads the whole list; stops at the first line that is not a code line
// (bad_line, problem set, codes read so far kept).
CmsListResult read_cms_list(std::string_view bytes);

// The code with its decimal point from its list form ("0010" -> "001.0");
// nullopt when it is not a code (1 to 5 characters: digits, or V or E then
// digits; E codes at least 4 characters, the others at least 3).
std::optional<std::string> code_with_point(std::string_view list_code);

// Windows-1252 text in code page 437.
std::string cp1252_to_cp437(std::string_view text);

// The distribution-file lines of one code (without line ends).
std::vector<std::string> distribution_lines(const CmsCode& code);

// Which of the four files a code belongs to: 0 (001-389.99) to 3 (V, E).
int distribution_file_of(const std::string& code);

inline constexpr const char* kDistributionFiles[4] = {"ICD9A91.ASC", "ICD9B91.ASC", "ICD9C91.ASC",
                                                      "ICD9D91.ASC"};

// The bytes of the four files, in the order of kDistributionFiles.
std::vector<std::string> distribution_files(const std::vector<CmsCode>& codes);

// The four files' lines one after another, in load order (the files in
// order, each without its end-of-file byte): what loading the four files
// one after another reads.
std::string distribution_text(const std::vector<CmsCode>& codes);

}  // namespace kx::maint
