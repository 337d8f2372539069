// Argument checks of the entry points and the message table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fixture.h"

namespace kx::cfts::test {
namespace {

using EntryPoints = CftsTest;

// Each row breaks one rule, a wrong argument count or a wrong type, and must come back as
// BADPARMS. The checks after the loop show that no refused call created a file, changed bytes,
// took a slot or closed the open handle.
TEST_F(EntryPoints, WrongCountOrTypeIsRefusedWithoutTouchingAFile) {
  std::string p = build({"ALPHA", "BETA"});
  const Value N(0), C("x"), L(true);
  using Fn = int32_t (*)(Engine&, const Args&);
  struct Case {
    const char* name;
    Fn fn;
    Args args;
  } cases[] = {
      {"CREA few", CFTSCREA, {Value(path("NEW.IA")), Value(20), Value(1), L}},
      {"CREA many", CFTSCREA, {Value(path("NEW.IA")), Value(20), Value(1), L, Value(1), Value(1)}},
      {"CREA fold as number",
       CFTSCREA,
       {Value(path("NEW.IA")), Value(20), Value(1), Value(1), Value(1)}},
      {"CREA name as number", CFTSCREA, {N, Value(20), Value(1), L, Value(1)}},
      {"OPEN date", CFTSOPEN, {Value(p), Value(Date{5}), Value(1)}},
      {"OPEN none", CFTSOPEN, {}},
      {"CLOSE string", CFTSCLOSE, {C}},
      {"CLOSE two", CFTSCLOSE, {N, N}},
      {"ADD text as number", CFTSADD, {N, N}},
      {"ADD handle as logical", CFTSADD, {L, C}},
      {"REPLAC short", CFTSREPLAC, {N, C}},
      {"DELETE string rec", CFTSDELETE, {N, C}},
      {"UNDEL one", CFTSUNDEL, {N}},
      {"IFDEL three", CFTSIFDEL, {N, N, N}},
      {"RECN none", CFTSRECN, {}},
      {"SET handle as string", CFTSSET, {Value("0"), Value("ALPHA")}},
      {"SET query as number", CFTSSET, {N, N}},
      {"NEXT string", CFTSNEXT, {C}},
      {"VERI type as string", CFTSVERI, {N, C, C, Value("4")}},
      {"VERI three", CFTSVERI, {N, C, C}},
  };
  // Handle 0 has to be open during the loop because N is the number 0. With a live handle in that
  // place, a refusal can come from the argument check and not from a failed handle lookup.
  int h = engine.open(p, 20, 2);
  ASSERT_EQ(h, 0);
  std::string before = testkit::read_file(p);
  for (const Case& c : cases) EXPECT_EQ(c.fn(engine, c.args), BADPARMS) << c.name;
  EXPECT_FALSE(fs.exists(path("NEW.IA")));
  EXPECT_EQ(testkit::read_file(p), before);
  EXPECT_EQ(engine.info(h).working_count, 2u);
  // A refused OPEN that still reserved a slot would show up here, since 1 is the lowest free one.
  EXPECT_FALSE(engine.info(1).in_use);
  EXPECT_EQ(CFTSCLOSE(engine, {Value(h)}), 1);
}

// NaN counts as handle 0 in the loop below, so RECN answers 2 for it, while 64 is one past the
// last slot.
TEST_F(EntryPoints, CallsReachTheEngine) {
  int32_t h = CFTSCREA(engine, {Value(path()), Value(20), Value(1), Value(true), Value(1)});
  ASSERT_EQ(h, 0);
  EXPECT_EQ(CFTSADD(engine, {Value(h), Value("CHOLERA")}), 1);
  // The explicit length 15 (7 + 1 + 7) keeps the NUL and the second word in the string; a plain
  // literal would stop at the NUL and test nothing.
  EXPECT_EQ(CFTSADD(engine, {Value(h), Value(std::string("TYPHOID\0CHOLERA", 15))}), 2);
  EXPECT_EQ(CFTSRECN(engine, {Value(h)}), 2);
  EXPECT_EQ(CFTSSET(engine, {Value(h), Value("cholera")}), 1);
  EXPECT_EQ(CFTSNEXT(engine, {Value(h)}), 1);  // text ended at its NUL
  EXPECT_EQ(CFTSNEXT(engine, {Value(h)}), 0);
  EXPECT_EQ(CFTSVERI(engine, {Value(h), Value("CHOLERA"), Value("ole"), Value(4)}), 1);
  // The type is truncated like a record number: 4.9 becomes 4, the substring test, and "ole" lies
  // inside CHOLERA.
  EXPECT_EQ(CFTSVERI(engine, {Value(h), Value("CHOLERA"), Value("ole"), Value(4.9)}), 1);
  EXPECT_EQ(CFTSDELETE(engine, {Value(h), Value(2.7)}), 1);  // truncated to 2
  EXPECT_EQ(CFTSIFDEL(engine, {Value(h), Value(2)}), 1);
  EXPECT_EQ(CFTSUNDEL(engine, {Value(h), Value(2)}), 1);
  EXPECT_EQ(CFTSREPLAC(engine, {Value(h), Value("X"), Value(3)}), RECBOUND);
  // 4294967297 is 2^32 + 1, so keeping the low 32 bits would give 1 and delete a real record.
  EXPECT_EQ(CFTSDELETE(engine, {Value(h), Value(4294967297.0)}),
            RECBOUND);  // saturated, not wrapped to 1
  // Handles out of the 16-bit range name no slot instead of wrapping to 0.
  for (double bad : {65536.0, -65536.0, 1e300, -1e300, std::nan(""), 0.0 + 64})
    EXPECT_EQ(CFTSRECN(engine, {Value(bad)}), bad != bad ? 2 : BADHANDLE) << bad;
  EXPECT_EQ(CFTSCLOSE(engine, {Value(h)}), 1);
  // The close above freed slot 0, so the reopened file gets the same number.
  EXPECT_EQ(CFTSOPEN(engine, {Value(path()), Value(20), Value(1)}), 0);
  EXPECT_EQ(CFTSCLOSE(engine, {Value(0)}), 1);
  EXPECT_EQ(CFTSCLOSE(engine, {Value(0)}), BADHANDLE);
}

TEST(CftsCodes, Descriptions) {
  EXPECT_EQ(description(OPENERR), "OPENERR: unable to open CFTS file");
  EXPECT_EQ(description(ILLEVEL), "ILLEVEL: bad \"level\" parameter to CFTSfind");
  EXPECT_EQ(description(NOTDELETED), "NOTDELETED: rec not deleted");
  EXPECT_EQ(description(BADCOMMIT), "BADCOMMIT: unable to flush buffer to disk");
  // Codes -12 and -14 have no message of their own and take the fallback text with the number in
  // it.
  for (int code = -1; code >= -23; --code) {
    std::string d = description(code);
    if (code == -12 || code == -14) {
      EXPECT_EQ(d, "UNKNOWN: CFTS error " + std::to_string(code));
    } else {
      EXPECT_NE(d.find(": "), std::string::npos) << code;
      EXPECT_EQ(d.find("UNKNOWN"), std::string::npos) << code;
    }
  }
}

}  // namespace
}  // namespace kx::cfts::test
