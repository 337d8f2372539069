#pragma once
// Inside the DOS services: one open DOS file handle.
#include <cstdint>
#include <memory>

#include "platform/dos/dos.h"

namespace kx::dos {

struct Dos::Handle {
  std::unique_ptr<File> file;
  uint64_t pos = 0;  // the DOS file pointer
  bool can_read = false;
  bool can_write = false;
};

}  // namespace kx::dos
