#pragma once
// The file under a compound file: an exclusively locked descriptor with positioned I/O.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/storage/CompoundFile.h"

namespace storage {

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
  std::string pending_, final_;  // a new file's temporary name and its path, until published
  int fd_;
  uint64_t size_;
  bool writable_;
};

}  // namespace storage
