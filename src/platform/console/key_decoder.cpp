#include "platform/console/key_decoder.h"

#include <cstdlib>
#include <utility>

#include "platform/console/cp437.h"
#include "platform/console/keys.h"

namespace kx::term {
namespace {

constexpr char kEscByte = '\x1B';

bool continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the UTF-8 character a lead byte begins; 0 for a byte that
// begins none (a continuation byte, an overlong or out-of-range lead).
size_t utf8_length(uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The code page 437 byte of a character typed, or 0 when it has none in
// the upper half (a typed U+263A must not become Home 0x01).
int cp437_key(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  int b = unicode_to_cp437(u);
  return b >= 0x80 ? b : 0;
}

}  // namespace

void KeyTable::add(std::string_view seq, int code) {
  if (seq.empty()) return;
  if (seqs_.emplace(std::string(seq), code).second && seq.size() > longest_) longest_ = seq.size();
}

std::optional<int> KeyTable::find(std::string_view seq) const {
  auto it = seqs_.find(seq);
  if (it == seqs_.end()) return std::nullopt;
  return it->second;
}

bool KeyTable::continues(std::string_view prefix) const {
  auto it = seqs_.upper_bound(prefix);
  return it != seqs_.end() && it->first.size() > prefix.size() &&
         std::string_view(it->first).substr(0, prefix.size()) == prefix;
}

KeyDecoder::KeyDecoder(KeyTable table, bool utf8, int escape_wait_ms)
    : table_(std::move(table)), utf8_(utf8), wait_ms_(escape_wait_ms) {}

void KeyDecoder::feed(std::string_view bytes, int64_t now_ms) {
  if (bytes.empty()) return;
  buf_.append(bytes);
  last_arrival_ = now_ms;
}

int64_t KeyDecoder::deadline() const { return buf_.empty() ? -1 : last_arrival_ + wait_ms_; }

KeyDecoder::Step KeyDecoder::escape(bool timed_out, size_t& used, int& code) const {
  const size_t n = buf_.size();
  const std::string_view all(buf_);
  // The longest sequence of the table at the front.
  size_t exact = 0;
  for (size_t len = 2; len <= std::min(n, table_.longest()); ++len) {
    if (auto c = table_.find(all.substr(0, len))) {
      exact = len;
      code = *c;
    }
  }
  // What has arrived may still grow into a longer sequence of the table.
  if (!timed_out && table_.continues(all)) return Step::Wait;
  if (exact > 0) {
    used = exact;
    return code != 0 ? Step::Key : Step::Ignored;
  }
  if (n == 1) {
    if (!timed_out) return Step::Wait;
    used = 1;
    code = keys::kEsc;
    return Step::Key;
  }
  const auto at = [&](size_t i) { return static_cast<uint8_t>(buf_[i]); };
  const uint8_t second = at(1);
  if (second == '[') {
    size_t i = 2;
    if (i < n && at(i) == '[') {  // the console's function keys, ESC [ [ A
      if (i + 1 < n) {
        used = i + 2;
        return Step::Ignored;
      }
    } else {
      while (i < n && at(i) >= 0x30 && at(i) <= 0x3F) ++i;  // parameters
      while (i < n && at(i) >= 0x20 && at(i) <= 0x2F) ++i;  // intermediates
      if (i < n) {
        // A final byte ends the sequence; any other byte ends it early and
        // is read on its own.
        used = at(i) >= 0x40 && at(i) <= 0x7E ? i + 1 : i;
        return Step::Ignored;
      }
    }
    if (!timed_out) return Step::Wait;
    used = n;
    return Step::Ignored;
  }
  if (second == 'O') {
    if (n >= 3) {
      used = 3;
      return Step::Ignored;
    }
    if (!timed_out) return Step::Wait;
    used = 2;
    return Step::Ignored;
  }
  if (second < 0x20 || second == 0x7F) {
    // Esc, then a control key (Esc and Enter typed quickly, Esc twice): the
    // first is Esc, the second is read on its own.
    used = 1;
    code = keys::kEsc;
    return Step::Key;
  }
  // Alt with a character: ESC and that character.
  size_t len = utf8_ ? utf8_length(second) : 1;
  if (len == 0) len = 1;
  if (1 + len > n && !timed_out) return Step::Wait;
  used = std::min(n, 1 + len);
  return Step::Ignored;
}

KeyDecoder::Step KeyDecoder::character(bool timed_out, size_t& used, int& code) const {
  const size_t n = buf_.size();
  const auto b = static_cast<uint8_t>(buf_[0]);
  if (b < 0x80) {
    used = 1;
    code = b == 127 ? keys::kBackspace : b;
    return code != 0 ? Step::Key : Step::Ignored;
  }
  const size_t len = utf8_length(b);
  bool well_formed = len > 1;
  for (size_t i = 1; well_formed && i < std::min(n, len); ++i)
    well_formed = continuation(static_cast<uint8_t>(buf_[i]));
  if (well_formed && n < len && !timed_out) return Step::Wait;
  if (well_formed && n >= len) {
    char32_t u = b & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) u = (u << 6) | (static_cast<uint8_t>(buf_[i]) & 0x3F);
    used = len;
    code = cp437_key(u);
    return code != 0 ? Step::Key : Step::Ignored;
  }
  // Not a character of UTF-8: this byte alone goes.
  used = 1;
  code = utf8_ ? 0 : cp437_key(b);  // Latin-1 under a single-byte locale
  return code != 0 ? Step::Key : Step::Ignored;
}

std::optional<int> KeyDecoder::next(int64_t now_ms) {
  while (!buf_.empty()) {
    const bool timed_out = now_ms - last_arrival_ >= wait_ms_;
    size_t used = 0;
    int code = 0;
    const Step step =
        buf_[0] == kEscByte ? escape(timed_out, used, code) : character(timed_out, used, code);
    if (step == Step::Wait) return std::nullopt;
    buf_.erase(0, std::max<size_t>(used, 1));
    if (step == Step::Key) return code;
  }
  return std::nullopt;
}

int escape_wait_ms(const std::optional<std::string>& escdelay, bool remote) {
  if (escdelay && !escdelay->empty()) {
    char* end = nullptr;
    long v = std::strtol(escdelay->c_str(), &end, 10);
    if (*end == '\0' && v >= 0 && v <= 10000) return static_cast<int>(v);
  }
  return remote ? 300 : 100;
}

}  // namespace kx::term
