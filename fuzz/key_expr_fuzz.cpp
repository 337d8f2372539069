// Key expressions: any text must compile or be refused with an error, and a
// compiled one must evaluate or be refused, yielding the type it claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/expr.h"

namespace {

// One fixed record, answering by position in the `fields` table below: 0 is CODE, 1 QTY, 2 WHEN
// and anything else OK. The value types must stay in step with that table, or the type test at the
// end would abort on a plain field name.
class Record final : public kx::xbase::FieldSource {
 public:
  kx::Result<kx::Value> field_value(int index) const override {
    switch (index) {
      case 0:
        return kx::Value("001.0 ");
      case 1:
        return kx::Value(12.5);
      case 2:
        return kx::Value(kx::Date::from_ymd(1991, 10, 1));
      default:
        return kx::Value(true);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kx::xbase::Engine engine(kx::posix_file_system(), kx::system_clock());
  // The initialiser of a static runs once, so the function is registered a single time although
  // the target is called for every input.
  static bool ready = [] {
    engine.register_function(
        "BAR_NTX", [](kx::xbase::Engine&, const std::vector<kx::Value>&) { return kx::Value(""); });
    return true;
  }();
  (void)ready;
  static const std::vector<kx::xbase::FieldDef> fields = {{"CODE", 'C', 6, 0, 1},
                                                          {"QTY", 'N', 5, 1, 7},
                                                          {"WHEN", 'D', 8, 0, 12},
                                                          {"OK", 'L', 1, 0, 20}};
  std::string text(reinterpret_cast<const char*>(data), size);
  auto e = kx::xbase::Expr::compile(text, fields);
  if (!e) return 0;
  auto v = e->eval(Record(), &engine);
  // A refused evaluation passes; only a value of another type than the compiled expression claims
  // aborts.
  if (v && v->type() != e->static_type()) std::abort();
  return 0;
}
