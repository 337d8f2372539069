#include "search/code_table_area.h"

#include "app/app.h"
#include "data/cfts_wrappers.h"
#include "data/wait_box.h"
#include "ui/error_handlers.h"

namespace kx::search {

namespace {

bool refused(const Status& st) { return st.code() == Err::Busy; }
template <class T>
bool refused(const Result<T>& got) {
  return !got && got.status().code() == Err::Busy;
}

}  // namespace

// A move through the code index, asked again while its update lock is
// refused. The index keeps no station tags for that lock, so the box
// cannot name who holds it.
template <class Move>
auto AreaCodeTable::waited(Move move) -> decltype(move()) {
  auto got = move();
  if (refused(got) && !data::wait_while_refused(app_, data::file_lock_texts(), {}, [&] {
        got = move();
        return !refused(got);
      }))
    throw StepGivenUp{};
  return got;
}

void AreaCodeTable::go_top() {
  KX_DB(app_, waited([&] { return app_.db.go_top(); }));
}

void AreaCodeTable::go_to(uint32_t rec) { KX_DB(app_, app_.db.go_to(rec)); }

void AreaCodeTable::skip(int step) {
  KX_DB(app_, waited([&] { return app_.db.skip(step); }));
}

// The phantom record, one past the last record number, where a failed soft
// seek also leaves the table.
void AreaCodeTable::go_past_end() { KX_DB(app_, app_.db.go_to(app_.db.lastrec() + 1)); }

bool AreaCodeTable::eof() { return app_.db.eof(); }

bool AreaCodeTable::bof() { return app_.db.bof(); }

uint32_t AreaCodeTable::recno() { return app_.db.recno(); }

void AreaCodeTable::soft_seek(const std::string& key) {
  app_.db.set_softseek(true);
  KX_DB(app_, waited([&] { return app_.db.seek(Value(key)); }));
}

std::string AreaCodeTable::text_field(const char* name, int& index) {
  if (index < 0) {
    index = app_.db.field_index(name);
    if (index < 0) KX_DB(app_, Status(Err::NotFound, std::string("undefined identifier: ") + name));
  }
  Value v = KX_DB(app_, app_.db.field(index));
  if (!v.is_char()) KX_DB(app_, Status(Err::Invalid, std::string("type mismatch: ") + name));
  return v.str();
}

std::string AreaCodeTable::code() { return text_field("CODE", code_index_); }

std::string AreaCodeTable::r_no() { return text_field("R_NO", rno_index_); }

std::string AreaCodeTable::desc() { return text_field("DESC", desc_index_); }

bool AreaCodeTable::deleted() { return app_.db.deleted(); }

int IndexCandidates::handle() const { return static_cast<int>(app_.vars.num("ICD_HNDL")); }

// Set up by text: every candidate is verified on its DESC (type 4), so the
// entries the index's text summary rules out need not be offered.
void IndexCandidates::set(const std::string& key1) {
  ++sets_;
  cfts::CFTS_SET(app_, handle(), key1, cfts::SetUp::ByText);
}

uint32_t IndexCandidates::next() {
  last_handle_ = handle();
  const int32_t rec = cfts::CFTS_NEXT(app_, last_handle_);
  return rec > 0 ? static_cast<uint32_t>(rec) : 0;
}

// The candidate just taken is verified under the handle that gave it.
bool IndexCandidates::verify(const std::string& text, const std::string& key1) {
  return cfts::CFTS_VERI(app_, last_handle_ >= 0 ? last_handle_ : handle(), text, key1, 4) != 0;
}

// From the side file of the enumeration in progress (none: false).
bool IndexCandidates::holders(const std::string& key, std::vector<uint32_t>& records) {
  const int rc = app_.fts.holders(last_handle_ >= 0 ? last_handle_ : handle(), key, records);
  if (rc < 0) cfts::CFTS_ERR(app_, "CFTS_NEXT", 302, rc);
  return rc == 1;
}

}  // namespace kx::search
