/*
 * Converts memory variables to and from the bytes of a .MEM file and moves them between such a
 * file and a MemStore. Saving encodes the chosen variables in memory before the atomic write
 * starts, so an encoding error touches no file. Restoring decodes the whole file before it sets
 * the first variable, so a damaged one changes nothing in the store. Encoder and decoder use the
 * same header offsets and type bytes, which must change together.
 */
#include "platform/xbase/mem.h"

#include <cmath>
#include <cstring>

#include "platform/xbase/file_util.h"

namespace kx::xbase {
namespace {

constexpr size_t kHeader = 32;
constexpr unsigned char kChar = 0xC3, kNum = 0xCE, kDate = 0xC4, kLogical = 0xCC;

void put_double(std::string& out, double d) {
  unsigned char b[8];
  std::memcpy(b, &d, 8);  // the machine is little-endian, as the file is
  out.append(reinterpret_cast<const char*>(b), 8);
}

// Copied rather than read through a double pointer: the value may start at any byte offset, since
// character values before it have any length.
double get_double(const char* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

// Decimals a number needs to be shown without losing its fraction (at most 9).
int decimals_for(double d) {
  if (!std::isfinite(d)) return 0;
  // Takes the first count whose rounding gives the number back within the tolerance, which grows
  // with numbers above 1. For 2.5, 0 decimals gives 3 and fails, 1 decimal gives 2.5, so the
  // result is 1.
  for (int dec = 0; dec <= 9; ++dec) {
    double scale = std::pow(10.0, dec);
    if (std::fabs(std::round(d * scale) / scale - d) <= 1e-9 * std::max(1.0, std::fabs(d)))
      return dec;
  }
  return 9;
}

}  // namespace

Result<std::string> encode_mem(const std::vector<MemVariable>& vars) {
  std::string out;
  for (const MemVariable& v : vars) {
    // The cut at 10 leaves byte 10 of the zeroed header as the terminating NUL.
    std::string name = upper(v.name).substr(0, 10);
    if (name.empty()) return Status(Err::Invalid, "memory variable without a name");
    char h[kHeader] = {};
    std::memcpy(h, name.data(), name.size());
    switch (v.value.type()) {
      case Value::Type::Character: {
        const std::string& s = v.value.str();
        // The stored length counts the NUL too, so 65534 + 1 = 65535 is the most a u16 holds.
        if (s.size() > 65534) return Status(Err::Invalid, "memory variable " + name + " too long");
        h[11] = static_cast<char>(kChar);
        put_u16(h + 16, static_cast<uint16_t>(s.size() + 1));
        out.append(h, kHeader);
        out.append(s);
        out.push_back('\0');
        break;
      }
      case Value::Type::Numeric: {
        double d = v.value.num();
        int dec = decimals_for(d);
        h[11] = static_cast<char>(kNum);
        // With decimals the width is 10 places, the point and the decimals: dec = 2 gives 13.
        h[16] = static_cast<char>(dec > 0 ? 10 + dec + 1 : 10);
        h[17] = static_cast<char>(dec);
        out.append(h, kHeader);
        put_double(out, d);
        break;
      }
      case Value::Type::Date:
        h[11] = static_cast<char>(kDate);
        h[16] = 1;
        out.append(h, kHeader);
        put_double(out, static_cast<double>(v.value.date().jdn));
        break;
      case Value::Type::Logical:
        h[11] = static_cast<char>(kLogical);
        h[16] = 1;
        out.append(h, kHeader);
        out.push_back(v.value.logical() ? 1 : 0);
        break;
    }
  }
  out.push_back('\x1A');
  return out;
}

Result<std::vector<MemVariable>> decode_mem(const std::string& bytes) {
  std::vector<MemVariable> out;
  size_t pos = 0;
  // A value running past the end is a file cut short (or a wrong length):
  // the variables after it would silently keep their defaults.
  auto cut = [&](const std::string& name) {
    return Status(Err::Corrupt, "memory file corrupted: the value of " +
                                    (name.empty() ? std::string("a variable") : name) +
                                    " runs past the end of the file");
  };
  // pos cannot pass the end, because each value is checked against avail before pos moves over it;
  // the unsigned subtraction therefore does not wrap.
  while (bytes.size() - pos >= kHeader) {
    const char* h = bytes.data() + pos;
    if (h[0] == '\x1A') break;  // the end byte
    size_t nlen = 0;            // a name has at most 10 characters; byte 10 is its NUL
    while (nlen < 10 && h[nlen] != '\0') ++nlen;
    std::string name = upper(std::string(h, nlen));
    unsigned char type = static_cast<unsigned char>(h[11]);
    size_t vpos = pos + kHeader;
    size_t avail = bytes.size() - vpos;
    Value value;
    size_t vlen = 0;
    switch (type) {
      case kChar: {
        vlen = get_u16(h + 16);
        if (avail < vlen) return cut(name);
        // The length includes the NUL: 4 yields 3 characters of text. A length of 0 is read as
        // empty text instead of wrapping to a huge count.
        std::string s = bytes.substr(vpos, vlen > 0 ? vlen - 1 : 0);
        value = Value(std::move(s));
        break;
      }
      case kNum:
        vlen = 8;
        if (avail < vlen) return cut(name);
        value = Value(get_double(bytes.data() + vpos));
        break;
      case kDate: {
        vlen = 8;
        if (avail < vlen) return cut(name);
        double jd = get_double(bytes.data() + vpos);
        // The range is tested before the conversion, as llround has no defined result for NaN or
        // values too large. Anything outside it becomes day 0, the blank date.
        int64_t jdn =
            std::isfinite(jd) && jd > 0 && jd < 1e8 ? static_cast<int64_t>(std::llround(jd)) : 0;
        value = Value(Date{jdn});
        break;
      }
      case kLogical:
        vlen = 1;
        if (avail < vlen) return cut(name);
        value = Value(bytes[vpos] != 0);
        break;
      // The type decides how long the value is, so after an unknown one the next header cannot be
      // located and decoding has to stop.
      default:
        return Status(Err::Corrupt,
                      "memory file corrupted: variable " +
                          (name.empty() ? std::string("at byte ") + std::to_string(pos) : name) +
                          " has an unknown type");
    }
    if (name.empty())
      return Status(Err::Corrupt, "memory file corrupted: variable without a name at byte " +
                                      std::to_string(pos));
    out.push_back({std::move(name), std::move(value)});
    pos = vpos + vlen;
  }
  // Fewer than 32 bytes may be left here. They are accepted if they start with the end byte; a
  // file that stops right after a complete record passes without one.
  if (pos < bytes.size() && bytes[pos] != '\x1A')
    return Status(Err::Corrupt,
                  "memory file corrupted: a variable cut short at byte " + std::to_string(pos));
  return out;
}

Status save_mem(FileSystem& fs, const std::string& path, const MemStore& vars,
                const std::string& prefix) {
  std::vector<MemVariable> list;
  for (const std::string& name : vars.names_with_prefix(prefix))
    list.push_back({name, *vars.find(name)});
  auto bytes = encode_mem(list);
  if (!bytes) return context(bytes.status(), "save " + path);
  return context(write_file_atomically(fs, path, *bytes), "write error " + path);
}

Status restore_mem(FileSystem& fs, const std::string& path, MemStore& vars) {
  auto f = fs.open(path, OpenMode::Read);
  if (!f) return context(f.status(), "open error " + path);
  return restore_mem(**f, vars);
}

Status restore_mem(File& f, MemStore& vars) {
  const std::string& path = f.path();
  auto bytes = read_whole_file(f);
  if (!bytes) return context(bytes.status(), "open error " + path);
  auto list = decode_mem(*bytes);
  if (!list) return context(list.status(), path);
  // Set in file order, so when a name occurs twice the later value stands.
  for (MemVariable& v : *list) vars.set(v.name, std::move(v.value));
  return {};
}

}  // namespace kx::xbase
