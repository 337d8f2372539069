/*
 * Turns a procedure name and a variable name into a fixed-width key and finds the help box stored
 * under it. The padding done when building the key must agree with the blanks typed into the
 * table, because the lookup compares whole strings.
 */
#include "search/help_texts.h"

#include "platform/core/text.h"

namespace kx::search {

namespace {

// Each key is 8 characters of procedure and 10 of variable, upper case, with the blanks written
// out; one blank too few and the row is never found. Bottom is top plus 5, which leaves four rows
// inside the frame, and columns 20 to 59 hold at most 40 characters of text.
constexpr HelpText kTexts[] = {
    {"ICD91000MKEY      ",
     18,
     19,
     23,
     60,
     {"Code/Key 1: Enter the value you wish to", "start this search with.  A blank entry",
      "will place you on the first table entry.", ""}},
    {"ICD91000MKEY2     ",
     18,
     19,
     23,
     60,
     {"Key 2: You can further limit your search", "by use of a second ALPHA descriptor.",
      "Correct spelling for those characters", "used is important."}},
    {"ICD91000MKEY3     ",
     18,
     19,
     23,
     60,
     {"Key 3: You can limit your search even", "further by use of a third ALPHA descrip-",
      "tor.  Correct spelling for characters", "used is important."}},
    {"ICD92100MYN       ",
     15,
     19,
     20,
     60,
     {"REINDEX DATA FILES (Y/N): Enter a 'Y' if", "you wish to continue. Enter a 'N' if you",
      "wish to cancel this request.", ""}},
    {"ICD92200MDISK     ",
     17,
     19,
     22,
     60,
     {"INPUT DISK DRIVE: Enter the disk drive", "reference for the drive you will be",
      "reading your ICD-9-CM Master files from.", ""}},
    {"ICD92200MFILENAME ",
     16,
     19,
     21,
     60,
     {"DISTRIBUTION FILE NAME: Enter the name", "of the distribution ICD-9-CM Master file",
      "you wish to load. The KORVALEX program", "will prompt you for expected file names."}},
    {"ICD92200MYN       ",
     16,
     19,
     21,
     60,
     {"Continue (Y/N): Enter a 'Y' if you wish", "to continue with this reqest to download",
      "ICD-9-CM Master files. Enter a 'N' if", "you wish to cancel this request."}},
    {"ICD9X   MYN       ",
     9,
     19,
     14,
     60,
     {"DATE CORRECT (Y/N): If your system date", "is not correct enter 'N'.  Your system",
      "date must be corrected using your DOS", "commands for setting system date."}},
};

// Returned by default, not by matching: a built key has at least 18 characters, so it never equals
// this empty one.
constexpr HelpText kNoHelp = {"", 10, 19,
                              15, 60, {"", "", "     NO HELP ON FILE FOR THIS FIELD     ", ""}};

std::string padded_upper(std::string_view s, size_t width) {
  std::string out = text::upper(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

std::string help_key(std::string_view procedure, std::string_view variable) {
  // For example, "icd91000" and "mkey2" give "ICD91000MKEY2" followed by five blanks.
  return padded_upper(procedure, 8) + padded_upper(variable, 10);
}

const HelpText& find_help(std::string_view key) {
  for (const HelpText& t : kTexts)
    if (t.key == key) return t;
  return kNoHelp;
}

}  // namespace kx::search
