#pragma once
// Environment variables (KORVALEX_DRIVE_X, KORVALEX_NETWORK, ...), injected so
// tests can set them per App without touching the process environment.
#include <map>
#include <optional>
#include <string>

namespace kx {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::optional<std::string> get(const std::string& name) const = 0;
};

// Reads the process environment.
Environment& process_environment();

// A fixed map, optionally falling back to another environment.
class MapEnvironment final : public Environment {
 public:
  explicit MapEnvironment(std::map<std::string, std::string> vars = {},
                          const Environment* fallback = nullptr)
      : vars_(std::move(vars)), fallback_(fallback) {}
  void set(const std::string& name, const std::string& value) { vars_[name] = value; }
  void unset(const std::string& name) { vars_.erase(name); }
  std::optional<std::string> get(const std::string& name) const override {
    auto it = vars_.find(name);
    if (it != vars_.end()) return it->second;
    return fallback_ ? fallback_->get(name) : std::nullopt;
  }

 private:
  std::map<std::string, std::string> vars_;
  const Environment* fallback_;
};

}  // namespace kx
