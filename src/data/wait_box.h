#pragma once
// The waiting boxes of the open, lock and append procedures.
//
// A wait pushes the colours and dulls the screen (PUSHCOLOR, PUSHDULL) when
// its first box is shown, selects COLOR_E, and restores both when it ends
// either way (end()). Boxes: BOX with SINGLEB in the current attribute,
// shadow 1 in attribute 8; every text centred with CENTERMSG.
//
// Station-list box: with n names shown (at most 11) it spans rows 8..12+n,
// columns 5..75: headline on row 9, the station line on row 10 (prefix +
// first name), further names below it starting in the first name's column,
// the last line on row 11+n. The region rows 10..24, columns 4..75 of the
// dulled screen is saved when the box first shows and put back before each
// redraw, which happens only when the names shown change (their number, or
// who they are: a lock handed from one station to another). An empty
// list shows the prefix + kUnnamedHolder on the station line (n = 0).
//
// Fixed boxes are drawn once; switching from one box to another puts the
// dulled screen back first, so no trace of the earlier box stays.
//
// If the program ends inside a wait (a fatal error), the destructor leaves
// the screen alone so the row-0 message stays; otherwise it ends the wait.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx {
struct App;
}

namespace kx::data {

inline constexpr int kMaxListed = 11;
// What the station line says when no holder can be named (the lock or open
// is refused but no station's tag is found: a program without a station
// number, or the holder let go in between).
inline constexpr const char* kUnnamedHolder = "a station that cannot be named";

class WaitBox {
 public:
  explicit WaitBox(App& app);
  ~WaitBox();
  WaitBox(const WaitBox&) = delete;
  WaitBox& operator=(const WaitBox&) = delete;

  // A fixed box over top..bottom, left..right with `line1` centred on row
  // 10 and `line2` on row 12; drawn once.
  void show_fixed(int top, int left, int bottom, int right, const std::string& line1,
                  const std::string& line2);
  // The station-list box for `stations` (one byte per station number).
  void show_stations(const std::string& headline, const std::string& prefix,
                     const std::string& stations, const std::string& last_line);
  // Waits up to two seconds (36.4 timer ticks) for a key; true for Esc.
  bool wait_for_esc();
  // Restores the screen and colours when a box was shown.
  void end();
  bool shown() const { return begun_; }

 private:
  void begin();
  void clear_box();  // the dulled screen as it was when the wait began

  App& app_;
  int exceptions_at_start_;
  bool begun_ = false;
  std::string kind_;                       // which box is on the screen ("" none)
  std::vector<std::string> listed_names_;  // the names the station box shows
  std::string saved_region_;
};

// The three texts of a station-list box.
struct StationBoxTexts {
  std::string headline, prefix, last_line;
};
// FILELOCK's box, and OPENFILE's box for a networked open of `name`
// refused ("Unable to open NAME at this time.").
StationBoxTexts file_lock_texts();
StationBoxTexts open_refused_texts(const std::string& name);

// The wait for a lock or open that another holder refused, after that first
// refusal: shows the station box with `texts` and the stations `holders`
// names (none when it is empty or not given: the station line then says
// kUnnamedHolder), waits up to two seconds reading keys, and calls `retry`
// (true: no longer refused); again while refused. True once `retry`
// succeeds; false when the user gave up with Esc. Either way the screen
// and colours are as they were before the box.
bool wait_while_refused(App& app, const StationBoxTexts& texts,
                        const std::function<std::string()>& holders,
                        const std::function<bool()>& retry);

// The user name of a station as a box lists it: N_WHOAMI(n) with trailing
// blanks removed, or "station n" when the registry has no name for it.
std::string station_name(App& app, int station);

}  // namespace kx::data
