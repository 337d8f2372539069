#pragma once
// The keyboard's bytes to PC key codes (keys.h), with no terminal behind
// it: the bytes are fed as they arrive, each read with its time, and keys
// come out once they are complete.
//
//  - A sequence of the key table (the terminal description's keys and the
//    common fallbacks) is its key; one whose PC code is 0 (keypad 5, ...)
//    is read and ignored.
//  - A complete sequence the table does not know is one ignored key: ESC
//    followed by a printable character (Alt+key), a CSI sequence (ESC [ parameters
//    final byte, and the console's ESC [ [ x), an SS3 sequence (ESC O x).
//  - Only a lone ESC is Esc: ESC with nothing after it for the escape wait,
//    or followed by a control character (which is then its own key).
//    The wait counts from the last byte received, so the bytes of one key
//    that arrive a little apart (a remote login, a slow link) still make
//    that key.
//  - Characters: ASCII and control keys as themselves (DEL 127 as
//    Backspace 8); UTF-8 characters as their code page 437 byte when they
//    have one in the upper half, else ignored. A byte that cannot be
//    decoded is dropped alone (under a single-byte locale it is taken as
//    Latin-1 and kept where code page 437 has it) and the bytes after it
//    are read as usual.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kx::term {

// Escape sequences and the PC codes they stand for (0: a key that has no
// PC code and is ignored). The first definition of a sequence counts.
class KeyTable {
 public:
  void add(std::string_view seq, int code);
  // The code of `seq`, when defined.
  std::optional<int> find(std::string_view seq) const;
  // True when a longer defined sequence begins with `prefix`.
  bool continues(std::string_view prefix) const;
  size_t longest() const { return longest_; }
  size_t size() const { return seqs_.size(); }

 private:
  std::map<std::string, int, std::less<>> seqs_;
  size_t longest_ = 0;
};

class KeyDecoder {
 public:
  KeyDecoder(KeyTable table, bool utf8, int escape_wait_ms);

  // Bytes read from the keyboard at time now_ms.
  void feed(std::string_view bytes, int64_t now_ms);
  // The next complete key, or nullopt when none is complete at now_ms
  // (ignored keys and dropped bytes are passed over).
  std::optional<int> next(int64_t now_ms);
  // The time at which the bytes held back (an ESC, the start of a sequence
  // or of a character) are decided without more input; -1 when none are.
  int64_t deadline() const;
  // Forgets every byte not yet decoded.
  void clear() { buf_.clear(); }
  bool empty() const { return buf_.empty(); }
  int escape_wait_ms() const { return wait_ms_; }

 private:
  // How a byte string at the front of the buffer reads.
  enum class Step { Key, Ignored, Wait };
  Step escape(bool timed_out, size_t& used, int& code) const;
  Step character(bool timed_out, size_t& used, int& code) const;

  KeyTable table_;
  bool utf8_;
  int wait_ms_;
  std::string buf_;
  int64_t last_arrival_ = 0;
};

// The escape wait: ESCDELAY (milliseconds, 0 to 10000) when it is set and
// valid; otherwise 100 ms, or 300 ms on a remote login (`remote`: the
// session came in over the network), where the bytes of one key may arrive
// in separate packets.
int escape_wait_ms(const std::optional<std::string>& escdelay, bool remote);

}  // namespace kx::term
