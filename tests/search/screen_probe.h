#pragma once
// Running a screen procedure on a scripted console and looking at what it
// drew: snapshots of the screen taken whenever the procedure waits for the
// next scripted key, and readers for text and attributes.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/console/scripted_console.h"
#include "platform/console/video.h"

namespace kx::searchtest {

// Attributes of the schemes in their default colour strings.
constexpr uint8_t kAttrN = 0x17;       // COLOR_N standard, W/B
constexpr uint8_t kAttrNUnsel = 0x0B;  // COLOR_N unselected, BG+/N
constexpr uint8_t kAttrM = 0x57;       // COLOR_M standard, W/RB
constexpr uint8_t kAttrM1 = 0x5E;      // COLOR_M1 standard, GR+/RB
constexpr uint8_t kAttrE1 = 0xDE;      // COLOR_E1 standard, GR+*/RB
constexpr uint8_t kAttrS = 0x47;       // COLOR_S standard, W/R
constexpr uint8_t kAttrSUnsel = 0x0B;  // COLOR_S unselected, BG+/N
constexpr uint8_t kAttrHelp = 0x38;    // N+/GB

// Screens seen by a run, keyed by the number of scripted keys consumed when
// the procedure asked for the next one. The last snapshot for a count is
// the screen on which the key after them was typed.
class Snapshots {
 public:
  explicit Snapshots(ScriptedConsole& console);
  ~Snapshots();
  // The screen when `consumed` keys had been read (the latest such).
  const VideoState& at(size_t consumed) const;
  bool has(size_t consumed) const { return shots_.count(consumed) != 0; }

 private:
  ScriptedConsole& console_;
  size_t total_ = 0;
  std::map<size_t, VideoState> shots_;
};

// Queues keys the way a user types them: each arrives one virtual
// millisecond after the one before, so a key is not waiting yet while a
// search polls the keyboard (which would take and drop it) and arrives when
// the screen waits for a key (a wait moves the virtual clock on).
void type_keys(ScriptedConsole& console, const std::vector<int>& keys);

// Text of `len` cells at row, col of a video state.
std::string text_at(const VideoState& v, int row, int col, int len);
// Row text with trailing blanks removed.
std::string row_trimmed(const VideoState& v, int row);
// True when every cell of the range has attribute `attr`.
bool attrs_are(const VideoState& v, int row, int col, int len, uint8_t attr);
std::string trim(const std::string& s);

}  // namespace kx::searchtest
