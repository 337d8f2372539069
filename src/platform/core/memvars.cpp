/*
 * Keeps variables in a sorted map whose keys are upper case because set(), the one place that
 * inserts, raises a-z first. Readers and release() go through lookup(), which copies a name only
 * when it has lower-case letters, so spelling never decides which variable is meant.
 */
#include "platform/core/memvars.h"

#include "platform/core/text.h"

namespace kx {

namespace {

bool has_lower(std::string_view s) {
  for (char c : s)
    if (c >= 'a' && c <= 'z') return true;
  return false;
}

}  // namespace

std::string MemStore::key(std::string_view name) { return text::upper(name); }

MemStore::Map::const_iterator MemStore::lookup(std::string_view name) const {
  return has_lower(name) ? vars_.find(key(name)) : vars_.find(name);
}

bool MemStore::defined(std::string_view name) const { return lookup(name) != vars_.end(); }

const Value* MemStore::find(std::string_view name) const {
  auto it = lookup(name);
  return it == vars_.end() ? nullptr : &it->second;
}

Value& MemStore::set(std::string_view name, Value v) {
  // Declared outside the block because `name` becomes a view into it and is read until the
  // insertion below.
  std::string upper_name;
  if (has_lower(name)) {
    upper_name = key(name);
    name = upper_name;
  }
  // One search serves both cases: the iterator is either the entry to replace or the place where
  // the new key belongs.
  auto it = vars_.lower_bound(name);
  if (it != vars_.end() && it->first == name) return it->second = std::move(v);
  return vars_.emplace_hint(it, std::string(name), std::move(v))->second;
}

void MemStore::release(std::string_view name) {
  auto it = lookup(name);
  if (it != vars_.end()) vars_.erase(it);
}

std::string MemStore::str(std::string_view name, const std::string& fallback) const {
  const Value* v = find(name);
  return v && v->is_char() ? v->str() : fallback;
}

double MemStore::num(std::string_view name, double fallback) const {
  const Value* v = find(name);
  return v && v->is_num() ? v->num() : fallback;
}

bool MemStore::logical(std::string_view name, bool fallback) const {
  const Value* v = find(name);
  return v && v->is_logical() ? v->logical() : fallback;
}

std::vector<std::string> MemStore::names_with_prefix(const std::string& prefix) const {
  std::vector<std::string> out;
  std::string p = key(prefix);
  // Names sharing a prefix lie together in key order, so the walk starts at the first name not
  // below it and stops at the first mismatch: CO finds COLOR and COST, then ends at DAY.
  for (auto it = vars_.lower_bound(p); it != vars_.end() && it->first.compare(0, p.size(), p) == 0;
       ++it)
    out.push_back(it->first);
  return out;
}

}  // namespace kx
