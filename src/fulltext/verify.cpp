// Verify: the text comparison that removes the false hits of a signature
// search. Pure; reads only the handle's fold flag and filter mode.
//
// Both texts are compared through the normalisation of the keying rules,
// character by character. "The target occurs at position p" means every
// target character equals the source character at p + j and the source does
// not end first; an empty target never occurs. The characters are
// normalised as they are compared, so a comparison makes no copy of either
// text.
#include <string>

#include "fulltext/format.h"

namespace kx::cfts {

namespace {

// The two texts as the comparison sees them: each character through the
// rules' normalisation table.
struct Compare {
  const uint8_t* norm;
  uint8_t at(std::string_view s, size_t i) const { return norm[static_cast<uint8_t>(s[i])]; }

  // Does `target` occur in `source` at position p (p + target.size() within it)?
  bool occurs_at(std::string_view source, size_t p, std::string_view target) const {
    for (size_t j = 0; j < target.size(); ++j)
      if (at(source, p + j) != at(target, j)) return false;
    return true;
  }

  bool occurs_anywhere(std::string_view source, std::string_view target) const {
    if (target.empty() || target.size() > source.size()) return false;
    const uint8_t first = at(target, 0);
    const size_t last = source.size() - target.size();
    for (size_t p = 0; p <= last; ++p)
      if (at(source, p) == first && occurs_at(source, p, target)) return true;
    return false;
  }
};

bool is_word_break(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool verify_text(std::string_view source, std::string_view target, int type, const KeyRules& r) {
  if (type < 1 || type > 4) return false;
  source = until_nul(source);
  target = until_nul(target);
  const Compare cmp{normalise_table(r)};
  switch (type) {
    case 1:  // the source begins with the target
      return !target.empty() && source.size() >= target.size() && cmp.occurs_at(source, 0, target);
    case 2:  // the source ends with the target
      return !target.empty() && source.size() >= target.size() &&
             cmp.occurs_at(source, source.size() - target.size(), target);
    case 3: {  // every word of the target (split before normalising) somewhere
      bool any = false;
      size_t i = 0;
      while (i < target.size()) {
        while (i < target.size() && is_word_break(target[i])) ++i;
        if (i == target.size()) break;
        size_t end = i;
        while (end < target.size() && !is_word_break(target[end])) ++end;
        any = true;
        if (!cmp.occurs_anywhere(source, target.substr(i, end - i))) return false;
        i = end;
      }
      return any;
    }
    default:  // 4: the whole target somewhere in the source
      return cmp.occurs_anywhere(source, target);
  }
}

}  // namespace kx::cfts
