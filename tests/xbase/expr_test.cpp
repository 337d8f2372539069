// Key expressions: what they accept, what they yield, and the errors for
// everything else.
#include "platform/xbase/expr.h"

#include "testkit/latin1_locale.h"
#include "xbase/xbase_fixture.h"

namespace kx::xbase::test {
namespace {

// Gives each test an open table holding a single record, which is current, so a field name in an
// expression reads a known value. The expected strings depend on the widths declared here: "v01"
// in the six-wide CODE reads back as "v01" and three spaces.
class ExprTest : public XbaseTest {
 protected:
  void SetUp() override {
    ASSERT_OK(db.create_table(path("T.DBF"), {{"CODE", 'C', 6, 0, 0},
                                              {"DESC", 'C', 10, 0, 0},
                                              {"QTY", 'N', 5, 1, 0},
                                              {"WHEN", 'D', 8, 0, 0}}));
    ASSERT_OK(db.use(path("T.DBF")));
    ASSERT_OK(db.append_blank());
    ASSERT_OK(db.replace("CODE", Value("v01")));
    ASSERT_OK(db.replace("DESC", Value("Mixed Case")));
    // An exact half, so that STR without decimals has a tie to round: 2.5 gives 3.
    ASSERT_OK(db.replace("QTY", Value(2.5)));
    ASSERT_OK(db.replace("WHEN", Value(Date::from_ymd(1991, 10, 1))));
  }
};

TEST_F(ExprTest, ValuesOfAcceptedForms) {
  // Registered in mixed case and called below as TWICE, so the lookup must ignore case. A wrong
  // argument count or type yields the number 0, which cannot equal the expected string.
  db.register_function("Twice", [](Engine&, const std::vector<Value>& a) {
    return a.size() == 1 && a[0].is_char() ? Value(a[0].str() + a[0].str()) : Value(0);
  });
  // Padding stays inside joined values: CODE fills six places before DESC begins. Adding a number
  // to a date counts days, so 1 October plus 31 is 1 November.
  struct Case {
    std::string expr;
    Value want;
  } cases[] = {
      {"CODE+DESC", Value("v01   Mixed Case")},
      {"code + 'x' + [y] + \"z\"", Value("v01   xyz")},
      {"UPPER(CODE)+upper(DESC)", Value("V01   MIXED CASE")},
      {"DTOS(WHEN)", Value("19911001")},
      {"STR(QTY)", Value("         3")},  // halves round up
      {"STR(QTY,6,2)", Value("  2.50")},
      {"QTY+1", Value(3.5)},
      {"WHEN+31", Value(Date::from_ymd(1991, 11, 1))},
      {"TWICE(UPPER((CODE)))", Value("V01   V01   ")},
      {"  CODE  ", Value("v01   ")},
  };
  for (const Case& c : cases) {
    auto v = db.eval(c.expr);
    ASSERT_TRUE(v) << c.expr << ": " << v.status().message();
    EXPECT_EQ(*v, c.want) << c.expr;
  }
}

// Each text must fail in evaluation, and the message need only contain the expected words, so it
// may carry more detail around them.
TEST_F(ExprTest, ErrorsNameTheProblem) {
  struct Case {
    std::string expr, message;
  } cases[] = {
      {"", "expression error"},
      {"CODE+", "expression error"},
      {"'open", "unterminated string"},
      {"CODE DESC", "expression error"},
      {"(CODE", "')' expected"},
      {"NOPE", "undefined identifier NOPE"},
      {"NOPE()", "undefined identifier NOPE()"},
      {"CODE+QTY", "type mismatch"},
      {"UPPER(QTY)", "type mismatch"},
      {"A->CODE", "undefined identifier A"},
      {"UPPER(CODE,DESC)", "type mismatch"},
      {std::string(200, '(') + "CODE" + std::string(200, ')'), "nested too deeply"},
  };
  for (const Case& c : cases) {
    auto v = db.eval(c.expr);
    ASSERT_FALSE(v) << c.expr;
    EXPECT_NE(v.status().message().find(c.message), std::string::npos)
        << c.expr << ": " << v.status().message();
  }
}

TEST_F(ExprTest, ReadTheSameUnderASingleByteLocale) {
  // Under Latin-1 the C library counts 0xC9 as a letter; an index key must
  // not change its meaning with the station's locale.
  const std::string texts[] = {"CODE\xC9", "\xC9", "UPPER(CODE)+DESC"};
  // Outcomes are taken before the locale changes. A text that fails is recorded by its error
  // message, so failures are compared as well as values.
  std::vector<std::string> plain;
  for (const std::string& t : texts) {
    auto v = db.eval(t);
    plain.push_back(v ? v->str() : v.status().message());
  }
  testkit::Latin1Locale latin1;
  // Without the locale in force the second pass would repeat the first and prove nothing.
  ASSERT_TRUE(latin1.active());
  for (size_t i = 0; i < std::size(texts); ++i) {
    auto v = db.eval(texts[i]);
    EXPECT_EQ(v ? v->str() : v.status().message(), plain[i]) << i;
  }
}

TEST_F(ExprTest, StaticTypesWithoutEvaluating) {
  int calls = 0;
  // Counts its calls, so that finding the type of CODE+F() can be shown not to run F.
  db.register_function("F", [&](Engine&, const std::vector<Value>&) {
    ++calls;
    return Value("");
  });
  struct Case {
    const char* expr;
    Value::Type type;
  } cases[] = {{"CODE+F()", Value::Type::Character},
               {"QTY", Value::Type::Numeric},
               {"WHEN", Value::Type::Date},
               {"DTOS(WHEN)", Value::Type::Character},
               {"WHEN+1", Value::Type::Date}};
  for (const Case& c : cases) {
    // Compiling needs only the field definitions, not a record's values.
    auto e = Expr::compile(c.expr, db.fields());
    ASSERT_TRUE(e) << c.expr;
    EXPECT_EQ(e->static_type(), c.type) << c.expr;
  }
  EXPECT_EQ(calls, 0);
  // Width and decimals come from QTY's definition, five wide with one decimal, not from the stored
  // 2.5.
  auto q = Expr::compile("QTY", db.fields());
  EXPECT_EQ(q->numeric_width(), 5);
  EXPECT_EQ(q->numeric_decimals(), 1);
}

}  // namespace
}  // namespace kx::xbase::test
