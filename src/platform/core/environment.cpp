/*
 * Reads variables of the running process through getenv, behind one shared stateless object; an
 * unset variable gives nullopt, one set to nothing an empty string.
 */
#include "platform/core/environment.h"

#include <cstdlib>

namespace kx {
namespace {
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  }
};
}  // namespace

Environment& process_environment() {
  static ProcessEnvironment env;
  return env;
}

}  // namespace kx
