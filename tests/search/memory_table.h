#pragma once
// In-memory stand-ins for the code table and the full-text enumeration, for
// the tests of the search algorithms. The table orders its records by
// CODE+R_NO, equal keys by record number, as the code index does. The
// candidates are every record, in record-number order
// (the largest superset a signature search can give), so every false hit
// goes through verification.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "search/code_table.h"
#include "testkit/tables/code_records.h"

namespace kx::searchtest {

using testkit::CodeRecord;

class MemoryTable final : public search::CodeTable {
 public:
  explicit MemoryTable(std::vector<CodeRecord> recs) : recs_(std::move(recs)) {
    for (uint32_t i = 0; i < recs_.size(); ++i) order_.push_back(i + 1);
    std::vector<std::string> keys;
    for (const auto& r : recs_) keys.push_back(r.code + r.r_no);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](uint32_t a, uint32_t b) { return keys[a - 1] < keys[b - 1]; });
    pos_of_.resize(recs_.size() + 1);
    for (size_t p = 0; p < order_.size(); ++p) pos_of_[order_[p]] = p;
    pos_ = order_.size();
  }

  void go_top() override {
    pos_ = 0;
    bof_ = order_.empty();
    cur_ = pos_ < order_.size() ? order_[pos_] : 0;
  }
  void go_to(uint32_t rec) override {
    ++moves;
    pos_ = rec >= 1 && rec <= recs_.size() ? pos_of_[rec] : order_.size();
    cur_ = rec;
    bof_ = false;
  }
  void skip(int step) override {
    ++moves;
    bof_ = false;
    if (step > 0) {
      if (pos_ < order_.size()) ++pos_;
    } else if (pos_ == 0 || order_.empty()) {
      bof_ = true;
    } else {
      --pos_;
    }
    cur_ = pos_ < order_.size() ? order_[pos_] : 0;
  }
  void go_past_end() override {
    pos_ = order_.size();
    cur_ = 0;
    bof_ = false;
  }
  bool eof() override { return pos_ >= order_.size(); }
  bool bof() override { return bof_; }
  uint32_t recno() override { return eof() ? static_cast<uint32_t>(recs_.size() + 1) : cur_; }
  void soft_seek(const std::string& k) override {
    auto it = std::lower_bound(
        order_.begin(), order_.end(), k,
        [&](uint32_t r, const std::string& kk) { return key(r).compare(0, kk.size(), kk) < 0; });
    pos_ = static_cast<size_t>(it - order_.begin());
    cur_ = pos_ < order_.size() ? order_[pos_] : 0;
    bof_ = false;
  }
  std::string code() override { return eof() ? std::string(6, ' ') : recs_[cur_ - 1].code; }
  std::string r_no() override { return eof() ? " " : recs_[cur_ - 1].r_no; }
  std::string desc() override {
    if (eof()) return std::string(67, ' ');
    if (desc_reads.size() <= cur_) desc_reads.resize(recs_.size() + 1, 0);
    ++desc_reads[cur_];
    return recs_[cur_ - 1].desc;
  }
  bool deleted() override { return false; }

  const CodeRecord& record(uint32_t rec) const { return recs_[rec - 1]; }
  size_t size() const { return recs_.size(); }
  int moves = 0;
  std::vector<int> desc_reads;  // by record number

 private:
  std::string key(uint32_t rec) const { return recs_[rec - 1].code + recs_[rec - 1].r_no; }
  std::vector<CodeRecord> recs_;
  std::vector<uint32_t> order_;  // record numbers in key order
  std::vector<size_t> pos_of_;   // record number -> place in order_
  size_t pos_ = 0;
  uint32_t cur_ = 0;
  bool bof_ = false;
};

// Letters folded, then a plain substring test: what verification type 4 does
// with folding on for the ASCII text of the code table.
inline bool folded_contains(const std::string& text, const std::string& key) {
  auto fold = [](std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  };
  return !key.empty() && fold(text).find(fold(key)) != std::string::npos;
}

class AllCandidates final : public search::Candidates {
 public:
  explicit AllCandidates(uint32_t count) : count_(count) {}
  void set(const std::string& key1) override {
    ++sets;
    key_ = key1;
    next_ = 1;
  }
  uint32_t next() override {
    ++nexts;
    if (next_ > count_) return 0;
    return next_++;
  }
  bool verify(const std::string& text, const std::string& key1) override {
    return folded_contains(text, key1);
  }
  int sets = 0, nexts = 0;

 private:
  uint32_t count_;
  std::string key_;
  uint32_t next_ = 1;
};

}  // namespace kx::searchtest
