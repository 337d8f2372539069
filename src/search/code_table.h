#pragma once
// What the search needs of the code table and of its full-text index, as two
// narrow interfaces. The search algorithms (matcher.h) and the page logic
// (page.h) run over these; code_table_area.h implements them over work area
// 15 and the full-text wrappers under ICD_HNDL.
//
// Neither interface reports failure: the implementation over the real engines
// sends a table-engine failure to the run-time error handlers and a full-text
// failure to its wrapper's fatal message, both of which end the program.
// A move that another station's lock on the code index holds up waits in a
// box reading keys; when the user gives that wait up with Esc, the move
// throws StepGivenUp and the screen gives up the step that made it.
#include <any>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::search {

// The user gave up a move of the code table in its waiting box.
struct StepGivenUp {};

// The code table (CODE character 6, R_NO character 1, DESC character 67) seen
// through its code index (key CODE+R_NO), deleted records hidden.
class CodeTable {
 public:
  virtual ~CodeTable() = default;
  // First record in code order; eof() when the table shows no record.
  virtual void go_top() = 0;
  // Goes to record number `rec` (whatever its place in code order).
  virtual void go_to(uint32_t rec) = 0;
  // One record forward (+1) or back (-1) in code order. Forward past the last
  // record sets eof(); back from the first sets bof() and stays on it.
  virtual void skip(int step) = 0;
  // Past the last record in code order (as a failed soft seek leaves it).
  virtual void go_past_end() = 0;
  virtual bool eof() = 0;
  virtual bool bof() = 0;
  virtual uint32_t recno() = 0;
  // Soft seek of a key, or of a prefix of one, in the code index: lands on the
  // first key not below it, or at eof() when every key sorts below it.
  virtual void soft_seek(const std::string& key) = 0;
  // Fields of the current record as stored (blank-padded to their widths).
  virtual std::string code() = 0;
  virtual std::string r_no() = 0;
  virtual std::string desc() = 0;
  // True when the current record carries the deletion mark.
  virtual bool deleted() = 0;
};

// The full-text enumeration of candidate records for key 1.
class Candidates {
 public:
  virtual ~Candidates() = default;
  // Starts (or restarts) the enumeration for `key1`. The table must hold at
  // least one record (the engine refuses a set-up on an empty index).
  virtual void set(const std::string& key1) = 0;
  // The next candidate's record number, ascending; 0 when there are no more.
  // The enumeration survives any movement in the table between calls.
  virtual uint32_t next() = 0;
  // Verification type 4: true when `key1` occurs as a whole in `text` (case
  // of letters ignored, as the index folds).
  virtual bool verify(const std::string& text, const std::string& key1) = 0;
  // While an enumeration is in progress, without moving it: the record
  // numbers of every record whose text may hold `key` (a superset of those
  // holding it), ascending. False when the index cannot name them cheaply.
  virtual bool holders(const std::string& key, std::vector<uint32_t>& records) {
    (void)key;
    records.clear();
    return false;
  }
  // A number that changes with every set(), for an enumeration that lets
  // the candidate loop keep what it learnt from one call to the next
  // (0: it learns afresh in every call).
  virtual uint64_t enumeration() const { return 0; }
  // What the candidate loop learnt during enumeration `memo_of`.
  std::any memo;
  uint64_t memo_of = 0;
};

}  // namespace kx::search
