#pragma once
// The program's public variables, by name (upper case, at most ten
// characters as the memory-variable files store them). Names compare
// case-insensitively. Save/restore to .MEM files is in platform/xbase/mem.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace kx {

class MemStore {
 public:
  bool defined(const std::string& name) const;
  // nullptr when undefined.
  const Value* find(const std::string& name) const;
  Value& set(const std::string& name, Value v);  // defines or replaces
  void release(const std::string& name);

  // Typed readers with a fallback for undefined or wrongly typed variables.
  std::string str(const std::string& name, const std::string& fallback = "") const;
  double num(const std::string& name, double fallback = 0) const;
  bool logical(const std::string& name, bool fallback = false) const;

  // Names (upper case) that begin with prefix, in name order.
  std::vector<std::string> names_with_prefix(const std::string& prefix) const;
  const std::map<std::string, Value>& all() const { return vars_; }

  static std::string key(const std::string& name);  // upper-cased

 private:
  std::map<std::string, Value> vars_;
};

}  // namespace kx
