#pragma once
// The file under a compound file: an exclusively locked descriptor with positioned I/O.
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <string>

#include "platform/storage/CompoundFile.h"

namespace storage {

// What fstat says of a file: which file it is and when it last changed.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool SameFile(const Stamp& o) const { return dev == o.dev && ino == o.ino; }
  bool operator==(const Stamp& o) const;
};

class FileIo {
 public:
  // Opens and locks the file. kCreate empties an existing file only after its lock is held;
  // write modes fail on a file that has no write permission bit. A new file (kCreateNew, or
  // kCreate where nothing is at the path) is made under a hidden temporary name in the same
  // folder and appears at the path only through Publish, so that no other open ever finds it
  // empty or half written.
  static std::unique_ptr<FileIo> Open(const std::string& path, Mode mode, Error* error);
  ~FileIo();
  FileIo(const FileIo&) = delete;
  FileIo& operator=(const FileIo&) = delete;

  // Moves a new file to its path, still locked; fails (Locked) when something has appeared
  // there meanwhile. A new file that is never published is removed when it is closed.
  bool Publish(Error* error);
  bool Writable() const { return writable_; }
  // The file's stamp from its open, and the real time just before it was taken.
  const Stamp& OpenStamp() const { return stamp_; }
  const timespec& OpenTime() const { return stampTime_; }
  // Whether anything was written or truncated through this open.
  bool Changed() const { return changed_; }
  // The stamp now, and the time just before it was taken.
  bool Restamp(Stamp* stamp, timespec* at) const;
  uint64_t Size() const { return size_; }
  // Exactly n bytes at off; bytes past the end of the file read as zeros only when allowPastEnd.
  bool ReadAt(uint64_t off, void* buf, size_t n, bool allowPastEnd = false) const;
  bool WriteAt(uint64_t off, const void* buf, size_t n);
  bool Truncate(uint64_t size);
  // Grows the file to at least size bytes (the gap reads as zeros).
  bool Extend(uint64_t size);

 private:
  FileIo(int fd, uint64_t size, bool writable) : fd_(fd), size_(size), writable_(writable) {}
  static std::unique_ptr<FileIo> CreateHidden(const std::string& path, Error* error);
  void SetStamp(const struct stat& st);
  std::string pending_, final_;  // a new file's temporary name and its path, until published
  Stamp stamp_;
  timespec stampTime_{};
  bool changed_ = false;
  int fd_;
  uint64_t size_;
  bool writable_;
};

}  // namespace storage
