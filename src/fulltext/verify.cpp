// Verify: the text comparison that removes the false hits of a signature
// search. Pure; reads only the handle's fold flag and filter mode.
#include "fulltext/format.h"

namespace kx::cfts {

namespace {

// Does target occur in source at position `at` (both normalised character
// by character; the source must not end first)? An empty target never occurs.
bool occurs_at(std::string_view source, std::string_view target, size_t at, const KeyRules& r) {
  if (target.empty() || at > source.size() || source.size() - at < target.size()) return false;
  for (size_t j = 0; j < target.size(); ++j) {
    if (normalise(static_cast<uint8_t>(source[at + j]), r) !=
        normalise(static_cast<uint8_t>(target[j]), r))
      return false;
  }
  return true;
}

bool occurs_anywhere(std::string_view source, std::string_view target, const KeyRules& r) {
  if (target.empty() || target.size() > source.size()) return false;
  for (size_t at = 0; at + target.size() <= source.size(); ++at)
    if (occurs_at(source, target, at, r)) return true;
  return false;
}

bool is_word_break(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool verify_text(std::string_view source, std::string_view target, int type, const KeyRules& r) {
  source = until_nul(source);
  target = until_nul(target);
  switch (type) {
    case 1:  // the source begins with the target
      return source.size() >= target.size() && occurs_at(source.substr(0, target.size()), target, 0, r);
    case 2:  // the source ends with the target
      return source.size() >= target.size() &&
             occurs_at(source, target, source.size() - target.size(), r);
    case 3: {  // every word of the target somewhere in the source
      bool any = false;
      size_t i = 0;
      while (i < target.size()) {
        while (i < target.size() && is_word_break(target[i])) ++i;
        if (i == target.size()) break;
        size_t end = i;
        while (end < target.size() && !is_word_break(target[end])) ++end;
        any = true;
        if (!occurs_anywhere(source, target.substr(i, end - i), r)) return false;
        i = end;
      }
      return any;
    }
    case 4:  // the whole target somewhere in the source
      return occurs_anywhere(source, target, r);
    default:
      return false;
  }
}

}  // namespace kx::cfts
