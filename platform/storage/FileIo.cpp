#include "platform/storage/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/storage/FileIoParts.h"
#include "platform/storage/Header.h"
#include "platform/storage/Journal.h"
#include "platform/storage/SysIo.h"

namespace storage {

namespace {

std::atomic<uint64_t> flushCount{0}, flushNs{0};
std::atomic<bool> flushesOn{true};

// Flushes a file (its bytes and what is needed to read them back, not its times) or a folder.
bool Flush(int fd, bool folder, const std::string& name) {
  if (!flushesOn) return true;
  const auto t0 = std::chrono::steady_clock::now();
  const int r = folder ? sys::FlushFolder(fd, name) : sys::Flush(fd);
  flushNs += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  ++flushCount;
  return r == 0;
}

}  // namespace

namespace fileio {

bool Sync(int fd) { return Flush(fd, false, {}); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncFolder(const std::string& path) {
  if (!flushesOn) return true;
  const std::string folder = FolderOf(path);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const int err = Flush(fd, true, folder) ? 0 : errno;
  ::close(fd);
  errno = err;
  return err == 0;
}

Error ChangeError(int err) { return err == ENOSPC || err == EDQUOT ? Error::NoSpace : Error::Io; }

Error OpenError(int err) {
  if (err == ENOENT || err == ENOTDIR) return Error::NotFound;
  if (err == EACCES || err == EROFS || err == EPERM) return Error::ReadOnly;
  if (err == EEXIST) return Error::Locked;  // something is already there
  return ChangeError(err);
}

bool PreadAll(int fd, uint64_t off, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r, off += static_cast<uint64_t>(r), n -= static_cast<size_t>(r);
  }
  return true;
}

bool ReadWhole(int fd, std::vector<uint8_t>* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > (off_t{1} << 31)) return false;
  out->resize(static_cast<size_t>(st.st_size));
  return PreadAll(fd, 0, out->data(), out->size());
}

namespace {

// The real path of what path names, symlinks resolved; empty when it cannot be had.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string r = real;
  std::free(real);
  return r;
}

// Where a file about to be made at path will be: its folder's real path and its name, or the
// real path of the file a symlink there names.
std::string RealTarget(const std::string& path) {
  if (std::string real = RealPath(path); !real.empty()) return real;
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = RealPath(fileio::FolderOf(path));
  if (folder.empty()) return path;
  return folder + (folder == "/" ? "" : "/") + base;
}

// Files whose lock another process kept past a whole wait, by device and inode, with when that
// wait ended. For about a second after, an open of such a file tries the lock once instead of
// waiting again: a level build that opens a held library once per cell costs one wait, not one
// per cell. A try that gets the lock forgets the file at once.
std::mutex heldMutex;
std::map<std::pair<dev_t, ino_t>, std::chrono::steady_clock::time_point> heldFiles;
constexpr auto kHeldMemory = std::chrono::milliseconds(1000);
std::atomic<uint64_t> waitsRunOut{0};
std::atomic<int> heldCount{0};  // entries in heldFiles

// Takes the exclusive lock, retrying a refusal for up to about 50 ms: a lock held for a moment
// (another process's short change, or a spurious refusal) is waited out. The file is looked up
// among the held ones only when its lock is refused, or to forget it once it is had.
bool LockWithin(int fd, Error* error) {
  auto key = [fd](std::pair<dev_t, ino_t>* k) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    *k = {st.st_dev, st.st_ino};
    return true;
  };
  auto got = [&] {
    if (!heldCount.load()) return true;
    std::pair<dev_t, ino_t> k;
    if (key(&k)) {
      std::lock_guard<std::mutex> lock(heldMutex);
      heldCount -= static_cast<int>(heldFiles.erase(k));
    }
    return true;
  };
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return got();
    if (errno != EINTR) break;
  }
  if (errno != EWOULDBLOCK) {
    *error = Error::Io;
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  std::pair<dev_t, ino_t> k;
  const bool known = key(&k);
  if (known) {
    std::lock_guard<std::mutex> lock(heldMutex);
    auto it = heldFiles.find(k);
    if (it != heldFiles.end() && start - it->second < kHeldMemory) {
      *error = Error::Locked;  // refused again within the second: no new wait
      return false;
    }
  }
  const auto until = start + std::chrono::milliseconds(50);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return got();
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *error = Error::Io;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) {
      ++waitsRunOut;
      if (known) {
        std::lock_guard<std::mutex> lock(heldMutex);
        auto [it, fresh] = heldFiles.insert_or_assign(k, now);
        if (fresh) ++heldCount;
      }
      *error = Error::Locked;
      return false;
    }
  }
}

// The name of a hidden temporary file of the library whose real name ends in base.
bool IsTemporaryOf(const char* name, const std::string& base) {
  const size_t n = std::strlen(name);
  if (n != base.size() + 10 || name[0] != '.' || std::memcmp(name + 1, base.data(), base.size()) != 0 ||
      name[base.size() + 1] != '.')
    return false;
  for (size_t i = base.size() + 2; i < n; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

}  // namespace

std::string RealName(int fd, const std::string& given) {
  char link[32], buf[PATH_MAX + 1];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, buf, PATH_MAX);
  if (n > 0 && buf[0] == '/') return std::string(buf, static_cast<size_t>(n));
  const std::string real = RealPath(given);
  return real.empty() ? given : real;
}

// A temporary in use is always locked by its maker, so only unlocked ones are removed.
void RemoveLeftovers(const std::string& real) {
  const size_t slash = real.rfind('/');
  if (slash == std::string::npos) return;
  const std::string base = real.substr(slash + 1);
  const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryOf(e->d_name, base)) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, at;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &at, AT_SYMLINK_NOFOLLOW) == 0 && at.st_dev == st.st_dev &&
        at.st_ino == st.st_ino)
      (void)sys::RemoveAt(dfd, e->d_name, folder + "/" + e->d_name);
    ::close(fd);
  }
  ::closedir(dir);
}

// A file made there meanwhile by someone else stays.
int RenameNoReplace(const std::string& from, const std::string& to) {
  int r = sys::Rename(from.c_str(), to.c_str(), true);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    // File systems without that rename: a second name, then the temporary one goes.
    r = sys::Link(from.c_str(), to.c_str());
    if (r == 0) (void)sys::Remove(from.c_str());
  }
  return r;
}

}  // namespace fileio

using namespace fileio;

FlushStats Flushes() { return {flushCount.load(), flushNs.load()}; }
uint64_t LockWaitsRunOut() { return waitsRunOut.load(); }
bool SetFlushes(bool on) { return flushesOn.exchange(on); }

std::unique_ptr<FileIo> FileIo::CreateHidden(const std::string& path, Error* error) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.size() + 10 > NAME_MAX) {
    *error = Error::NameTooLong;
    return nullptr;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
    const std::string hidden = folder + "." + base + suffix;
    int fd = sys::Open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *error = OpenError(errno);
      return nullptr;
    }
    // The lock is held before the file is used. Another open may have taken it for a leftover
    // and removed the name in the moment before: then it is made again under another.
    struct stat st, at;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 ||
        ::lstat(hidden.c_str(), &at) != 0 || at.st_ino != st.st_ino || at.st_dev != st.st_dev) {
      ::close(fd);
      continue;
    }
    std::unique_ptr<FileIo> io(new FileIo(fd, 0, true));
    io->changed_ = true;
    io->pending_ = hidden;
    io->final_ = path;
    io->path_ = path;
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
    const std::string target = RealTarget(path);
    RemoveLeftovers(target);
    std::unique_ptr<FileIo> io = CreateHidden(target, error);
    if (io) io->atCommit_ = true;
    return io;
  }
  const bool write = mode != kRead;
  int fd = ::open(path.c_str(), O_CLOEXEC | (write ? O_RDWR : O_RDONLY));
  if (fd < 0) {
    if (mode == kCreate && errno == ENOENT) {
      const std::string target = RealTarget(path);
      RemoveLeftovers(target);
      return CreateHidden(target, error);
    }
    *error = OpenError(errno);
    return nullptr;
  }
  // The lock comes before anything is changed, so a file open elsewhere (also under another
  // name: a hard link or a symlink) is never replaced.
  if (!LockWithin(fd, error)) {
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
  if (mode == kCreate) {
    const std::string real = RealName(fd, path);
    RemoveLeftovers(real);
    // The new file is written beside the old one, which stays whole and locked until the new
    // one takes its place (through a symlink, the file it names is replaced).
    std::unique_ptr<FileIo> io = CreateHidden(real, error);
    if (!io) {
      ::close(fd);
      return nullptr;
    }
    ::fchmod(io->fd_, st.st_mode & 07777);
    io->replaced_ = fd;
    return io;
  }
  std::unique_ptr<FileIo> io(new FileIo(fd, static_cast<uint64_t>(st.st_size), write));
  io->path_ = path;
  io->SetStamp(st);
  io->stampTime_ = before;
  io->Begin();
  return io;
}

void FileIo::Begin() {
  pages_.clear();
  base_ = size_;
  edge_ = (base_ + kPage - 1) / kPage * kPage;
}

bool FileIo::Settled() {
  struct stat st;
  if (::fstat(fd_, &st) == 0) SetStamp(st);
  clock_gettime(CLOCK_REALTIME, &stampTime_);
  Begin();
  return true;
}

bool FileIo::Publish(Error* error) {
  if (abandoned_ || !Sync(fd_)) {
    if (!abandoned_) *error = ChangeError(errno);
    abandoned_ = true;
    return false;
  }
  // What the new file holds reaches the disk before its name does.
  if ((replaced_ >= 0 ? sys::Rename(pending_.c_str(), final_.c_str(), false)
                      : RenameNoReplace(pending_, final_)) != 0) {
    *error = OpenError(errno);
    abandoned_ = true;
    return false;
  }
  pending_.clear();
  if (replaced_ >= 0) ::close(replaced_);
  replaced_ = -1;
  // From here on the file's bytes are the committed ones: a failure to flush its name is told,
  // but nothing may cut back or remove the complete file already there.
  const bool named = SyncFolder(final_);
  if (!named) *error = ChangeError(errno);
  Settled();
  return named;
}

bool FileIo::Finish(Error* error) {
  if (pending_.empty() || atCommit_) return true;
  return Publish(error);
}

FileIo::~FileIo() {
  Error ignored;
  if (!pending_.empty() && !atCommit_ && !abandoned_) Finish(&ignored);
  if (!pending_.empty()) (void)sys::Remove(pending_.c_str());
  if (replaced_ >= 0) ::close(replaced_);
  ::close(fd_);
}

bool FileIo::ReadFile(uint64_t off, uint8_t* p, size_t n) const { return PreadAll(fd_, off, p, n); }

bool FileIo::WriteFile(uint64_t off, const uint8_t* p, size_t n) {
  if (sys::Write(fd_, off, p, n)) return true;
  Failed(errno);
  return false;
}

Error FileIo::ChangeFault() const { return ChangeError(err_); }

void FileIo::Failed(int err) {
  err_ = err;
  // A new file that a change could not fill never appears.
  if (!pending_.empty()) abandoned_ = true;
}

bool FileIo::ReadAt(uint64_t off, void* buf, size_t n, bool allowPastEnd) const {
  auto* p = static_cast<uint8_t*>(buf);
  if (off > size_ || n > size_ - off) {
    if (!allowPastEnd) return false;
    size_t have = off >= size_ ? 0 : static_cast<size_t>(size_ - off);
    std::memset(p + have, 0, n - have);
    n = have;
  }
  if (pages_.empty() || off >= edge_) return ReadFile(off, p, n);
  // Kept pages come from memory, the bytes between them from the file.
  while (n > 0) {
    const uint64_t index = off / kPage;
    const uint32_t in = static_cast<uint32_t>(off % kPage);
    auto it = off < edge_ ? pages_.lower_bound(index) : pages_.end();
    if (it != pages_.end() && it->first == index) {
      const size_t k = std::min<size_t>(n, kPage - in);
      std::memcpy(p, it->second.now + in, k);
      p += k, off += k, n -= k;
      continue;
    }
    // Up to the next kept page (or everything, past the kept ones).
    uint64_t until = it != pages_.end() ? it->first * kPage : off + n;
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n, until - off));
    if (!ReadFile(off, p, k)) return false;
    p += k, off += k, n -= k;
  }
  return true;
}

bool FileIo::WriteAt(uint64_t off, const void* buf, size_t n) {
  if (!writable_) return false;
  changed_ = true;
  const auto* p = static_cast<const uint8_t*>(buf);
  const uint64_t end = off + n;
  if (Journaling()) {
    // The part over the committed bytes is kept until the commit.
    while (n > 0 && off < edge_) {
      const uint64_t index = off / kPage;
      const uint32_t in = static_cast<uint32_t>(off % kPage);
      const size_t k = std::min<size_t>(n, kPage - in);
      auto [it, fresh] = pages_.try_emplace(index);
      Page& page = it->second;
      if (fresh && k < kPage) {
        // A page written in part holds the file's bytes around the part.
        std::memset(page.was, 0, kPage);
        const uint64_t at = index * kPage;
        const uint64_t have = base_ > at ? std::min<uint64_t>(kPage, base_ - at) : 0;
        if (have && !ReadFile(at, page.was, static_cast<size_t>(have))) {
          pages_.erase(it);
          return false;
        }
        page.haveWas = true;
        std::memcpy(page.now, page.was, kPage);
      }
      std::memcpy(page.now + in, p, k);
      p += k, off += k, n -= k;
    }
  }
  if (n > 0 && !WriteFile(off, p, n)) return false;
  if (end > size_) size_ = end;
  return true;
}

bool FileIo::Truncate(uint64_t size) {
  if (!writable_) return false;
  // Committed bytes are never cut off in place: that could not be undone.
  if (Journaling() && size < base_) return false;
  changed_ = true;
  if (sys::Truncate(fd_, size) != 0) {
    Failed(errno);
    return false;
  }
  size_ = size;
  return true;
}

bool FileIo::Extend(uint64_t size) { return size <= size_ || Truncate(size); }

}  // namespace storage
