// The keyboard decoder: byte streams with their arrival times, and the key
// tables of real terminal descriptions.
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/keys.h"
#include "platform/console/terminal_keys.h"

namespace kx::term {
namespace {

using namespace kx::keys;

// Bytes that arrive at a time (ms).
struct Arrival {
  int64_t at;
  std::string bytes;
};

// Feeds the arrivals in order and collects every key decoded, reading
// every millisecond up to `until` (a key waits for a decision by time).
std::vector<int> decode(const KeyTable& table, bool utf8, int wait_ms,
                        const std::vector<Arrival>& arrivals, int64_t until) {
  KeyDecoder d(table, utf8, wait_ms);
  std::vector<int> out;
  size_t i = 0;
  for (int64_t now = 0; now <= until; ++now) {
    while (i < arrivals.size() && arrivals[i].at == now) d.feed(arrivals[i++].bytes, now);
    while (std::optional<int> k = d.next(now)) out.push_back(*k);
  }
  return out;
}

const KeyTable& xterm_keys() {
  static const KeyTable t = [] {
    auto info = read_terminal_info("xterm-256color");
    return info ? info->keys : KeyTable{};
  }();
  return t;
}

std::vector<int> codes(std::string_view text) {
  std::vector<int> v;
  for (char c : text) v.push_back(static_cast<unsigned char>(c));
  return v;
}

TEST(TerminalInfo, DescriptionsSayWhetherTheyCanShowAScreen) {
  for (const char* name : {"xterm-256color", "tmux-256color", "linux", "vt100", "vt220"}) {
    auto info = read_terminal_info(name);
    ASSERT_TRUE(info.has_value()) << name;
    EXPECT_TRUE(info->addressable) << name;
    EXPECT_GT(info->keys.size(), 40u) << name;
  }
  auto dumb = read_terminal_info("dumb");
  ASSERT_TRUE(dumb.has_value());
  EXPECT_FALSE(dumb->addressable);
  EXPECT_FALSE(read_terminal_info("no-such-terminal-type").has_value());
  EXPECT_LT(read_terminal_info("vt100")->colours, 8);
  EXPECT_LT(read_terminal_info("xterm-mono")->colours, 8);
  EXPECT_GE(read_terminal_info("linux")->colours, 8);
}

// Every key of each description, and both cursor-key modes whatever the
// description says.
TEST(KeyDecoder, KeysOfRealTerminalDescriptions) {
  struct Case {
    const char* term;
    std::string bytes;
    int code;
  } cases[] = {
      {"xterm-256color", "\033OA", kUp},
      {"xterm-256color", "\033[A", kUp},
      {"xterm-256color", "\033OH", kHome},
      {"xterm-256color", "\033[1~", kHome},
      {"xterm-256color", "\033[1;5D", kCtrlLeft},
      {"xterm-256color", "\033[6;5~", kCtrlPgDn},
      {"xterm-256color", "\033OP", kF1},
      {"xterm-256color", "\033[21~", kF10},
      {"xterm-256color", "\033[24~", kF12},
      {"xterm-256color", "\033[1;2P", -10},
      {"xterm-256color", "\033[3~", kDel},
      {"xterm-256color", "\033[Z", kShiftTab},
      {"xterm-256color", "\033OM", kEnter},
      {"tmux-256color", "\033[4~", kEnd},
      {"tmux-256color", "\033[5~", kPgUp},
      {"tmux-256color", "\033[2~", kIns},
      {"linux", "\033[[A", kF1},
      {"linux", "\033[[E", -4},
      {"linux", "\033[1~", kHome},
      {"linux", "\033[4~", kEnd},
      {"linux", "\033[D", kLeft},
      {"vt100", "\033OD", kLeft},
      {"vt100", "\033OP", kF1},
      {"vt100", "\033[B", kDown},
      {"vt220", "\033[6~", kPgDn},
      {"vt220", "\033OA", kUp},
  };
  for (const auto& c : cases) {
    auto info = read_terminal_info(c.term);
    ASSERT_TRUE(info.has_value()) << c.term;
    // The key, then a letter: the sequence ends where it should.
    EXPECT_EQ(decode(info->keys, true, 100, {{0, c.bytes + "x"}}, 0),
              (std::vector<int>{c.code, 'x'}))
        << c.term << " " << c.bytes.substr(1);
  }
}

// Alt+letter, keypad 5 and sequences no table knows are one ignored key
// each; the keys after them arrive.
TEST(KeyDecoder, UnknownCompleteSequencesAreIgnoredNotEsc) {
  struct Case {
    std::string bytes;
    std::vector<int> keys;
  } cases[] = {
      {"\033a", {}},               // Alt-A
      {"\033Y", {}},               // Alt-Y
      {"\033ab", {'b'}},           // Alt-A, then b
      {"\033[E", {}},              // keypad 5, normal mode
      {"\033Ou", {}},              // keypad 5, application mode
      {"\033[G", {}},              // keypad 5 on the console
      {"\033[99;7z1", {'1'}},      // any CSI sequence
      {"\033[?1;2c\r", {kEnter}},  // a terminal's answer
      {"\033Ox2", {'2'}},          // any SS3 sequence
      {"\033[1;3A", {}},           // Alt-Up
      {"\033[[Z", {}},             // console-style, unknown
      {"\033\033", {kEsc, kEsc}},  // Esc twice
      {"\033\r", {kEsc, kEnter}},  // Esc and Enter typed quickly
      {"\033\x7F", {kEsc, kBackspace}},
      {"\033[A\033OB\033[C", {kUp, kDown, kRight}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode(xterm_keys(), true, 100, {{0, c.bytes}}, 500), c.keys) << c.bytes.substr(1);
}

// Only an ESC with nothing after it for the escape wait is Esc; the wait
// counts from the last byte, so a key whose bytes arrive apart is whole.
TEST(KeyDecoder, EscapeWaitAndSequencesArrivingApart) {
  struct Case {
    const char* what;
    int wait;
    std::vector<Arrival> arrivals;
    std::vector<int> keys;
  } cases[] = {
      {"lone Esc", 100, {{0, "\033"}}, {kEsc}},
      {"Esc, then a letter after the wait", 100, {{0, "\033"}, {150, "a"}}, {kEsc, 'a'}},
      {"arrow in two parts", 100, {{0, "\033"}, {80, "[A"}}, {kUp}},
      {"arrow in three parts", 100, {{0, "\033"}, {90, "["}, {180, "A"}}, {kUp}},
      {"F5 byte by byte", 100, {{0, "\033"}, {60, "["}, {120, "1"}, {180, "5"}, {240, "~"}}, {-4}},
      {"remote login, a slow packet", 300, {{0, "\033"}, {250, "OB"}}, {kDown}},
      {"CSI cut off for good", 100, {{0, "\033[1;"}, {400, "x"}}, {'x'}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode(xterm_keys(), true, c.wait, c.arrivals, 1000), c.keys) << c.what;

  // Esc is decided at its deadline, not before.
  KeyDecoder d(xterm_keys(), true, 100);
  d.feed("\033", 1000);
  EXPECT_EQ(d.deadline(), 1100);
  EXPECT_EQ(d.next(1099), std::nullopt);
  EXPECT_EQ(d.next(1100), kEsc);
  EXPECT_EQ(d.deadline(), -1);
}

// Pasted or fast-typed text: every decodable character arrives, a byte that
// cannot be decoded goes alone.
TEST(KeyDecoder, PastedTextKeepsEveryCharacter) {
  std::vector<int> mueller = {'M', 0x81};
  for (int c : codes("ller Clinic")) mueller.push_back(c);
  struct Case {
    const char* what;
    bool utf8;
    std::vector<Arrival> arrivals;
    std::vector<int> keys;
  } cases[] = {
      {"UTF-8", true, {{0, "M\xC3\xBCller Clinic"}}, mueller},
      {"UTF-8 split between reads", true, {{0, "M\xC3"}, {5, "\xBCller Clinic"}}, mueller},
      {"UTF-8 in a single-byte locale", false, {{0, "M\xC3\xBCller Clinic"}}, mueller},
      {"Latin-1 in a single-byte locale", false, {{0, "M\xFCller Clinic"}}, mueller},
      {"invalid byte, UTF-8", true, {{0, "M\xFFller"}}, {'M', 'l', 'l', 'e', 'r'}},
      {"stray continuation byte",
       true,
       {{0,
         "a\x80"
         "b"}},
       {'a', 'b'}},
      {"cut character",
       true,
       {{0,
         "\xC3"
         "A"}},
       {'A'}},
      {"cut character at the end", true, {{0, "x\xE2\x82"}}, {'x'}},
      {"Latin-1 without a glyph",
       false,
       {{0,
         "a\xA4"
         "b"}},
       {'a', 'b'}},
      {"accented letter", true, {{0, "\xC3\xA9"}}, {0x82}},
      {"smiley is not Home",
       true,
       {{0,
         "\xE2\x98\xBA"
         "a"}},
       {'a'}},
      {"no euro sign",
       true,
       {{0,
         "\xE2\x82\xAC"
         "a"}},
       {'a'}},
      {"control keys",
       true,
       {{0,
         "\x05\x18\r\x7F"
         "a"}},
       {kUp, kDown, kEnter, kBackspace, 'a'}},
      {"Alt with a UTF-8 letter", true, {{0, "\033\xC3\xA9z"}}, {'z'}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode(xterm_keys(), c.utf8, 100, c.arrivals, 500), c.keys) << c.what;
}

TEST(KeyDecoder, EscapeWaitSetting) {
  EXPECT_EQ(escape_wait_ms(std::nullopt, false), 100);
  EXPECT_EQ(escape_wait_ms(std::nullopt, true), 300);
  EXPECT_EQ(escape_wait_ms(std::string("25"), true), 25);
  EXPECT_EQ(escape_wait_ms(std::string("0"), false), 0);
  EXPECT_EQ(escape_wait_ms(std::string("fast"), false), 100);
  EXPECT_EQ(escape_wait_ms(std::string(""), false), 100);
  EXPECT_EQ(escape_wait_ms(std::string("99999"), false), 100);
}

TEST(KeyDecoder, ClearForgetsWhatIsHeldBack) {
  KeyDecoder d(xterm_keys(), true, 100);
  d.feed("\033[", 0);
  d.clear();
  d.feed("a", 1);
  EXPECT_EQ(d.next(1), 'a');
  EXPECT_TRUE(d.empty());
}

}  // namespace
}  // namespace kx::term
