#include "platform/storage/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace storage {

namespace {

Error OpenError(int err) {
  if (err == ENOENT || err == ENOTDIR) return Error::NotFound;
  if (err == EACCES || err == EROFS || err == EPERM) return Error::ReadOnly;
  if (err == EEXIST) return Error::Locked;  // something is already there
  return Error::Io;
}

}  // namespace

std::unique_ptr<FileIo> FileIo::CreateHidden(const std::string& path, Error* error) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    const std::string hidden = folder + "." + base + suffix;
    int fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = OpenError(errno);
      return nullptr;
    }
    // Nobody else knows the name yet; the lock is held before the file can be found.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      *error = Error::Io;
      ::close(fd);
      ::unlink(hidden.c_str());
      return nullptr;
    }
    std::unique_ptr<FileIo> io(new FileIo(fd, 0, true));
    io->changed_ = true;
    io->pending_ = hidden;
    io->final_ = path;
    return io;
  }
  *error = Error::Io;
  return nullptr;
}

bool Stamp::operator==(const Stamp& o) const {
  return SameFile(o) && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
         ctime.tv_nsec == o.ctime.tv_nsec;
}

void FileIo::SetStamp(const struct stat& st) {
  stamp_.dev = st.st_dev;
  stamp_.ino = st.st_ino;
  stamp_.size = st.st_size;
  stamp_.mtime = st.st_mtim;
  stamp_.ctime = st.st_ctim;
}

bool FileIo::Restamp(Stamp* stamp, timespec* at) const {
  struct stat st;
  clock_gettime(CLOCK_REALTIME, at);
  if (::fstat(fd_, &st) != 0) return false;
  *stamp = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

std::unique_ptr<FileIo> FileIo::Open(const std::string& path, Mode mode, Error* error) {
  if (mode == kCreateNew) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      *error = Error::Locked;  // something is already there
      return nullptr;
    }
    return CreateHidden(path, error);
  }
  const bool write = mode != kRead;
  int fd = ::open(path.c_str(), O_CLOEXEC | (write ? O_RDWR : O_RDONLY));
  if (fd < 0) {
    if (mode == kCreate && errno == ENOENT) return CreateHidden(path, error);
    *error = OpenError(errno);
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
  timespec before;
  clock_gettime(CLOCK_REALTIME, &before);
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
  io->SetStamp(st);
  io->stampTime_ = before;
  if (mode == kCreate && !io->Truncate(0)) {
    *error = Error::Io;
    return nullptr;
  }
  return io;
}

bool FileIo::Publish(Error* error) {
  if (pending_.empty()) return true;
  // Never replaces what is at the path: a file made there meanwhile by someone else stays.
  int r = ::renameat2(AT_FDCWD, pending_.c_str(), AT_FDCWD, final_.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    // File systems without that rename: a second name, then the temporary one goes.
    r = ::link(pending_.c_str(), final_.c_str());
    if (r == 0) ::unlink(pending_.c_str());
  }
  if (r != 0) {
    *error = OpenError(errno);
    return false;
  }
  pending_.clear();
  return true;
}

FileIo::~FileIo() {
  if (!pending_.empty()) ::unlink(pending_.c_str());
  ::close(fd_);
}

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
  changed_ = true;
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
  if (!writable_) return false;
  changed_ = true;
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  size_ = size;
  return true;
}

bool FileIo::Extend(uint64_t size) { return size <= size_ || Truncate(size); }

}  // namespace storage
