#pragma once
// Progress of the long commands on standard error: on a terminal one line
// redrawn in place ("building ICD9.NTX [#########...........]  45%"),
// otherwise plain lines, one when a step starts and one at every tenth of
// it ("building ICD9.NTX: 40%").
#include <ostream>
#include <string>

namespace kx::cli {

class Progress {
 public:
  Progress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  ~Progress() { finish(); }

  // A new step (ends the one before).
  void step(const std::string& what);
  // How far the current step is, 0 to 1.
  void fraction(double f);
  // Ends the current step.
  void finish();

 private:
  void draw(int percent);

  std::ostream& err_;
  bool terminal_;
  std::string what_;
  int shown_ = -1;  // percent last shown (tenths on plain lines)
  bool open_ = false;
};

}  // namespace kx::cli
