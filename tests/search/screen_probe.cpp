/*
 * Copies the screen whenever the console's read hook fires, and reads text and attributes back
 * from such copies. The count of consumed keys links the two, so keys are queued first, then
 * Snapshots is built, then the procedure runs.
 */
#include "screen_probe.h"

#include "platform/core/text.h"

namespace kx::searchtest {

Snapshots::Snapshots(ScriptedConsole& console) : console_(console) {
  total_ = console_.pending_keys();
  console_.set_read_hook([this](ScriptedConsole& c) {
    // With 5 keys queued at construction and 3 still pending, the screen is stored under 2; a
    // later read at that count overwrites it.
    const size_t consumed = total_ - c.pending_keys();
    shots_[consumed] = c.video();
  });
}

// The hook captures this, so it must be gone before the object is.
Snapshots::~Snapshots() { console_.set_read_hook({}); }

const VideoState& Snapshots::at(size_t consumed) const {
  static const VideoState none;
  auto it = shots_.find(consumed);
  return it == shots_.end() ? none : it->second;
}

void type_keys(ScriptedConsole& console, const std::vector<int>& keys) {
  int64_t at = console.virtual_clock().now_ms();
  for (int k : keys) console.push_key_at(++at, k);
}

std::string text_at(const VideoState& v, int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len && c < VideoState::kCols; ++c)
    out.push_back(static_cast<char>(v.at(row, c).ch));
  return out;
}

std::string trim(const std::string& s) { return std::string(text::trim(s)); }

std::string row_trimmed(const VideoState& v, int row) {
  std::string s = text_at(v, row, 0, VideoState::kCols);
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

bool attrs_are(const VideoState& v, int row, int col, int len, uint8_t attr) {
  for (int c = col; c < col + len; ++c)
    if (v.at(row, c).attr != attr) return false;
  return true;
}

}  // namespace kx::searchtest
