#pragma once
// A FileSystem decorator that counts the directory lists it is asked for,
// by directory, the reads of the files it opens (all of them, or those
// whose names end in a given suffix, such as ".DBF") and the bytes they ask
// for, and the looks at those files' sizes and stamps, through an open file
// or by name; it can make any directory look like one on another machine's
// disk.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/fs/file_system_wrapper.h"

namespace kx::testkit {

class CountingFileSystem final : public FileSystemWrapper {
 public:
  explicit CountingFileSystem(FileSystem& base, std::string counted_suffix = "")
      : FileSystemWrapper(base), suffix_(std::move(counted_suffix)) {}

  Result<std::vector<std::string>> list_names(const std::string& dir) override {
    ++lists_[dir];
    return FileSystemWrapper::list_names(dir);
  }
  bool exists(const std::string& path) override {
    looks_ += path.ends_with(suffix_);
    return FileSystemWrapper::exists(path);
  }
  Result<FileStamp> stamp_of(const std::string& path) override {
    looks_ += path.ends_with(suffix_);
    return FileSystemWrapper::stamp_of(path);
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

  // Reads of the counted files since this file system was made.
  int reads() const { return reads_; }
  // The bytes those reads asked for.
  uint64_t bytes_asked() const { return asked_; }
  // Looks at the counted files' sizes or stamps (size, stamp, exists,
  // stamp_of).
  int looks() const { return looks_; }

 protected:
  std::unique_ptr<File> wrap(std::unique_ptr<File> f) override {
    if (!f->path().ends_with(suffix_)) return f;
    return std::make_unique<Counted>(std::move(f), *this);
  }

 private:
  class Counted final : public FileWrapper {
   public:
    Counted(std::unique_ptr<File> f, CountingFileSystem& fs) : FileWrapper(std::move(f)), fs_(fs) {}
    Result<size_t> read_at(uint64_t off, void* buf, size_t n) override {
      ++fs_.reads_;
      fs_.asked_ += n;
      return base().read_at(off, buf, n);
    }
    Result<uint64_t> size() override {
      ++fs_.looks_;
      return base().size();
    }
    Result<FileStamp> stamp() override {
      ++fs_.looks_;
      return base().stamp();
    }

   private:
    CountingFileSystem& fs_;
  };

  std::map<std::string, int> lists_;
  bool remote_ = false;
  std::string suffix_;
  int reads_ = 0;
  uint64_t asked_ = 0;
  int looks_ = 0;
};

}  // namespace kx::testkit
