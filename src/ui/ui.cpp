/*
 * Puts the user interface state into its start condition and gives the form layer one handle for a
 * field's value, whether that lives in a memory variable, a plain string or a Value. Each factory
 * sets the pointer for its own kind, and get and set branch on that kind. The handle owns nothing,
 * so the bound store or object must outlive it.
 */
#include "ui/ui.h"

#include "ui/screen.h"

namespace kx::ui {

Ui::Ui(Console& console, MemStore& vars) : console_(console), vars_(vars) {
  // M_DATA start values: 1 in slots 1, 2, 12, 16, 18, 20, 21, 23; -999 in
  // 19 and 30; 10 and 11 the screen's last row and column; 17 the shadow
  // attribute (0 on a monochrome adapter, 8 otherwise); the rest 0.
  for (int slot : {1, 2, 12, 16, 18, 20, 21, 23}) box_settings[static_cast<size_t>(slot - 1)] = 1;
  box_settings[18] = -999;
  box_settings[29] = -999;
  box_settings[9] = VideoState::kRows - 1;
  box_settings[10] = VideoState::kCols - 1;
  box_settings[16] = console.video().adapter == Adapter::MDA ? 0 : 8;
  query_frame = kMFrameStart;
  box_frame = kSingleFrame;
}

// --- FieldRef ---------------------------------------------------------------

FieldRef FieldRef::var(MemStore& store, std::string name) {
  FieldRef r;
  r.kind_ = Kind::Var;
  r.store_ = &store;
  r.name_ = MemStore::key(name);
  return r;
}

FieldRef FieldRef::text(std::string& s, std::string name) {
  FieldRef r;
  r.kind_ = Kind::Text;
  r.text_ = &s;
  r.name_ = MemStore::key(name);
  return r;
}

FieldRef FieldRef::value(Value& v, std::string name) {
  FieldRef r;
  r.kind_ = Kind::Val;
  r.value_ = &v;
  r.name_ = MemStore::key(name);
  return r;
}

Value FieldRef::get() const {
  switch (kind_) {
    case Kind::Var: {
      // A variable that is not in the store reads as an empty string, the same as one set to it.
      const Value* v = store_->find(name_);
      return v ? *v : Value(std::string());
    }
    case Kind::Text:
      return Value(*text_);
    case Kind::Val:
      return value_ ? *value_ : Value();
  }
  return Value();
}

void FieldRef::set(const Value& v) const {
  switch (kind_) {
    case Kind::Var:
      store_->set(name_, v);
      break;
    case Kind::Text:
      // A text binding takes character values only; any other type leaves the string as it was.
      if (v.is_char()) *text_ = v.str();
      break;
    case Kind::Val:
      if (value_) *value_ = v;
      break;
  }
}

}  // namespace kx::ui
