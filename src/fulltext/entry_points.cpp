// The script-level entry points: exact argument count and types, then the
// engine operation. A wrong count or type is -16 and touches nothing.
#include <cmath>
#include <initializer_list>
#include <limits>

#include "fulltext/cfts.h"
#include "fulltext/format.h"

namespace kx::cfts {

namespace {

using T = Value::Type;

// Adapts script calls to the engine: each entry point first checks its argument list here, then
// narrows numbers with i16 or i32 and returns the engine's result unchanged. Types must match in
// order as well as in number, and the size is compared first because the loop indexes the
// arguments without a bound of its own.
bool shape_is(const Args& a, std::initializer_list<T> types) {
  if (a.size() != types.size()) return false;
  size_t i = 0;
  for (T t : types)
    if (a[i++].type() != t) return false;
  return true;
}

// Truncates toward zero and saturates to [lo, hi]; NaN is 0.
int64_t saturate(double d, int64_t lo, int64_t hi) {
  // NaN would fail both comparisons below and reach the cast, which is undefined for it.
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  // Both limits are tested as doubles before the cast, since casting a double beyond the target's
  // range is undefined.
  if (d <= static_cast<double>(lo)) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(d);
}

// Clamping instead of wrapping matters for modes: 65538 becomes 32767, which Engine::open takes as
// exclusive, where a 16-bit wrap would give 2, shared.
int i16(const Value& v) {
  return static_cast<int>(
      saturate(v.num(), std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

int32_t i32(const Value& v) {
  return static_cast<int32_t>(
      saturate(v.num(), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t CFTSCREA(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Character, T::Numeric, T::Numeric, T::Logical, T::Numeric})) return BADPARMS;
  return e.create(std::string(until_nul(a[0].str())), i16(a[1]), i16(a[2]), a[3].logical(),
                  i16(a[4]));
}

int32_t CFTSOPEN(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Character, T::Numeric, T::Numeric})) return BADPARMS;
  return e.open(std::string(until_nul(a[0].str())), i16(a[1]), i16(a[2]));
}

int32_t CFTSCLOSE(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric})) return BADPARMS;
  // The slot is given back even when the last flush or header write fails, so after such an error
  // there is no handle left to retry with.
  return e.close(i16(a[0]));
}

int32_t CFTSADD(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric, T::Character})) return BADPARMS;
  return e.add(i16(a[0]), a[1].str());
}

int32_t CFTSREPLAC(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric, T::Character, T::Numeric})) return BADPARMS;
  return e.replace(i16(a[0]), a[1].str(), i32(a[2]));
}

int32_t CFTSDELETE(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric, T::Numeric})) return BADPARMS;
  return e.del(i16(a[0]), i32(a[1]));
}

int32_t CFTSUNDEL(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric, T::Numeric})) return BADPARMS;
  return e.undel(i16(a[0]), i32(a[1]));
}

int32_t CFTSIFDEL(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric, T::Numeric})) return BADPARMS;
  return e.ifdel(i16(a[0]), i32(a[1]));
}

// Pending appends are flushed first, and a shared handle re-reads the count under the header lock,
// so write and lock errors can come back here.
int32_t CFTSRECN(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric})) return BADPARMS;
  return e.recn(i16(a[0]));
}

int32_t CFTSSET(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric, T::Character})) return BADPARMS;
  return e.set(i16(a[0]), a[1].str());
}

int32_t CFTSNEXT(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric})) return BADPARMS;
  return e.next(i16(a[0]));
}

int32_t CFTSVERI(Engine& e, const Args& a) {
  if (!shape_is(a, {T::Numeric, T::Character, T::Character, T::Numeric})) return BADPARMS;
  // The two texts have the same type, so a swapped pair passes the check and reaches the engine as
  // given.
  return e.verify(i16(a[0]), a[1].str(), a[2].str(), i16(a[3]));
}

}  // namespace kx::cfts
