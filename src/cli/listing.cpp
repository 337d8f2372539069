/*
 * Writes code entries to a stream as tab-separated lines or as one indented JSON array, converting
 * each text from code page 437 to UTF-8.
 */
#include "cli/listing.h"

#include <nlohmann/json.hpp>

#include "platform/console/cp437.h"

namespace kx::cli {

void print_lines(std::ostream& out, const std::vector<CodeEntry>& entries) {
  for (const CodeEntry& e : entries)
    out << cp437_to_utf8(e.code) << '\t' << cp437_to_utf8(e.description()) << '\n';
}

void print_json(std::ostream& out, const std::vector<CodeEntry>& entries) {
  nlohmann::json list = nlohmann::json::array();
  for (const CodeEntry& e : entries) {
    nlohmann::json lines = nlohmann::json::array();
    // The library's dump throws on strings that are not valid UTF-8, so each line is converted
    // before it goes in.
    for (const std::string& l : e.lines) lines.push_back(cp437_to_utf8(l));
    list.push_back({{"code", cp437_to_utf8(e.code)},
                    {"description", cp437_to_utf8(e.description())},
                    {"lines", std::move(lines)}});
  }
  out << list.dump(2) << '\n';
}

}  // namespace kx::cli
