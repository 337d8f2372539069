#pragma once
// Form fields: what a field is bound to and how it is laid out. The form
// editor itself (placing, reading, clearing) is in ui/form.h; the pending
// fields live in Ui::form.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/memvars.h"
#include "platform/core/value.h"

namespace kx::ui {

// The variable a field edits. Three kinds of binding:
//   FieldRef::var(store, "MMDPNAME")  a public variable, read and written by
//                                     name each time (undefined reads as "")
//   FieldRef::text(mkey, "MKEY")      a local character variable
//   FieldRef::value(v, "MDSPACE")     a local Value of any type
// The name is the field's variable name as the field help sees it (F1); it
// is upper-cased. Referenced objects must outlive the read.
class FieldRef {
 public:
  static FieldRef var(MemStore& store, std::string name);
  static FieldRef text(std::string& s, std::string name);
  static FieldRef value(Value& v, std::string name);

  Value get() const;
  // A character binding keeps its type: setting a non-character value into
  // text() stores nothing.
  void set(const Value& v) const;
  const std::string& name() const { return name_; }

 private:
  enum class Kind { Var, Text, Val };
  Kind kind_ = Kind::Val;
  MemStore* store_ = nullptr;
  std::string* text_ = nullptr;
  Value* value_ = nullptr;
  std::string name_;
};

// Options of a placed field (GET).
struct GetOptions {
  // Picture: optional functions "@X..." (upper-case "!", date "D") followed
  // after a blank by an optional template. Template characters: "9" digit,
  // "#" digit, blank or sign, "A" letter, "N" letter or digit, "X" anything,
  // "!" anything upper-cased, "Y" only Y or N (upper-cased), "L" T/F/Y/N; in
  // numeric templates "," and "." are separators; any other character is a
  // literal shown in place and skipped by the cursor. A picture that does
  // not start with "@" is a template alone ("!", "Y", "999,999,999").
  std::string picture;
  // Validity condition, evaluated after the field's text has been stored in
  // its variable whenever the user tries to leave the field (Enter, Up,
  // Down, PgUp, PgDn, typing past the end with confirm off). While it is
  // false the field cannot be left; Esc still ends the read.
  std::function<bool()> valid;
  // Why the validity condition holds the cursor: shown at the form's
  // message place (form_message) while it does. Unset or "": nothing.
  std::function<std::string()> invalid_message;
  // Display width; absent: the template's length when there is a template,
  // else the value's length (character), 8 (date), 10 (numeric), 1 (logical).
  std::optional<int> width;
};

// A field as placed on the screen.
struct Field {
  int row = 0;
  int col = 0;
  FieldRef ref;
  GetOptions opts;
};

}  // namespace kx::ui
