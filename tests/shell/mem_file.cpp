/*
 * Turns memory-variable files into lists of records and back, so that tests can prepare a file for
 * the program or check one it wrote. The reader walks the bytes with a single offset and reports
 * bad layout as test failures, returning what it had parsed so far. The builders fill in records
 * for the writer, which derives the header bytes from them.
 */
#include "shell/mem_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testkit/temp_dir.h"

namespace kx::testkit {

std::vector<MemRecord> read_mem_file(const std::string& path) {
  const std::string bytes = read_file(path);
  std::vector<MemRecord> out;
  size_t pos = 0;
  // The lone end byte is too short for a header, so it ends the loop: one logical record makes 32
  // + 1 + 1 = 34 bytes, and at offset 33 no further header fits.
  while (pos + 32 <= bytes.size()) {
    const unsigned char* h = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    MemRecord r;
    size_t n = 0;
    while (n < 11 && h[n] != 0) ++n;
    r.name.assign(reinterpret_cast<const char*>(h), n);
    const unsigned char type = h[11];
    // For a character record these two bytes are the halves of the length, so width and decimals
    // carry no display meaning there.
    r.width = h[16];
    r.decimals = h[17];
    pos += 32;
    switch (type) {
      case 0xC3: {
        const size_t len = static_cast<size_t>(h[16]) | (static_cast<size_t>(h[17]) << 8);
        // Zero must be refused here because len - 1 below would wrap around. A text of 300
        // characters has length 301, stored as 0x2D, 0x01.
        if (len == 0 || pos + len > bytes.size()) {
          ADD_FAILURE() << path << ": character value of " << r.name << " cut short";
          return out;
        }
        EXPECT_EQ(bytes[pos + len - 1], '\0') << r.name << ": text not NUL-terminated";
        r.type = 'C';
        r.text = bytes.substr(pos, len - 1);
        pos += len;
        break;
      }
      case 0xCE:
      case 0xC4:
        if (pos + 8 > bytes.size()) {
          ADD_FAILURE() << path << ": value of " << r.name << " cut short";
          return out;
        }
        r.type = type == 0xCE ? 'N' : 'D';
        // Copied bytewise because the value may lie at an unaligned offset; the host's own byte
        // order is assumed.
        std::memcpy(&r.number, bytes.data() + pos, 8);
        pos += 8;
        break;
      case 0xCC:
        if (pos + 1 > bytes.size()) {
          ADD_FAILURE() << path << ": value of " << r.name << " cut short";
          return out;
        }
        r.type = 'L';
        r.logical = bytes[pos] != 0;
        pos += 1;
        break;
      default:
        ADD_FAILURE() << path << ": record " << r.name << " has type byte " << int(type);
        return out;
    }
    out.push_back(r);
  }
  EXPECT_EQ(bytes.size() - pos, 1u)
      << path << ": expected exactly one end byte after the last record";
  if (pos < bytes.size()) {
    EXPECT_EQ(static_cast<unsigned char>(bytes[pos]), 0x1A);
  }
  return out;
}

// The result points into `records`, so the vector must outlive it and stay unmodified. With
// duplicate names the first wins.
const MemRecord* find_mem(const std::vector<MemRecord>& records, const std::string& name) {
  for (const MemRecord& r : records) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

void write_mem_file(const std::string& path, const std::vector<MemRecord>& records, bool noise) {
  std::string out;
  for (const MemRecord& r : records) {
    std::string h(32, noise ? '\x5A' : '\0');
    // Names are cut to 10 characters, which leaves index 10 for the NUL.
    std::memcpy(h.data(), r.name.data(), std::min<size_t>(r.name.size(), 10));
    h[std::min<size_t>(r.name.size(), 10)] = '\0';
    std::string value;
    switch (r.type) {
      case 'C': {
        h[11] = static_cast<char>(0xC3);
        const size_t len = r.text.size() + 1;
        h[16] = static_cast<char>(len & 0xFF);
        h[17] = static_cast<char>(len >> 8);
        value = r.text + std::string(1, '\0');
        break;
      }
      case 'N':
      case 'D':
        h[11] = static_cast<char>(r.type == 'N' ? 0xCE : 0xC4);
        // A date gets fixed bytes 1 and 0 whatever its record holds, so one from mem_date, with
        // width 0, reads back with width 1.
        h[16] = static_cast<char>(r.type == 'N' ? r.width : 1);
        h[17] = static_cast<char>(r.type == 'N' ? r.decimals : 0);
        value.assign(8, '\0');
        std::memcpy(value.data(), &r.number, 8);
        break;
      // Any type other than C, N or D is written as a logical.
      default:
        h[11] = static_cast<char>(0xCC);
        h[16] = 1;
        h[17] = 0;
        value.assign(1, r.logical ? '\1' : '\0');
        break;
    }
    out += h + value;
  }
  out += '\x1A';
  write_file(path, out);
}

MemRecord mem_char(const std::string& name, const std::string& text) {
  MemRecord r;
  r.name = name;
  r.type = 'C';
  r.text = text;
  return r;
}

MemRecord mem_num(const std::string& name, double n, int width, int decimals) {
  MemRecord r;
  r.name = name;
  r.type = 'N';
  r.number = n;
  r.width = width;
  r.decimals = decimals;
  return r;
}

MemRecord mem_date(const std::string& name, double jdn) {
  MemRecord r;
  r.name = name;
  r.type = 'D';
  r.number = jdn;
  return r;
}

}  // namespace kx::testkit
