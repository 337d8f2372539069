#pragma once
// A FileSystem decorator that counts the directory lists it is asked for,
// by directory, and can make any directory look like one on another
// machine's disk.
#include <map>
#include <string>

#include "platform/fs/file_system_wrapper.h"

namespace kx::testkit {

class CountingFileSystem final : public FileSystemWrapper {
 public:
  explicit CountingFileSystem(FileSystem& base) : FileSystemWrapper(base) {}

  Result<std::vector<std::string>> list_names(const std::string& dir) override {
    ++lists_[dir];
    return FileSystemWrapper::list_names(dir);
  }
  bool is_remote(const std::string& dir) override {
    return remote_ || FileSystemWrapper::is_remote(dir);
  }

  // How many lists of `dir` were read.
  int lists(const std::string& dir) const {
    const auto it = lists_.find(dir);
    return it == lists_.end() ? 0 : it->second;
  }
  void set_remote(bool remote) { remote_ = remote; }

 private:
  std::map<std::string, int> lists_;
  bool remote_ = false;
};

}  // namespace kx::testkit
