// The scripted test console: a key queue with arrival times, waits that
// advance a virtual clock, and read-back of the cell buffer.
#include "platform/console/scripted_console.h"

#include <cstdio>

#include "platform/console/cp437.h"

namespace kx {

ScriptedConsole::ScriptedConsole(CivilTime start) : clock_(start) {
  for (auto& c : video_.cells) c = Cell{' ', 0x07};
}

void ScriptedConsole::push_keys(const std::vector<int>& keys) {
  for (int k : keys) queue_.push_back({0, k});
}

void ScriptedConsole::push_text(std::string_view text) {
  // Going through uint8_t keeps bytes from 128 up positive. Where char is signed, 0xF7 would
  // otherwise be queued as -9, the code of F10.
  for (char c : text) queue_.push_back({0, static_cast<uint8_t>(c)});
}

void ScriptedConsole::push_key_at(int64_t at_ms, int key) { queue_.push_back({at_ms, key}); }

// Runs before the queue is looked at, so a key the hook pushes can satisfy this same read. The
// hook may also advance the clock, which is why callers ask for the time only after this returns.
void ScriptedConsole::begin_read() {
  ++reads_;
  present();
  if (hook_) hook_(*this);
}

// The queue must not be empty; each caller checks that first. Clearing both idle counters here
// makes the limits apply to an unbroken run of empty reads, not to the whole script.
int ScriptedConsole::take() {
  last_key_ = queue_.front().key;
  queue_.pop_front();
  idle_reads_ = 0;
  idle_ms_ = 0;
  return last_key_;
}

void ScriptedConsole::note_empty_read(int64_t waited_ms) {
  if (!queue_.empty()) return;  // a timed key is still on its way
  ++idle_reads_;
  idle_ms_ += waited_ms;
  // Either limit ends the script: the read count stops polling loops, which add 0 ms, and the time
  // limit of 604,800,000 virtual ms stops loops of long waits.
  if (idle_reads_ >= kIdleReadLimit || idle_ms_ >= kIdleMsLimit) {
    throw ScriptOutOfKeys("scripted console: out of keys (the program kept waiting for input)\n" +
                          dump());
  }
}

int ScriptedConsole::poll_key() {
  begin_read();
  if (head_due(clock_.now_ms())) return take();
  note_empty_read(0);
  return 0;
}

// A key that is not due in time gives 0. With the clock at 1000 and the deadline at 1500, a key
// due at 1500 is returned with the clock moved to 1500; one due at 1501 stays queued and the clock
// still ends at 1500.
int ScriptedConsole::wait_key(double timeout_ticks) {
  begin_read();
  int64_t now = clock_.now_ms();
  if (head_due(now)) return take();
  // A negative timeout waits without limit, so the clock jumps straight to the arrival of the head
  // key. With an empty queue no key could ever come, hence the throw.
  if (timeout_ticks < 0) {
    if (queue_.empty()) throw ScriptOutOfKeys("scripted console: out of keys\n" + dump());
    clock_.advance(queue_.front().due_ms - now);
    return take();
  }
  int64_t deadline = now + ticks_to_ms(timeout_ticks);
  if (!queue_.empty() && queue_.front().due_ms <= deadline) {
    clock_.advance(queue_.front().due_ms - now);
    return take();
  }
  clock_.advance(deadline - now);
  note_empty_read(deadline - now);
  return 0;
}

bool ScriptedConsole::key_waiting() { return head_due(clock_.now_ms()); }

void ScriptedConsole::discard_typeahead() {
  // Stops at the first key that has not arrived, so untimed keys queued behind a timed one
  // survive.
  int64_t now = clock_.now_ms();
  while (head_due(now)) queue_.pop_front();
}

std::string ScriptedConsole::row_text(int r) const {
  std::string s(VideoState::kCols, ' ');
  for (int c = 0; c < VideoState::kCols; ++c)
    s[static_cast<size_t>(c)] = static_cast<char>(video_.at(r, c).ch);
  return s;
}

std::vector<uint8_t> ScriptedConsole::row_attrs(int r) const {
  std::vector<uint8_t> a(VideoState::kCols);
  for (int c = 0; c < VideoState::kCols; ++c) a[static_cast<size_t>(c)] = video_.at(r, c).attr;
  return a;
}

std::string ScriptedConsole::row_utf8(int r) const { return cp437_to_utf8(row_text(r)); }

std::string ScriptedConsole::text_at(int r, int c, int len) const {
  std::string s;
  // A row off the screen or a negative column gives an empty string; a column past 79 does too,
  // because the loop never starts.
  if (r < 0 || r >= VideoState::kRows || c < 0) return s;
  for (int i = c; i < VideoState::kCols && i < c + len; ++i)
    s += static_cast<char>(video_.at(r, i).ch);
  return s;
}

std::string ScriptedConsole::dump(bool with_attrs) const {
  std::string out;
  char buf[32];
  for (int r = 0; r < VideoState::kRows; ++r) {
    std::snprintf(buf, sizeof buf, "%02d|", r);
    out += buf;
    out += row_utf8(r);
    out += "|\n";
    if (with_attrs) {
      out += "  a";
      for (int c = 0; c < VideoState::kCols; ++c) {
        std::snprintf(buf, sizeof buf, "%02X", video_.at(r, c).attr);
        out += buf;
      }
      out += "\n";
    }
  }
  std::snprintf(buf, sizeof buf, "cursor %d,%d %s\n", video_.cursor_row, video_.cursor_col,
                video_.cursor_visible ? "on" : "off");
  out += buf;
  return out;
}

}  // namespace kx
