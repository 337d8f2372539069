// Memory-variable files: any bytes must parse or be refused; whatever
// parses must write back and read again to the same variables.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/xbase/mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto vars = kx::xbase::decode_mem(bytes);
  if (!vars) return 0;
  auto again = kx::xbase::encode_mem(*vars);
  if (!again) return 0;  // e.g. a name that is empty after the cut
  auto back = kx::xbase::decode_mem(*again);
  if (!back || back->size() != vars->size()) std::abort();
  for (size_t i = 0; i < vars->size(); ++i) {
    const kx::Value& a = (*vars)[i].value;
    const kx::Value& b = (*back)[i].value;
    if ((*vars)[i].name != (*back)[i].name || a.type() != b.type()) std::abort();
    if (a.is_num() && a.num() == a.num() && !(a == b)) std::abort();  // NaN compares unequal
    if (!a.is_num() && !(a == b)) std::abort();
  }
  return 0;
}
