#pragma once
// The search's view of the code table and its full-text index over the real
// engines: work area 15 of app.db (code index in control) and the handle in
// ICD_HNDL through the full-text wrappers.
//
// A failure of the table engine goes to the run-time error handler (which
// ends the program); the full-text wrappers end it themselves on an engine
// error. So the methods never return a failure. A move the code index's
// update lock refuses (another station holds it longer than the engine's
// moment) waits in the lock box, trying again every two seconds; Esc there
// throws StepGivenUp.
#include <cstdint>
#include <string>

#include "search/code_table.h"

namespace kx {
struct App;
}

namespace kx::search {

// Acts on the current work area of app.db, which must hold the code table
// when a method is called (the screen selects area 15 first).
class AreaCodeTable final : public CodeTable {
 public:
  explicit AreaCodeTable(App& app) : app_(app) {}

  void go_top() override;
  void go_to(uint32_t rec) override;
  void skip(int step) override;
  void go_past_end() override;
  bool eof() override;
  bool bof() override;
  uint32_t recno() override;
  void soft_seek(const std::string& key) override;
  std::string code() override;
  std::string r_no() override;
  std::string desc() override;
  bool deleted() override;

 private:
  std::string text_field(const char* name, int& index);
  template <class Move>
  auto waited(Move move) -> decltype(move());
  App& app_;
  int code_index_ = -1, rno_index_ = -1, desc_index_ = -1;  // resolved on first read
};

// CFTS_SET / CFTS_NEXT / CFTS_VERI (type 4) under the handle in ICD_HNDL.
class IndexCandidates final : public Candidates {
 public:
  explicit IndexCandidates(App& app) : app_(app) {}
  void set(const std::string& key1) override;
  uint32_t next() override;
  bool verify(const std::string& text, const std::string& key1) override;
  bool holders(const std::string& key, std::vector<uint32_t>& records) override;
  uint64_t enumeration() const override { return sets_; }

 private:
  int handle() const;
  App& app_;
  int last_handle_ = -1;  // the handle of the last next(), -1 before one
  uint64_t sets_ = 0;     // set() calls so far
};

}  // namespace kx::search
