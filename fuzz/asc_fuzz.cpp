// Distribution-file rows: any bytes must convert without a fault, and every
// record must fit the code table's fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "maintenance/asc_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto records = kx::maint::convert_file(bytes);
  size_t rows = kx::maint::split_lines(bytes).size();
  if (records.size() > rows) std::abort();
  for (const auto& r : records) {
    if (r.code.size() > kx::maint::kCodeWidth || r.r_no.size() != 1 ||
        r.desc.size() > kx::maint::kRowWidth)
      std::abort();
    if (r.desc.find('"') != std::string::npos) std::abort();
  }
  return 0;
}
