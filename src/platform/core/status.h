#pragma once
// Errors as values. Every engine below the screens reports failure through a
// Status (or a Result<T>); nothing below the UI draws or throws for an
// ordinary failure.
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace kx {

enum class Err {
  Ok = 0,
  NotFound,  // file or record does not exist
  Busy,      // lock or sharing refused by another holder (never waits)
  Io,        // read/write/sync failed
  NoSpace,   // disk full
  Access,    // permission denied / read-only
  Corrupt,   // bytes on disk do not make a valid file of that kind
  Invalid,   // bad argument or expression
  Unsupported,
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Err code, std::string message, int sys_errno = 0)
      : code_(code), sys_errno_(sys_errno), message_(std::move(message)) {}
  static Status ok() { return {}; }
  // A failed system call: `what`, then ": " and the system's text for
  // sys_errno. The text is looked up when the message is first read, so a
  // failure that is only tested (a name with no file) never looks it up.
  static Status system(Err code, std::string what, int sys_errno) {
    Status st(code, std::move(what), sys_errno);
    st.errno_text_ = true;
    return st;
  }

  bool is_ok() const { return code_ == Err::Ok; }
  explicit operator bool() const { return is_ok(); }
  Err code() const { return code_; }
  int sys_errno() const { return sys_errno_; }
  const std::string& message() const {
    if (errno_text_) {
      message_ += ": ";
      message_ += std::strerror(sys_errno_);
      errno_text_ = false;
    }
    return message_;
  }

 private:
  Err code_ = Err::Ok;
  int sys_errno_ = 0;
  mutable bool errno_text_ = false;  // the system's text is still to be added
  mutable std::string message_;
};

// A value or the Status explaining why there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Status error) : v_(std::move(error)) {}
  bool is_ok() const { return v_.index() == 0; }
  explicit operator bool() const { return is_ok(); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  Status status() const { return is_ok() ? Status() : std::get<1>(v_); }

 private:
  std::variant<T, Status> v_;
};

}  // namespace kx
