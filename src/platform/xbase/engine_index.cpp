// Index builds (INDEX ON) and index checks.
#include <algorithm>
#include <cstring>

#include "platform/xbase/engine.h"
#include "platform/xbase/engine_ops.h"
#include "platform/xbase/file_util.h"

namespace kx::xbase {

namespace {
// Bounds only the raw record bytes held at once during a build; the keys of the whole table still
// sit in memory together.
constexpr uint32_t kChunkRecords = 4096;
}

// Evaluates the key of each record, sorts the keys in memory, writes them to a temporary file and
// commits that over `ntx_path`. The new index then becomes the area's only one and its controlling
// order. A failure after close_indexes() does not reopen the indexes the area had before.
Status Engine::index_on(const std::string& key_expr, const std::string& ntx_path) {
  Status st;
  WorkArea* a = table_area(st);
  if (!a) return st;
  Table& t = *a->table;
  auto expr = Expr::compile(key_expr, t.fields(), {a->alias, strip_extension(base_name(t.path()))});
  if (!expr) return expr.status();
  if (key_expr.size() > 255)
    return Status(Err::Invalid, "expression error: key expression longer than 255 characters");
  close_indexes();  // first: rebuilding an index this area has open is allowed
  st = check_not_in_use(fs_, ntx_path);
  if (!st) return st;
  if (t.shared()) {
    st = t.refresh_count();
    if (!st) return st;
  }
  // Read once, after the refresh: this one count sizes the key array, bounds the read loop and
  // sets the number of entries written.
  const uint32_t count = t.count();

  // The first evaluation, on the phantom record, fixes the key's type and length.
  a->found = false;
  a->bof = false;
  a->load_phantom();
  auto phantom = a->record();
  if (!phantom) return phantom.status();
  auto probe = expr->eval(RecordSource(t, **phantom), this);
  if (!probe) return probe.status();
  Value::Type type = probe->type();
  int key_len = 0, key_dec = 0;
  switch (type) {
    case Value::Type::Character:
      key_len = static_cast<int>(probe->str().size());
      break;
    case Value::Type::Date:
      key_len = 8;
      break;
    case Value::Type::Logical:
      key_len = 1;
      break;
    case Value::Type::Numeric:
      // Width and decimals come from the compiled expression, not from the phantom's value, whose
      // own digits say nothing about later records.
      key_len = expr->numeric_width();
      key_dec = expr->numeric_decimals();
      break;
  }
  if (key_len == 0) return Status(Err::Invalid, "zero length index key: " + key_expr);
  if (key_len > kNtxMaxKey)
    return Status(Err::Invalid,
                  "index key longer than " + std::to_string(kNtxMaxKey) + ": " + key_expr);
  NtxHeader h;
  h.key_len = static_cast<uint16_t>(key_len);
  h.key_dec = static_cast<uint16_t>(key_dec);

  // Sort entries of fixed size: every key in one array (key_len bytes
  // each, in record order) and the record numbers sorted by key, ties in
  // record order, as the file keeps them.
  const size_t klen = static_cast<size_t>(key_len);
  std::string keys;
  keys.reserve(size_t{count} * klen);
  std::string chunk;
  const size_t rlen = t.layout().record_len;
  // With 5000 records the first pass reads 1 to 4096 and the second starts at 4097 with n = 5000 -
  // 4097 + 1 = 904.
  for (uint32_t r = 1; r <= count; r += kChunkRecords) {
    uint32_t n = std::min(kChunkRecords, count - r + 1);
    st = t.read_records(r, n, chunk);
    if (!st) return st;
    for (uint32_t i = 0; i < n; ++i) {
      const std::string& held = a->hold(r + i, std::string_view(chunk.data() + i * rlen, rlen));
      auto v = expr->eval(RecordSource(t, held), this);
      if (!v) return v.status();
      auto k = key_for_value(h, type, *v);
      if (!k) return k.status();
      // Each key must add exactly `klen` bytes, since the sort and the writer find key x at offset
      // x * klen.
      keys += *k;
    }
  }
  std::vector<uint32_t> order(count);  // record numbers - 1
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  const char* kb = keys.data();
  // std::sort is not stable, so the x < y test is what keeps equal keys in record order. Keys
  // "BB", "AA", "AA" give order 1, 2, 0, written as records 2, 3, 1.
  std::sort(order.begin(), order.end(), [kb, klen](uint32_t x, uint32_t y) {
    const int c = std::memcmp(kb + size_t{x} * klen, kb + size_t{y} * klen, klen);
    return c < 0 || (c == 0 && x < y);
  });

  std::string temp = temp_sibling(ntx_path);
  st = write_ntx(
      fs_, temp, key_expr, key_len, key_dec, test_page_items_, order.size(),
      [&](size_t i) {
        const uint32_t x = order[i];
        // The entry is a view into `keys`, so `keys` must stay alive and unchanged until write_ntx
        // returns.
        return NtxEntryRef{std::string_view(kb + size_t{x} * klen, klen), x + 1};
      },
      OpenMode::CreateNew);
  if (!st) {
    discard_temp(fs_, temp);
    return st;
  }
  st = commit_temp(fs_, temp, ntx_path);
  if (!st) return context(st, "write error " + ntx_path);
  keys = {};
  order = {};

  auto ix = open_area_index(fs_, clock_, *a, ntx_path, station_, verified_);
  if (!ix) return ix.status();
  a->indexes.push_back(std::move(*ix));
  a->order = 1;
  return go_top();
}

// `order` counts from 1, so order 1 checks indexes[0], and 0 is refused. With `with_records` the
// table's count is re-read first and handed to the check; otherwise the check gets no count.
IndexCheck Engine::verify_index(int order, bool with_records) {
  WorkArea* a = area();
  if (!a->open()) return IndexCheck{Status(Err::Invalid, "database required")};
  if (order < 1 || order > static_cast<int>(a->indexes.size()))
    return IndexCheck{Status(Err::Invalid, "index order " + std::to_string(order) + " not open")};
  std::optional<uint64_t> records;
  if (with_records) {
    auto n = record_count();
    if (!n) return IndexCheck{n.status()};
    records = *n;
  }
  return a->indexes[static_cast<size_t>(order - 1)].ntx->verify(records);
}

}  // namespace kx::xbase
