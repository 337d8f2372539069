#pragma once
// The program's public variables, by name (upper case, at most ten
// characters as the memory-variable files store them). Names compare
// case-insensitively. Save/restore to .MEM files is in platform/xbase/mem.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace kx {

class MemStore {
 public:
  bool defined(std::string_view name) const;
  // nullptr when undefined.
  const Value* find(std::string_view name) const;
  Value& set(std::string_view name, Value v);  // defines or replaces
  void release(std::string_view name);

  // Typed readers with a fallback for undefined or wrongly typed variables.
  std::string str(std::string_view name, const std::string& fallback = "") const;
  double num(std::string_view name, double fallback = 0) const;
  bool logical(std::string_view name, bool fallback = false) const;

  // Names (upper case) that begin with prefix, in name order.
  std::vector<std::string> names_with_prefix(const std::string& prefix) const;
  using Map = std::map<std::string, Value, std::less<>>;
  const Map& all() const { return vars_; }

  static std::string key(std::string_view name);  // upper-cased

 private:
  // The entry of `name` (any case), or end(). A name already in capitals,
  // as the program writes them, is looked up as it is, without a copy.
  Map::const_iterator lookup(std::string_view name) const;

  Map vars_;
};

}  // namespace kx
