// Verify: the text comparison that removes the false hits of a signature
// search. Pure; reads only the handle's fold flag and filter mode.
//
// Both texts are compared through the normalisation of the keying rules,
// character by character. "The target occurs at position p" means every
// target character equals the source character at p + j and the source does
// not end first; an empty target never occurs.
#include <string>

#include "fulltext/format.h"

namespace kx::cfts {

namespace {

std::string normalised(std::string_view text, const KeyRules& r) {
  const uint8_t* norm = normalise_table(r);
  std::string out(text);
  for (char& c : out) c = static_cast<char>(norm[static_cast<uint8_t>(c)]);
  return out;
}

bool occurs_anywhere(std::string_view source, std::string_view target) {
  return !target.empty() && source.find(target) != std::string_view::npos;
}

bool is_word_break(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool verify_text(std::string_view source_text, std::string_view target_text, int type,
                 const KeyRules& r) {
  if (type < 1 || type > 4) return false;
  source_text = until_nul(source_text);
  target_text = until_nul(target_text);
  const std::string source = normalised(source_text, r);
  const std::string target = normalised(target_text, r);
  switch (type) {
    case 1:  // the source begins with the target
      return !target.empty() && source.size() >= target.size() &&
             source.compare(0, target.size(), target) == 0;
    case 2:  // the source ends with the target
      return !target.empty() && source.size() >= target.size() &&
             source.compare(source.size() - target.size(), target.size(), target) == 0;
    case 3: {  // every word of the target (split before normalising) somewhere
      bool any = false;
      size_t i = 0;
      while (i < target_text.size()) {
        while (i < target_text.size() && is_word_break(target_text[i])) ++i;
        if (i == target_text.size()) break;
        size_t end = i;
        while (end < target_text.size() && !is_word_break(target_text[end])) ++end;
        any = true;
        if (!occurs_anywhere(source, std::string_view(target).substr(i, end - i))) return false;
        i = end;
      }
      return any;
    }
    default:  // 4: the whole target somewhere in the source
      return occurs_anywhere(source, target);
  }
}

}  // namespace kx::cfts
