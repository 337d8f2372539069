#pragma once
// A value of the program's variables and table fields: character, numeric,
// date or logical, as the memory-variable files and the tables type them.
#include <cstdint>
#include <string>
#include <variant>

namespace kx {

// A calendar date as a Julian day number; 0 is the blank date.
struct Date {
  int64_t jdn = 0;
  bool blank() const { return jdn == 0; }
  bool operator==(const Date&) const = default;
  auto operator<=>(const Date&) const = default;

  static Date from_ymd(int y, int m, int d);
  void to_ymd(int& y, int& m, int& d) const;
  // "YYYYMMDD" as tables store it; blank for a blank date.
  std::string dtos() const;
  static Date from_dtos(const std::string& s);  // blank when not a valid date
};

class Value {
 public:
  enum class Type : char { Character = 'C', Numeric = 'N', Date = 'D', Logical = 'L' };

  Value() : v_(std::string()) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(double n) : v_(n) {}
  Value(int n) : v_(static_cast<double>(n)) {}
  Value(kx::Date d) : v_(d) {}
  Value(bool b) : v_(b) {}

  Type type() const {
    switch (v_.index()) {
      case 0:
        return Type::Character;
      case 1:
        return Type::Numeric;
      case 2:
        return Type::Date;
      default:
        return Type::Logical;
    }
  }
  bool is_char() const { return v_.index() == 0; }
  bool is_num() const { return v_.index() == 1; }
  bool is_date() const { return v_.index() == 2; }
  bool is_logical() const { return v_.index() == 3; }

  // Accessors require the matching type.
  const std::string& str() const { return std::get<0>(v_); }
  double num() const { return std::get<1>(v_); }
  kx::Date date() const { return std::get<2>(v_); }
  bool logical() const { return std::get<3>(v_); }

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::string, double, kx::Date, bool> v_;
};

}  // namespace kx
