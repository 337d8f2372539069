#pragma once
// What the program took from DOS, on Linux: drive letters, file names,
// FILE, ADIR, DISKSPACE, DOSVERS, low-level file handles with the kept DOS
// error code (FERROR), free memory, today's date and the time of day.
//
// Drives. Drive X (A..P) is the directory in KORVALEX_DRIVE_X. Drive C, the
// current drive, is the working directory unless KORVALEX_DRIVE_C is set.
// Every other letter is an invalid drive. A name without a drive
// ("KORVALEX.MEM") is in the working directory, the current directory.
//
// Names. "C:ICD9.DBF", "c:icd9.dbf", "ICD9.DBF". Lookup is case-insensitive
// (an existing file icd9.dbf answers to ICD9.DBF; an exact match wins when
// several differ only in case); a file that does not exist yet is named in
// upper case. Blanks around a name are ignored, as DOS does. A name
// containing '/', '\\', "..", a ':' other than the drive colon, or a
// control character, or an empty name, is refused as not found: a name
// never leaves its drive's directory.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/environment.h"
#include "platform/core/status.h"
#include "platform/core/value.h"
#include "platform/fs/file_system.h"

namespace kx::dos {

// DOS error codes kept by the file functions (FERROR).
namespace doserr {
constexpr int kNone = 0;
constexpr int kInvalidFunction = 1;  // bad FSEEK origin, bad FOPEN mode
constexpr int kFileNotFound = 2;     // also a refused name
constexpr int kPathNotFound = 3;     // invalid drive
constexpr int kTooManyOpen = 4;
constexpr int kAccessDenied = 5;  // permission, or read/write on the wrong kind of handle
constexpr int kInvalidHandle = 6;
constexpr int kSeekError = 25;  // position before the start of the file
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kDiskFull = 39;
}  // namespace doserr

// One file found by ADIR.
struct DirItem {
  std::string name;  // as stored on disk
  int64_t size = 0;
};

class Dos {
 public:
  // working_dir: the current directory (an absolute or relative host path).
  Dos(FileSystem& fs, Environment& env, Clock& clock, std::string working_dir);
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;
  ~Dos();

  // --- Drives and names -------------------------------------------------
  static constexpr char kCurrentDrive = 'C';
  // The directory of drive `letter` (either case), or nullopt when the
  // drive is invalid.
  std::optional<std::string> drive_dir(char letter) const;
  const std::string& working_dir() const { return working_dir_; }
  // The host path for a DOS name: the existing file's real name, or the
  // upper-case name a new file gets. Err::NotFound for a refused name,
  // Err::Invalid for an invalid drive.
  Result<std::string> host_path(const std::string& dos_name);
  // host_path, with the existing file's stamp (FileSystem::stamp_of) from
  // the same look where the file system gives one; nullopt there otherwise.
  Result<std::string> host_path(const std::string& dos_name, std::optional<FileStamp>& stamp);

  // FILE: true when a file (not a directory) of that name exists.
  bool file(const std::string& dos_name);
  // FILE and host_path in one look-up: the host path of the existing file
  // (not a directory) of that name, or nullopt when there is none.
  std::optional<std::string> existing_path(const std::string& dos_name);
  // existing_path, with the file's stamp as host_path gives it.
  std::optional<std::string> existing_path(const std::string& dos_name,
                                           std::optional<FileStamp>& stamp);
  // existing_path and an open of the file found, in one: the name as given
  // is opened at once, and looked up in any case only when no file has it.
  // nullopt when there is no such file; otherwise its host path and the
  // open's result.
  struct OpenedFile {
    std::string path;
    Result<std::unique_ptr<File>> file;
  };
  std::optional<OpenedFile> open_existing(const std::string& dos_name, OpenMode mode);
  // The host path of the name as given, without a look at it: the one
  // host_path gives while a file of exactly that name exists. nullopt for
  // a refused name or an invalid drive.
  std::optional<std::string> named_path(const std::string& dos_name) const;
  // The names of the host directory `dir` that may be files
  // (FileSystem::list_names). The list last read of a directory is used
  // again while the directory's stamp (FileSystem::dir_stamp) is exactly as
  // it was just before that read, on a local file system; the directory is
  // read again otherwise.
  Result<std::vector<std::string>> dir_names(const std::string& dir);
  // Whether the disk of `device` is another machine's, as dir_names has
  // asked it for a directory on that device; nullopt when not asked yet.
  std::optional<bool> known_remote(uint64_t device) const;
  // ADIR: files (not directories) matching the pattern (drive optional,
  // '*' any run of characters, '?' one character, case-insensitive; "*.*"
  // matches every name and "NAME.*" also matches "NAME") in name order.
  // Empty for an invalid drive or an unreadable directory.
  std::vector<DirItem> adir(const std::string& pattern);

  // DISKSPACE: free bytes on drive number n (0 the current drive, 1 = A,
  // ..., 16 = P), -1 for an invalid drive or when the free space cannot be
  // read. KORVALEX_DISKSPACE_<X> (a byte count) or set_disk_space() fixes
  // the answer for a drive, so the low-space warning can be shown.
  int64_t disk_space(int drive_number = 0);
  int64_t disk_space(char letter);
  void set_disk_space(char letter, std::optional<int64_t> bytes);

  // DOSVERS: 6.22, or KORVALEX_DOS_VERSION ("3.20", "3.3" = 3.30) when set
  // to a number of the form major[.minor].
  double dos_version() const;

  // --- File handles -----------------------------------------------------
  // Handles are DOS numbers from 5 up (0-4 are the standard devices), the
  // lowest free first, at most kMaxHandles open. Every call sets the kept
  // error code: 0 on success, a doserr code on failure.
  static constexpr int kMaxHandles = 250;
  // FOPEN: mode & 3 = 0 read, 1 write, 2 read-write (default); the DOS
  // sharing bits (0x10..0x40) are accepted and not enforced here (the
  // full-text engine takes its own byte-range locks). -1 on failure.
  int fopen(const std::string& dos_name, int mode = 2);
  // FCREATE: creates or truncates, open for read-write. The DOS attribute
  // (read-only, hidden, system) is accepted and not applied. -1 on failure.
  int fcreate(const std::string& dos_name, int attribute = 0);
  bool fclose(int handle);
  // FREAD: reads up to count bytes at the handle's position into buffer
  // (resized to the bytes read); returns the count read, 0 at end of file.
  int64_t fread(int handle, std::string& buffer, int64_t count);
  // FWRITE: writes the first min(count, size) bytes of text (all of it
  // when count < 0); returns the count written (0 on failure).
  int64_t fwrite(int handle, const std::string& text, int64_t count = -1);
  // FSEEK: origin 0 start, 1 current, 2 end; returns the new position, -1
  // on failure (the position is unchanged).
  int64_t fseek(int handle, int64_t offset, int origin = 0);
  // FERROR: the DOS error code of the last file call.
  int ferror() const { return error_; }

  // --- Machine ----------------------------------------------------------
  // Kilobytes of memory the process can still obtain: the system's
  // available memory (MemAvailable), capped by the address-space limit
  // (RLIMIT_AS less what the process already maps) and by its cgroup's
  // memory limit (less current use). -1 when nothing can be read.
  int64_t free_memory_kb() const;
  // Today's date and the time of day ("HH:MM:SS"), from the clock.
  Date today();
  std::string time_of_day();
  Clock& clock() { return clock_; }
  FileSystem& fs() { return fs_; }

 private:
  struct Handle;
  struct Split {
    char drive = 0;    // upper-case letter
    std::string name;  // the name part
  };
  // Splits "X:NAME"; false when the name is refused.
  bool split(const std::string& dos_name, Split& out) const;
  std::string dir_for(const Split& s, bool& valid) const;
  Handle* handle(int h);
  // The host path of the existing file `name` in `dir`, in any case; with
  // `stamp`, the file's stamp from the same look where there is one. With
  // `exact_missing`, the name as given is known to name no file.
  std::optional<std::string> find_file(const std::string& dir, const std::string& name,
                                       std::optional<FileStamp>* stamp = nullptr,
                                       bool exact_missing = false);
  // True when `path` is an existing file (not a directory), with its stamp
  // as find_file gives it.
  bool is_file(const std::string& path, std::optional<FileStamp>* stamp);
  // host_path and existing_path, with the found file's stamp when `stamp`
  // is given (reset first: a file not found leaves it empty).
  Result<std::string> host_path_of(const std::string& dos_name, std::optional<FileStamp>* stamp);
  std::optional<std::string> existing_path_of(const std::string& dos_name,
                                              std::optional<FileStamp>* stamp);
  // The directory of a DOS name; false when the name is refused or its
  // drive invalid.
  bool locate(const std::string& dos_name, std::string& dir, Split& s) const;
  int open_handle(const std::string& dos_name, OpenMode mode, bool can_read, bool can_write);

  FileSystem& fs_;
  Environment& env_;
  Clock& clock_;
  std::string working_dir_;
  std::map<char, int64_t> space_override_;
  std::map<int, std::unique_ptr<Handle>> handles_;
  // dir_names' lists, by directory, each with the stamp it was read under.
  struct KeptNames {
    FileStamp stamp;
    std::vector<std::string> names;
  };
  std::map<std::string, KeptNames> kept_names_;
  // By device: true for a local disk, as far as dir_names has asked.
  std::map<uint64_t, bool> local_devices_;
  int error_ = 0;
};

// The DOS error code for a failed file operation's status.
int dos_error_of(const Status& s, bool writing);

}  // namespace kx::dos
