#pragma once
// Key expressions: field names, string and number literals, '+', parentheses
// and function calls. Built-in functions: UPPER(c), DTOS(d), STR(n[,len
// [,dec]]); any other name is looked up among the functions registered with
// the Engine at evaluation time. Names are case-insensitive.
//
// '+' concatenates two character values, adds two numbers, or adds a number
// of days to a date. Anything else is a clear error: "expression error"
// (syntax), "undefined identifier" (unknown field or function), "type
// mismatch" (operands or arguments of the wrong type).
#include <memory>
#include <string>
#include <vector>

#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/xbase/field.h"

namespace kx::xbase {

class Engine;

// How an expression reads the fields of the record being evaluated.
class FieldSource {
 public:
  virtual ~FieldSource() = default;
  virtual Result<Value> field_value(int index) const = 0;  // index into the fields
};

struct ExprNode;

class Expr {
 public:
  // Parses `text`; identifiers not followed by '(' must name one of
  // `fields`, bare or qualified as FIELD->NAME or ALIAS->NAME with one of
  // `aliases` (the table's own names). Err::Invalid with "expression
  // error" / "undefined identifier" and the offending text.
  static Result<Expr> compile(const std::string& text, const std::vector<FieldDef>& fields,
                              const std::vector<std::string>& aliases = {});

  // Evaluates against `rec`; registered functions are called through
  // `engine` (nullptr: only the built-ins exist).
  Result<Value> eval(const FieldSource& rec, Engine* engine) const;

  // The type the expression yields, found without evaluating it (a
  // registered function counts as character).
  Value::Type static_type() const;
  // For numeric expressions: width and decimals of the key (a single N field
  // gives its own; anything else 19 and 4).
  int numeric_width() const;
  int numeric_decimals() const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::shared_ptr<const ExprNode> root_;
  std::vector<FieldDef> fields_;
};

}  // namespace kx::xbase
