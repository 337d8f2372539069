#pragma once
// "The program ends": thrown by a fatal handler after it has drawn its
// message, caught only by main (which restores the terminal, prints the
// message on standard error and exits with `status`) and by test harnesses.
#include <string>

namespace kx {

struct ProgramEnd {
  int status = 0;       // process exit status: 0 normal quit, non-zero fatal
  std::string message;  // the row-0 line of a fatal error, empty otherwise
};

}  // namespace kx
