/*
 * Turns the text of a key expression into a tree of nodes and computes its value for a record.
 * Expr::compile() runs a recursive-descent parser that resolves field names to indexes at once but
 * leaves function names as text. Expr::eval() walks the tree, reading fields through a FieldSource
 * and trying the built-in functions before those registered with the engine. Type and width are
 * found from the tree and the saved field list without a record, so they are known before any
 * evaluation. The tree does not change after parsing, and copies of an Expr share it.
 */
#include "platform/xbase/expr.h"

#include <cmath>

#include "platform/core/text.h"
#include "platform/xbase/engine.h"
#include "platform/xbase/file_util.h"

namespace kx::xbase {

// Which members count depends on kind. The parser fills a node and then passes it on as const, so
// subtrees can be shared without copying.
struct ExprNode {
  enum Kind { Literal, Field, Plus, Call } kind = Literal;
  Value value;                                        // Literal
  int field = -1;                                     // Field
  std::string name;                                   // Call (upper case)
  std::vector<std::shared_ptr<const ExprNode>> args;  // Plus: 2, Call: arguments
};

namespace {

using Node = std::shared_ptr<const ExprNode>;

// An expression is read the same under every locale (an index file's key
// must mean the same at every station): blanks, digits and letters are the
// plain ones.
using text::is_digit;
using text::is_letter;
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
// Counts nesting by parentheses and function arguments; a chain of '+' stays at the same depth.
constexpr int kMaxDepth = 64;
// Also bounds the recursion of eval_node() and type_of(): each '+' in a chain makes the tree one
// level deeper without raising the parser's depth.
constexpr size_t kMaxText = 4096;

// Keeps references to its inputs and a single read position that only moves forward. It must not
// outlive the strings and lists it was given.
class Parser {
 public:
  Parser(const std::string& text, const std::vector<FieldDef>& fields,
         const std::vector<std::string>& aliases)
      : s_(text), fields_(fields), aliases_(aliases) {}

  Result<Node> parse() {
    if (s_.size() > kMaxText) return error("expression too long");
    auto n = expr(0);
    if (!n) return n;
    skip_ws();
    // Text left over after a whole expression is an error: in "A B" the parser stops at B.
    if (pos_ != s_.size()) return error("unexpected '" + std::string(1, s_[pos_]) + "'");
    return n;
  }

 private:
  Status error(const std::string& why) const {
    return Status(Err::Invalid,
                  "expression error: " + why + " in \"" + s_ + "\" at " + std::to_string(pos_ + 1));
  }
  void skip_ws() {
    while (pos_ < s_.size() && text::is_space(s_[pos_])) ++pos_;
  }
  bool eat(char c) {
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  Result<Node> expr(int depth) {
    if (depth > kMaxDepth) return error("nested too deeply");
    auto left = primary(depth);
    if (!left) return left;
    // Builds to the left, so A+B+C becomes (A+B)+C and errors show up in that order during
    // evaluation.
    Node acc = *left;
    while (eat('+')) {
      auto right = primary(depth);
      if (!right) return right;
      auto n = std::make_shared<ExprNode>();
      n->kind = ExprNode::Plus;
      n->args = {acc, *right};
      acc = n;
    }
    return acc;
  }

  Result<Node> primary(int depth) {
    skip_ws();
    if (pos_ >= s_.size()) return error("operand expected");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      auto inner = expr(depth + 1);
      if (!inner) return inner;
      if (!eat(')')) return error("')' expected");
      return inner;
    }
    if (c == '"' || c == '\'' || c == '[') {
      // There is no escape character. A string that contains one kind of quote has to be written
      // with another delimiter, as in [it's].
      char close = c == '[' ? ']' : c;
      size_t end = s_.find(close, pos_ + 1);
      if (end == std::string::npos) return error("unterminated string");
      auto n = std::make_shared<ExprNode>();
      n->kind = ExprNode::Literal;
      n->value = Value(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return Node(n);
    }
    if (is_digit(c) || c == '.') {
      size_t start = pos_;
      while (pos_ < s_.size() && (is_digit(s_[pos_]) || s_[pos_] == '.')) ++pos_;
      std::string num = s_.substr(start, pos_ - start);
      char* end = nullptr;
      double d = std::strtod(num.c_str(), &end);
      // The scan takes digits and points in any mix and leaves the judgement to strtod(). For
      // "1.2.3" it stops before the end, so the whole is refused. Signs and exponents are not part
      // of a number here.
      if (end != num.c_str() + num.size()) return error("bad number " + num);
      auto n = std::make_shared<ExprNode>();
      n->kind = ExprNode::Literal;
      n->value = Value(d);
      return Node(n);
    }
    if (is_letter(c) || c == '_') {
      size_t start = pos_;
      while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
      std::string name = upper(s_.substr(start, pos_ - start));
      // The call is tested before the field lookup, so a function may have the same name as a
      // field. Blanks may stand before the parenthesis.
      if (eat('(')) return call(name, depth);
      // ALIAS->NAME and FIELD->NAME name a field of this table.
      skip_ws();
      if (s_.compare(pos_, 2, "->") == 0) {
        bool ours = name == "FIELD" || name == "_FIELD";
        for (const std::string& a : aliases_) ours = ours || upper(a) == name;
        if (!ours)
          return Status(Err::NotFound, "undefined identifier " + name + " in \"" + s_ + "\"");
        pos_ += 2;
        skip_ws();
        start = pos_;
        while (pos_ < s_.size() && is_name_char(s_[pos_])) ++pos_;
        if (start == pos_ || is_digit(s_[start])) return error("field name expected");
        name = upper(s_.substr(start, pos_ - start));
        if (eat('(')) return error("field name expected");
      }
      for (size_t i = 0; i < fields_.size(); ++i) {
        // Only the name from the text is upper-cased, so the field definitions must already be in
        // upper case.
        if (fields_[i].name == name) {
          auto n = std::make_shared<ExprNode>();
          n->kind = ExprNode::Field;
          // The node keeps the position, not the name. The FieldSource used later must number its
          // fields as this list does.
          n->field = static_cast<int>(i);
          return Node(n);
        }
      }
      return Status(Err::NotFound, "undefined identifier " + name + " in \"" + s_ + "\"");
    }
    return error("unexpected '" + std::string(1, c) + "'");
  }

  Result<Node> call(const std::string& name, int depth) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Call;
    n->name = name;
    // An empty argument list is accepted, but after a comma another argument must follow.
    if (!eat(')')) {
      for (;;) {
        auto a = expr(depth + 1);
        if (!a) return a;
        n->args.push_back(*a);
        if (eat(')')) break;
        if (!eat(',')) return error("',' or ')' expected");
      }
    }
    return Node(n);
  }

  const std::string& s_;
  const std::vector<FieldDef>& fields_;
  const std::vector<std::string>& aliases_;
  size_t pos_ = 0;
};

Status mismatch(const std::string& where) {
  return Status(Err::Invalid, "type mismatch in " + where);
}

// known separates a name that is not built in from a built-in that failed. A type mismatch leaves
// it true, so the engine's functions are not tried then.
Result<Value> builtin(const std::string& name, const std::vector<Value>& a, bool& known) {
  known = true;
  if (name == "UPPER") {
    if (a.size() != 1 || !a[0].is_char()) return mismatch("UPPER()");
    std::string s = a[0].str();
    for (char& ch : s)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return Value(s);
  }
  if (name == "DTOS") {
    if (a.size() != 1 || !a[0].is_date()) return mismatch("DTOS()");
    return Value(a[0].date().dtos());
  }
  if (name == "STR") {
    if (a.empty() || a.size() > 3 || !a[0].is_num()) return mismatch("STR()");
    int len = 10, dec = 0;
    // The test is written so that NaN fails as well. A fraction is cut off: a length of 8.7 counts
    // as 8.
    auto small = [](const Value& v, int lo, int hi, int& out) {
      if (!v.is_num() || !(v.num() >= lo && v.num() <= hi)) return false;
      out = static_cast<int>(v.num());
      return true;
    };
    if (a.size() >= 2 && !small(a[1], 1, 40, len)) return mismatch("STR()");
    if (a.size() == 3 && !small(a[2], 0, 15, dec)) return mismatch("STR()");
    std::string s = format_number(a[0].num(), len, dec);
    // A number that does not fit gives asterisks instead of an error: STR(12345, 3) yields "***".
    if (s.empty()) s.assign(static_cast<size_t>(len), '*');
    return Value(s);
  }
  known = false;
  return Value();
}

Result<Value> eval_node(const ExprNode& n, const FieldSource& rec, Engine* engine) {
  switch (n.kind) {
    case ExprNode::Literal:
      return n.value;
    case ExprNode::Field:
      return rec.field_value(n.field);
    case ExprNode::Plus: {
      auto a = eval_node(*n.args[0], rec, engine);
      if (!a) return a;
      auto b = eval_node(*n.args[1], rec, engine);
      if (!b) return b;
      if (a->is_char() && b->is_char()) return Value(a->str() + b->str());
      if (a->is_num() && b->is_num()) return Value(a->num() + b->num());
      if ((a->is_date() && b->is_num()) || (a->is_num() && b->is_date())) {
        const Value& d = a->is_date() ? *a : *b;
        double days = a->is_date() ? b->num() : a->num();
        // Days from 0001-01-01 to 9999-12-31; anything beyond is no date.
        constexpr int64_t kFirst = 1721426, kLast = 5373484;
        // A blank date stays blank whatever is added to it, even a number that would be out of
        // range.
        if (d.date().blank()) return Value(Date{});
        // The size is checked before the cast, because converting a huge double or NaN to an
        // integer is undefined. The sum is checked again below, and a fraction of a day is
        // dropped.
        if (!(std::fabs(days) <= double(kLast - kFirst)))
          return Status(Err::Invalid, "date out of range in '+'");
        int64_t jdn = d.date().jdn + static_cast<int64_t>(days);
        if (jdn < kFirst || jdn > kLast) return Status(Err::Invalid, "date out of range in '+'");
        return Value(Date{jdn});
      }
      return mismatch("'+'");
    }
    case ExprNode::Call: {
      std::vector<Value> args;
      args.reserve(n.args.size());
      for (const auto& a : n.args) {
        auto v = eval_node(*a, rec, engine);
        if (!v) return v;
        args.push_back(std::move(*v));
      }
      bool known = false;
      auto r = builtin(n.name, args, known);
      if (known) return r;
      // Registered functions are looked up at each evaluation, so a missing one is reported here
      // and not by compile().
      const KeyFunction* fn = engine ? engine->function(n.name) : nullptr;
      if (!fn) return Status(Err::NotFound, "undefined identifier " + n.name + "()");
      return (*fn)(*engine, args);
    }
  }
  return Value();
}

Value::Type type_of(const ExprNode& n, const std::vector<FieldDef>& fields) {
  switch (n.kind) {
    case ExprNode::Literal:
      return n.value.type();
    case ExprNode::Field: {
      char t = fields[static_cast<size_t>(n.field)].type;
      if (t == 'N' || t == 'F') return Value::Type::Numeric;
      if (t == 'D') return Value::Type::Date;
      if (t == 'L') return Value::Type::Logical;
      return Value::Type::Character;
    }
    case ExprNode::Plus: {
      Value::Type a = type_of(*n.args[0], fields), b = type_of(*n.args[1], fields);
      // Follows the rules of '+' without checking them: a date and a number give a date. A mix
      // that cannot be added still gets a type here and fails in eval_node().
      if (a == Value::Type::Character || b == Value::Type::Character) return Value::Type::Character;
      if (a == Value::Type::Date || b == Value::Type::Date) return Value::Type::Date;
      return a;
    }
    case ExprNode::Call:
      // Right for UPPER, DTOS and STR, which all yield text; for registered functions it is an
      // assumption.
      return Value::Type::Character;
  }
  return Value::Type::Character;
}

}  // namespace

Result<Expr> Expr::compile(const std::string& text, const std::vector<FieldDef>& fields,
                           const std::vector<std::string>& aliases) {
  Parser p(text, fields, aliases);
  auto root = p.parse();
  if (!root) return root.status();
  Expr e;
  e.text_ = text;
  e.root_ = *root;
  // The fields are copied because static_type() and the width functions need them after the
  // caller's list may be gone.
  e.fields_ = fields;
  return e;
}

Result<Value> Expr::eval(const FieldSource& rec, Engine* engine) const {
  // An Expr that did not come from compile() has no tree.
  if (!root_) return Status(Err::Invalid, "expression error: empty expression");
  return eval_node(*root_, rec, engine);
}

Value::Type Expr::static_type() const {
  return root_ ? type_of(*root_, fields_) : Value::Type::Character;
}

int Expr::numeric_width() const {
  // Parentheses leave no node, so "(AMOUNT)" still gives the field's own width, while "AMOUNT+0"
  // gets the general one.
  if (root_ && root_->kind == ExprNode::Field) {
    const FieldDef& f = fields_[static_cast<size_t>(root_->field)];
    if (f.type == 'N' || f.type == 'F') return f.len;
  }
  return 19;
}

int Expr::numeric_decimals() const {
  if (root_ && root_->kind == ExprNode::Field) {
    const FieldDef& f = fields_[static_cast<size_t>(root_->field)];
    if (f.type == 'N' || f.type == 'F') return f.dec;
  }
  return 4;
}

}  // namespace kx::xbase
