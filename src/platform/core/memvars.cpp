#include "platform/core/memvars.h"

#include "platform/core/text.h"

namespace kx {

std::string MemStore::key(const std::string& name) { return text::upper(name); }

bool MemStore::defined(const std::string& name) const { return vars_.count(key(name)) != 0; }

const Value* MemStore::find(const std::string& name) const {
  auto it = vars_.find(key(name));
  return it == vars_.end() ? nullptr : &it->second;
}

Value& MemStore::set(const std::string& name, Value v) { return vars_[key(name)] = std::move(v); }

void MemStore::release(const std::string& name) { vars_.erase(key(name)); }

std::string MemStore::str(const std::string& name, const std::string& fallback) const {
  const Value* v = find(name);
  return v && v->is_char() ? v->str() : fallback;
}

double MemStore::num(const std::string& name, double fallback) const {
  const Value* v = find(name);
  return v && v->is_num() ? v->num() : fallback;
}

bool MemStore::logical(const std::string& name, bool fallback) const {
  const Value* v = find(name);
  return v && v->is_logical() ? v->logical() : fallback;
}

std::vector<std::string> MemStore::names_with_prefix(const std::string& prefix) const {
  std::vector<std::string> out;
  std::string p = key(prefix);
  for (auto it = vars_.lower_bound(p); it != vars_.end() && it->first.compare(0, p.size(), p) == 0;
       ++it)
    out.push_back(it->first);
  return out;
}

}  // namespace kx
