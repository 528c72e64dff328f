#include "platform/storage/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace storage {

std::unique_ptr<FileIo> FileIo::Open(const std::string& path, Mode mode, Error* error) {
  const bool write = mode != kRead;
  int flags = O_CLOEXEC | (write ? O_RDWR : O_RDONLY);
  if (mode == kCreate) flags |= O_CREAT;
  if (mode == kCreateNew) flags |= O_CREAT | O_EXCL;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      *error = Error::NotFound;
    else if (errno == EACCES || errno == EROFS || errno == EPERM)
      *error = Error::ReadOnly;
    else if (errno == EEXIST)
      *error = Error::Locked;  // kCreateNew: something is already there
    else
      *error = Error::Io;
    return nullptr;
  }
  // The lock comes before anything is changed, so a file open elsewhere (also under another
  // name: a hard link or a symlink) is never emptied.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = (errno == EWOULDBLOCK) ? Error::Locked : Error::Io;
    ::close(fd);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = Error::NotCompound;
    ::close(fd);
    return nullptr;
  }
  // Root may open any file for writing; the mode bits still say whether it is read-only.
  if (write && (st.st_mode & 0222) == 0) {
    *error = Error::ReadOnly;
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<FileIo> io(new FileIo(fd, static_cast<uint64_t>(st.st_size), write));
  if (mode == kCreate && !io->Truncate(0)) {
    *error = Error::Io;
    return nullptr;
  }
  return io;
}

FileIo::~FileIo() { ::close(fd_); }

bool FileIo::ReadAt(uint64_t off, void* buf, size_t n, bool allowPastEnd) const {
  auto* p = static_cast<uint8_t*>(buf);
  if (off > size_ || n > size_ - off) {
    if (!allowPastEnd) return false;
    size_t have = off >= size_ ? 0 : static_cast<size_t>(size_ - off);
    std::memset(p + have, 0, n - have);
    n = have;
  }
  while (n > 0) {
    ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    off += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool FileIo::WriteAt(uint64_t off, const void* buf, size_t n) {
  if (!writable_) return false;
  const auto* p = static_cast<const uint8_t*>(buf);
  uint64_t end = off + n;
  while (n > 0) {
    ssize_t r = ::pwrite(fd_, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    off += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  if (end > size_) size_ = end;
  return true;
}

bool FileIo::Truncate(uint64_t size) {
  if (!writable_ || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  size_ = size;
  return true;
}

bool FileIo::Extend(uint64_t size) { return size <= size_ || Truncate(size); }

}  // namespace storage
