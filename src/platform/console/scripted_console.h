#pragma once
// A console for tests: keys come from a script, time comes from a virtual
// clock, and the screen is read back as text and attributes. Nothing ever
// sleeps: a wait with a timeout advances the virtual clock instead.
//
// Keys form one queue in the order pushed. A key may carry an arrival time
// (virtual milliseconds, see push_key_at); it and every key behind it stay
// unseen until the clock reaches that time. Untimed keys arrive at once.
//
// Running out of script: a read that would wait for ever with nothing left
// in the queue throws ScriptOutOfKeys (a ProgramEnd with status 99, so a
// harness that catches ProgramEnd ends cleanly, and a test can expect the
// specific type). So does a run of kIdleReadLimit consecutive reads that
// find the queue empty, or virtual waiting of more than kIdleMsLimit
// without a key: a wait loop with nothing to end it fails instead of
// spinning.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/video.h"
#include "platform/core/clock.h"
#include "platform/core/program_end.h"

namespace kx {

// Thrown when the script is exhausted (see above). status is 99.
struct ScriptOutOfKeys : ProgramEnd {
  explicit ScriptOutOfKeys(std::string why) : ProgramEnd{99, std::move(why)} {}
};

class ScriptedConsole final : public Console {
 public:
  static constexpr int64_t kIdleReadLimit = 1'000'000;
  static constexpr int64_t kIdleMsLimit = 7LL * 24 * 3600 * 1000;  // a virtual week

  explicit ScriptedConsole(CivilTime start = {2026, 12, 20, 9, 0, 0});

  // --- Console ---------------------------------------------------------
  VideoState& video() override { return video_; }
  void present() override { ++presents_; }
  int poll_key() override;
  int wait_key(double timeout_ticks) override;
  bool key_waiting() override;
  void discard_typeahead() override;
  int last_key() const override { return last_key_; }
  Clock& clock() override { return clock_; }

  // --- Script ----------------------------------------------------------
  // Appends keys that arrive at once (after any earlier queued key).
  void push_keys(const std::vector<int>& keys);
  void push_key(int key) { push_keys({key}); }
  // Appends each byte of `text` as its key code (0..255).
  void push_text(std::string_view text);
  // Appends a key that arrives when the virtual clock reaches at_ms.
  void push_key_at(int64_t at_ms, int key);
  // Appends a key that arrives delay_ms after the current virtual time.
  void push_key_after(int64_t delay_ms, int key) { push_key_at(clock_.now_ms() + delay_ms, key); }
  // Keys still queued (arrived or not).
  size_t pending_keys() const { return queue_.size(); }

  // Called at the start of every poll_key() and wait_key(), before the
  // queue is looked at: the hook may push keys, change files, advance the
  // clock or inspect the screen. `reads()` counts the calls so far
  // (including the current one). Pass an empty function to remove it.
  using ReadHook = std::function<void(ScriptedConsole&)>;
  void set_read_hook(ReadHook hook) { hook_ = std::move(hook); }
  int64_t reads() const { return reads_; }
  // How many times present() was called.
  int64_t presents() const { return presents_; }

  VirtualClock& virtual_clock() { return clock_; }

  // --- Screen read-back ------------------------------------------------
  // Row r (0..24): 80 CP437 bytes / 80 attribute bytes.
  std::string row_text(int r) const;
  std::vector<uint8_t> row_attrs(int r) const;
  // The row as UTF-8 (for readable comparisons with box characters).
  std::string row_utf8(int r) const;
  // len characters from (r, c), stopping at the end of the row.
  std::string text_at(int r, int c, int len) const;
  uint8_t attr_at(int r, int c) const { return video_.at(r, c).attr; }
  uint8_t char_at(int r, int c) const { return video_.at(r, c).ch; }
  // The whole screen, one numbered UTF-8 line per row, plus the cursor;
  // with_attrs adds each row's attributes in hex. For failure messages.
  std::string dump(bool with_attrs = false) const;

 private:
  struct Pending {
    int64_t due_ms;
    int key;
  };
  // The head key if it has arrived by now; removes it when take is set.
  bool head_due(int64_t now) const { return !queue_.empty() && queue_.front().due_ms <= now; }
  int take();
  void note_empty_read(int64_t waited_ms);
  void begin_read();

  VideoState video_;
  VirtualClock clock_;
  std::deque<Pending> queue_;
  ReadHook hook_;
  int last_key_ = 0;
  int64_t reads_ = 0;
  int64_t presents_ = 0;
  int64_t idle_reads_ = 0;
  int64_t idle_ms_ = 0;
};

}  // namespace kx
