// Table engine: loads 1,000,000 code-table records, builds the code index
// over them, seeks 100,000 random keys, and keeps the index up to date
// through 10,000 appends. Prints its own figures.
//   xbase_index_bench [records] [seeks]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/fs/file_system.h"
#include "platform/xbase/engine.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void check(const kx::Status& st, const char* what) {
  if (!st) {
    std::fprintf(stderr, "%s: %s\n", what, st.message().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t records = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 1000000;
  const uint32_t seeks = argc > 2 ? static_cast<uint32_t>(std::stoul(argv[2])) : 100000;
  std::string tmpl = (std::filesystem::temp_directory_path() / "kx_xbase_bench.XXXXXX").string();
  // mkdtemp replaces the X's in the buffer itself, so tmpl holds the real directory name only
  // after this call.
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl;
  const std::string dbf = dir + "/ICD9.DBF", ntx = dir + "/ICD9.NTX", txt = dir + "/ROWS.TXT";

  // Rows in the code table's layout: CODE (6), R_NO (1), DESC (67).
  std::mt19937 rng(1991);
  // Every key written is kept, so that the exact seeks can draw from keys the table is known to
  // hold. The fixed seed above makes the rows the same from run to run.
  std::vector<std::string> keys;
  keys.reserve(records);
  {
    std::ofstream out(txt, std::ios::binary);
    char line[96];
    for (uint32_t i = 0; i < records; ++i) {
      unsigned n = static_cast<unsigned>(rng() % 1000000);
      // n = 123456 gives "123." and "45", then 123456 % 9 + 1 = 4, so the key is "123.454". R_NO
      // stays a single digit from 1 to 9. At most 900,000 different keys can arise, so a million
      // records are certain to contain duplicates.
      std::snprintf(line, sizeof line, "%03u.%02u%u%-67s\r\n", n / 1000, (n / 10) % 100, n % 9 + 1,
                    "DESCRIPTION OF A DIAGNOSIS, WITH A FEW WORDS");
      // The first 7 characters are CODE and R_NO, the same key the index expression CODE+R_NO
      // yields.
      keys.emplace_back(line, 7);
      out << line;
    }
  }

  kx::xbase::Engine db(kx::posix_file_system(), kx::system_clock());
  check(db.create_table(dbf,
                        {{"CODE", 'C', 6, 0, 0}, {"R_NO", 'C', 1, 0, 0}, {"DESC", 'C', 67, 0, 0}}),
        "create");
  check(db.use(dbf), "open");
  auto t = Clock::now();
  check(db.append_from_text(txt), "load");
  double load = seconds_since(t);
  if (db.lastrec() != records) return 1;

  t = Clock::now();
  check(db.index_on("CODE+R_NO", ntx), "index");
  double build = seconds_since(t);

  t = Clock::now();
  // Reopens the table with the index named, timed apart from the build.
  check(db.use(dbf, {ntx}), "open with index");
  double open = seconds_since(t);

  std::uniform_int_distribution<uint32_t> pick(0, records - 1);
  uint32_t found = 0;
  t = Clock::now();
  for (uint32_t i = 0; i < seeks; ++i) {
    auto f = db.seek(kx::Value(keys[pick(rng)]));
    // f tells whether the seek ran without error and *f whether the key was there; only both
    // together count as found.
    if (f && *f) ++found;
  }
  double seek = seconds_since(t);

  // With soft seek on, a key that is not there leaves the position at the next higher one. The
  // keys below are four-character prefixes such as "057.", so the loop stops only on an error and
  // does not count hits.
  db.set_softseek(true);
  t = Clock::now();
  for (uint32_t i = 0; i < seeks; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "%03u.", static_cast<unsigned>(rng() % 1000));
    auto f = db.seek(kx::Value(std::string(k)));
    if (!f) return 1;
    if (!db.skip(1)) return 1;
  }
  double soft = seconds_since(t);

  const int appends = 10000;
  t = Clock::now();
  // Each turn appends a record with a blank CODE and then fills it in, so the index has to follow
  // a key change as well as a new record. These codes are six digits without a point, such as
  // "001234".
  for (int i = 0; i < appends; ++i) {
    check(db.append_blank(), "append");
    char code[8];
    std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(rng() % 1000000));
    check(db.replace("CODE", kx::Value(code)), "replace");
  }
  double append = seconds_since(t);

  t = Clock::now();
  // Run after the appends, so it checks the index as they left it; the depth and page count
  // printed below come from this result too.
  kx::xbase::IndexCheck c = db.verify_index(1);
  double verify = seconds_since(t);
  if (!c.ok()) {
    std::fprintf(stderr, "verify: %s\n", c.status.message().c_str());
    return 1;
  }

  std::printf("records                 %u\n", records);
  std::printf("load from text          %.3f s (%.0f records/s)\n", load, records / load);
  std::printf("index build             %.3f s (%.0f keys/s)\n", build, records / build);
  std::printf("index file              %ju bytes, depth %d, %ju pages\n",
              static_cast<uintmax_t>(std::filesystem::file_size(ntx)), c.depth,
              static_cast<uintmax_t>(c.pages));
  std::printf("open with verify        %.3f s\n", open);
  // Seconds times 1e6 over the number of seeks gives microseconds each: 0.5 s for 100,000 seeks is
  // 5 us.
  std::printf("exact seeks             %u in %.3f s (%.2f us each), %u found\n", seeks, seek,
              seek * 1e6 / seeks, found);
  std::printf("soft seek + skip        %u in %.3f s (%.2f us each)\n", seeks, soft,
              soft * 1e6 / seeks);
  std::printf("append + replace key    %d in %.3f s (%.2f us each)\n", appends, append,
              append * 1e6 / appends);
  std::printf("verify                  %.3f s\n", verify);
  db.close_all();
  std::filesystem::remove_all(dir);
  // Each exact seek used a key taken from a loaded row, so the run succeeds only if all of them
  // were found.
  return found == seeks ? 0 : 1;
}
