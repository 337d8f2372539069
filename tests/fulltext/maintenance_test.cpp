// Add, count, delete, undelete, deleted-test, replace and verify.
#include <gtest/gtest.h>

#include "fixture.h"
#include "fulltext/format.h"

namespace kx::cfts::test {
namespace {

using Maintenance = CftsTest;

// An exclusive handle numbers entries at once but keeps them in its buffer. Asking for the count
// writes them out and ends the appending state, after which numbering goes on from the same count.
TEST_F(Maintenance, AddNumbersEntriesAndCountFlushes) {
  int h = engine.create(path(), 20, 1, true, 1);
  EXPECT_EQ(engine.add(h, "CHOLERA"), 1);
  EXPECT_EQ(engine.add(h, "TYPHOID FEVER"), 2);
  // An empty text still takes a number and a full 16-byte record, though its key has no bits set.
  EXPECT_EQ(engine.add(h, ""), 3);
  EXPECT_EQ(file_size(path()), 512u);  // still in the buffer
  EXPECT_EQ(engine.recn(h), 3);
  EXPECT_EQ(file_size(path()), 512u + 3 * 16);
  EXPECT_FALSE(engine.info(h).appending);
  EXPECT_EQ(engine.add(h, "MORE"), 4);
  EXPECT_EQ(engine.close(h), 1);
  EXPECT_EQ(file_size(path()), 512u + 4 * 16);
  h = engine.open(path(), 20, 1);
  EXPECT_EQ(engine.recn(h), 4);
  engine.close(h);
  EXPECT_EQ(engine.add(h, "X"), BADHANDLE);
  EXPECT_EQ(engine.recn(h), BADHANDLE);
}

// The capacity is 20 KB / 16 bytes = 1280 records. The write belongs to the add that fills the
// last place, not to the one after it, so an add can return its number with nothing left pending.
TEST_F(Maintenance, FullBufferIsWrittenByTheAddThatFillsIt) {
  int h = engine.create(path(), 20, 1, true, 1);
  ASSERT_EQ(engine.info(h).capacity, 1280u);
  // Stops at 1279 entries, one short of full, so the file must still be the bare 512-byte header.
  for (int i = 1; i < 1280; ++i) ASSERT_EQ(engine.add(h, "WORD " + std::to_string(i)), i);
  EXPECT_EQ(file_size(path()), 512u);
  EXPECT_EQ(engine.add(h, "LAST OF THE BUFFER"), 1280);
  EXPECT_EQ(file_size(path()), 512u + 1280 * 16);
  // Entry 1281 starts the emptied buffer again and reaches the disk at close.
  EXPECT_EQ(engine.add(h, "NEXT"), 1281);
  EXPECT_EQ(file_size(path()), 512u + 1280 * 16);
  EXPECT_EQ(engine.close(h), 1);
  EXPECT_EQ(file_size(path()), 512u + 1281 * 16);
}

TEST_F(Maintenance, AppendsGoWhereTheirNumbersSay) {
  // A header that lags behind its records (an exclusive writer that ended
  // without close): the next entry is numbered count + 1 and written there.
  std::string p = build({"ALPHA", "BRAVO", "CHARLIE"});
  std::string bytes = testkit::read_file(p);
  // Lowers the count from 3 to 2 while the third record stays on disk. With the five stray bytes
  // the file is 512 + 48 + 5 = 565 bytes long, so appending at the end of the file would miss
  // offset 544, where record 3 belongs.
  bytes[0] = 2;
  testkit::write_file(p, bytes + std::string(5, 'x'));  // and a torn tail
  for (int mode : {1, 2}) {
    int h = engine.open(p, 20, mode);
    EXPECT_EQ(engine.add(h, mode == 1 ? "DELTA" : "ECHO"), 3);
    EXPECT_EQ(engine.close(h), 1);
    bytes = testkit::read_file(p);
    EXPECT_EQ(bytes[0], 3);
    std::vector<uint8_t> want(16);
    key_text(mode == 1 ? "DELTA" : "ECHO", KeyRules{16, true, true, false}, want.data());
    EXPECT_EQ(bytes.substr(512 + 2 * 16, 16), std::string(want.begin(), want.end()));
    // Puts the lagging count back for the shared pass. That pass adds a different text, so the
    // DELTA record left from the first pass can't satisfy the comparison.
    bytes[0] = 2;
    testkit::write_file(p, bytes);
  }
}

TEST_F(Maintenance, SharedAddWritesAndCountsEveryEntry) {
  int h = engine.create(path(), 20, 1, true, 1);
  // A handle from create is exclusive, so the file is closed and opened again in mode 2 to get the
  // shared behaviour.
  engine.close(h);
  h = engine.open(path(), 20, 2);
  EXPECT_EQ(engine.add(h, "ONE"), 1);
  EXPECT_EQ(file_size(path()), 512u + 16);
  EXPECT_EQ(testkit::read_file(path())[0], 1);  // count on disk at once
  EXPECT_EQ(engine.add(h, "TWO"), 2);
  EXPECT_EQ(testkit::read_file(path())[0], 2);
  EXPECT_EQ(engine.info(h).record_lock, -1);  // both locks given back
  engine.close(h);
}

TEST_F(Maintenance, RecordNumberBounds) {
  int h = engine.create(path(), 20, 1, true, 1);
  EXPECT_EQ(engine.del(h, 1), RECBOUND);  // empty file
  EXPECT_EQ(engine.ifdel(h, 1), RECBOUND);
  engine.add(h, "A1");
  engine.add(h, "B2");
  // With two records, 3 is the first number past the end. The smallest int is written as a
  // subtraction because 2147483648 doesn't fit in an int.
  for (int32_t n : {0, -1, -2147483647 - 1, 3, 2147483647}) {
    EXPECT_EQ(engine.del(h, n), RECBOUND) << n;
    EXPECT_EQ(engine.undel(h, n), RECBOUND) << n;
    EXPECT_EQ(engine.ifdel(h, n), RECBOUND) << n;
    EXPECT_EQ(engine.replace(h, "X", n), RECBOUND) << n;
  }
  engine.close(h);
  EXPECT_EQ(engine.del(h, 1), BADHANDLE);
  EXPECT_EQ(engine.replace(h, "X", 1), BADHANDLE);
}

// The cycle ends with record 2 restored, so the shared pass starts from the same file as the
// exclusive one.
TEST_F(Maintenance, DeleteUndeleteCycle) {
  std::string p = build({"ALPHA", "BETA", "GAMMA"});
  for (int mode : {1, 2}) {
    int h = engine.open(p, 20, mode);
    EXPECT_EQ(engine.ifdel(h, 2), 0);
    EXPECT_EQ(engine.del(h, 2), 1);
    EXPECT_EQ(engine.del(h, 2), ISDELETED);
    EXPECT_EQ(engine.ifdel(h, 2), 1);
    // An empty query has no bits to look for and matches each record that isn't marked deleted,
    // which makes it a direct view of the mark.
    EXPECT_EQ(search(h, ""), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(engine.undel(h, 2), 1);
    EXPECT_EQ(engine.undel(h, 2), NOTDELETED);
    EXPECT_EQ(engine.ifdel(h, 2), 0);
    // The refused second delete and second undelete must also have given back their record lock.
    EXPECT_EQ(engine.info(h).record_lock, -1);
    engine.close(h);
  }
}

TEST_F(Maintenance, ReplaceRewritesAndUndeletes) {
  std::string p = build({"ALPHA", "BETA", "GAMMA"});
  int h = engine.open(p, 20, 2);
  EXPECT_EQ(engine.del(h, 2), 1);
  // The deleted mark is the top bit of the record's first byte, and a fresh key leaves it clear,
  // so rewriting the whole record also undeletes it.
  EXPECT_EQ(engine.replace(h, "ZETA", 2), 1);
  EXPECT_EQ(engine.ifdel(h, 2), 0);
  EXPECT_EQ(search(h, "ZETA"), (std::vector<int32_t>{2}));
  // ZETA sets bits 11, 17 and 74. BETA shares 17 and 74 through ET and TA but also needs 114 for
  // BE, so the old text no longer finds record 2.
  EXPECT_EQ(search(h, "BETA"), (std::vector<int32_t>{}));
  engine.close(h);
  std::string bytes = testkit::read_file(p);
  ASSERT_EQ(bytes.size(), 512u + 3 * 16);
  std::vector<uint8_t> want(16);
  key_text("ZETA", KeyRules{16, true, true, false}, want.data());
  EXPECT_EQ(bytes.substr(512 + 16, 16), std::string(want.begin(), want.end()));
}

// Verify compares the two texts it is given; the file stays empty and the handle supplies just the
// fold and filter rules. Type 1 tests the start, 2 the end, 3 the words in any order and 4 a
// substring; 0 and 5 answer 0, and so do the empty targets tried here.
TEST_F(Maintenance, VerifyTypes) {
  int h = engine.create(path(), 1, 1, true, 1);
  struct Case {
    const char* source;
    const char* target;
    int type;
    int want;
  } cases[] = {
      {"CHOLERA DUE TO VIBRIO", "vibrio", 4, 1},
      {"CHOLERA DUE TO VIBRIO", "due to", 4, 1},
      {"CHOLERA DUE TO VIBRIO", "to due", 4, 0},
      {"CHOLERA DUE TO VIBRIO", "to due", 3, 1},  // words in any order
      {"CHOLERA DUE TO VIBRIO", "vibrio\tcholera", 3, 1},
      {"CHOLERA DUE TO VIBRIO", "vibrio typhoid", 3, 0},
      {"CHOLERA DUE TO VIBRIO", "   ", 3, 0},  // no word
      {"CHOLERA DUE TO VIBRIO", "", 4, 0},
      {"CHOLERA", "chol", 1, 1},
      {"CHOLERA", "hol", 1, 0},
      {"CHOL", "cholera", 1, 0},  // target longer than source
      {"CHOLERA", "era", 2, 1},
      {"CHOLERA", "cholera", 2, 1},
      {"CHOLERA", "", 2, 0},
      {"CHOLERA", "chol", 2, 0},
      {"CHOLERA", "chol", 5, 0},
      {"CHOLERA", "chol", 0, 0},
      {"M\x82NI\x8A"
       "RE'S",
       "m\x02ni\x0a", 4, 1},  // control bytes as blanks
      {"ME\x82NIERE", "ME NIERE", 4, 1},
      {"TAB\tHERE", "TAB HERE", 4, 1},
      {"CHOLERA   ", "RA ", 2, 0},
      {"CHOLERA   ", "RA   ", 2, 1},  // trailing blanks count
      {"\xE1"
       "BC",
       "\xE1"
       "BC",
       4, 1},  // high bit dropped, not folded:
      {"\xE1"
       "BC",
       "aBC", 4, 0},  // 0x61 is not the folded 'a'
      {"\xE1"
       "BC",
       "ABC", 4, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engine.verify(h, c.source, c.target, c.type), c.want)
        << c.source << " / " << c.target << " / " << c.type;
  engine.close(h);
  EXPECT_EQ(engine.verify(h, "A", "A", 4), BADHANDLE);

  // Filter mode 2 leaves the bytes alone, so a tab no longer equals a blank, and without folding
  // "chol" is no prefix of CHOLERA.
  h = engine.create(path(), 1, 1, /*fold=*/false, 2);  // no folding, bytes as they are
  EXPECT_EQ(engine.verify(h, "CHOLERA", "chol", 1), 0);
  EXPECT_EQ(engine.verify(h, "TAB\tHERE", "TAB HERE", 4), 0);
  EXPECT_EQ(engine.verify(h,
                          "\xE1"
                          "BC",
                          "\xE1"
                          "BC",
                          4),
            1);
  engine.close(h);
}

}  // namespace
}  // namespace kx::cfts::test
