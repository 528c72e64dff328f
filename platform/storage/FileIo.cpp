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
#include <random>
#include <thread>
#include <vector>

#include "platform/storage/Header.h"
#include "platform/storage/Journal.h"

namespace storage {

namespace {

std::atomic<uint64_t> flushCount{0}, flushNs{0};
std::atomic<bool> flushesOn{true};
std::atomic<void (*)()> writeHook{nullptr};

void BeforeWrite() {
  if (auto hook = writeHook.load()) hook();
}

// Flushes a file's bytes and what is needed to read them back (its size), not its times.
bool Sync(int fd, bool folder = false) {
  if (!flushesOn) return true;
  const auto t0 = std::chrono::steady_clock::now();
  const int r = folder ? ::fsync(fd) : ::fdatasync(fd);
  flushNs += static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  ++flushCount;
  return r == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the names in a folder (a file created, renamed or removed) reach the disk.
bool SyncFolder(const std::string& path) {
  if (!flushesOn) return true;
  int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = Sync(fd, true);
  ::close(fd);
  return ok;
}

Error OpenError(int err) {
  if (err == ENOENT || err == ENOTDIR) return Error::NotFound;
  if (err == EACCES || err == EROFS || err == EPERM) return Error::ReadOnly;
  if (err == EEXIST) return Error::Locked;  // something is already there
  return Error::Io;
}

// Runs a positioned read or write until all n bytes are done, again after an interruption.
template <typename Byte, typename Call>
bool WholeTransfer(Call call, int fd, uint64_t off, Byte* p, size_t n) {
  while (n > 0) {
    ssize_t r = call(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    off += static_cast<uint64_t>(r);
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool PreadAll(int fd, uint64_t off, uint8_t* p, size_t n) {
  return WholeTransfer(::pread, fd, off, p, n);
}

bool PwriteAll(int fd, uint64_t off, const uint8_t* p, size_t n) {
  return WholeTransfer(::pwrite, fd, off, p, n);
}

// The whole content of a small file.
bool ReadWhole(int fd, std::vector<uint8_t>* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > (off_t{1} << 31)) return false;
  out->resize(static_cast<size_t>(st.st_size));
  return PreadAll(fd, 0, out->data(), out->size());
}

// The name the open descriptor has now: the real path, symlinks resolved, of exactly the
// file that is locked.
// The real path of what path names, symlinks resolved; empty when it cannot be had.
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string r = real;
  std::free(real);
  return r;
}

std::string RealName(int fd, const std::string& given) {
  char link[32], buf[PATH_MAX + 1];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, buf, PATH_MAX);
  if (n > 0 && buf[0] == '/') return std::string(buf, static_cast<size_t>(n));
  const std::string real = RealPath(given);
  return real.empty() ? given : real;
}

// Where a file about to be made at path will be: its folder's real path and its name, or the
// real path of the file a symlink there names.
std::string RealTarget(const std::string& path) {
  if (std::string real = RealPath(path); !real.empty()) return real;
  const size_t slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = RealPath(FolderOf(path));
  if (folder.empty()) return path;
  return folder + (folder == "/" ? "" : "/") + base;
}

// Takes the exclusive lock, retrying a refusal for up to about 50 ms: a lock held for a moment
// (another process's short change, or a spurious refusal) is waited out.
bool LockWithin(int fd, Error* error) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      *error = Error::Io;
      return false;
    }
    if (std::chrono::steady_clock::now() >= until) {
      *error = Error::Locked;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// Removes the hidden temporaries of a library (a crashed copy's or creation's) that no process
// holds: a temporary in use is always locked by its maker.
void RemoveLeftovers(const std::string& real) {
  const size_t slash = real.rfind('/');
  if (slash == std::string::npos) return;
  const std::string base = real.substr(slash + 1);
  DIR* dir = ::opendir(slash == 0 ? "/" : real.substr(0, slash).c_str());
  if (!dir) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryOf(e->d_name, base)) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, at;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dfd, e->d_name, &at, AT_SYMLINK_NOFOLLOW) == 0 && at.st_dev == st.st_dev &&
        at.st_ino == st.st_ino) {
      BeforeWrite();
      ::unlinkat(dfd, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// Opens a journal only as what it must be: a regular file of one name, never following a
// symlink or waiting on a FIFO. -1 when there is none (or none can be named); -2, with the
// reason, when something else is there or it cannot be opened.
int OpenJournal(const std::string& jpath, bool create, bool* made, Error* error) {
  *made = false;
  if (jpath.empty()) {
    *error = Error::NameTooLong;
    return -2;
  }
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(jpath.c_str(), kFlags);
  if (fd < 0 && !create && (errno == EACCES || errno == EROFS)) fd = ::open(jpath.c_str(), kFlags & ~O_RDWR);
  if (fd < 0 && create && errno == ENOENT) {
    BeforeWrite();
    fd = ::open(jpath.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    *made = fd >= 0;
  }
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return -1;
    *error = err == ENAMETOOLONG ? Error::NameTooLong
             : err == EACCES || err == EROFS || err == EPERM ? Error::ReadOnly
             : err == ELOOP || err == EISDIR || err == ENXIO || err == ENODEV || err == ETXTBSY ||
                     err == EEXIST
                 ? Error::JournalBlocked
                 : Error::Io;
    return -2;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
    // A file with a second name is someone's file, not a journal this store made.
    ::close(fd);
    *error = Error::JournalBlocked;
    return -2;
  }
  return fd;
}

// Moves a new file to its name, never replacing what is there: a file made there meanwhile by
// someone else stays.
int RenameNoReplace(const std::string& from, const std::string& to) {
  int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    // File systems without that rename: a second name, then the temporary one goes.
    r = ::link(from.c_str(), to.c_str());
    if (r == 0) ::unlink(from.c_str());
  }
  return r;
}

// Empties a journal: its first bytes cleared and flushed (the rest is never read).
bool EmptyJournal(int jfd) {
  static const uint8_t zeros[16] = {};
  BeforeWrite();
  return ::pwrite(jfd, zeros, sizeof zeros, 0) == static_cast<ssize_t>(sizeof zeros) && Sync(jfd);
}

}  // namespace

FlushStats Flushes() { return {flushCount.load(), flushNs.load()}; }
bool SetFlushes(bool on) { return flushesOn.exchange(on); }
void SetWriteHook(void (*hook)()) { writeHook = hook; }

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
    BeforeWrite();
    int fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    return CreateHidden(target, error);
  }
  const bool write = mode != kRead;
  int fd = ::open(path.c_str(), O_CLOEXEC | (write ? O_RDWR : O_RDONLY));
  if (fd < 0) {
    if (mode == kCreate && errno == ENOENT) {
      const std::string target = RealTarget(path);
      RemoveLeftovers(target);
      std::unique_ptr<FileIo> io = CreateHidden(target, error);
      if (io) io->atFinish_ = true;
      return io;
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
    io->atFinish_ = true;
    return io;
  }
  std::unique_ptr<FileIo> io(new FileIo(fd, static_cast<uint64_t>(st.st_size), write));
  io->path_ = path;
  io->SetStamp(st);
  io->stampTime_ = before;
  io->Begin();
  return io;
}

std::string FileIo::JournalPath() const { return journal::PathFor(RealName(fd_, path_)); }

bool FileIo::Recover(Error* error) {
  // The journal stays beside the library once made; it is empty while no change is under way.
  // Nothing but a regular file of one name is a journal; whatever else is at its name holds no
  // change of this library (none could have been written there) and is never touched.
  bool made;
  Error why = Error::None;
  const int jfd = OpenJournal(JournalPath(), false, &made, &why);
  if (jfd == -1 || (jfd == -2 && (why == Error::NameTooLong || why == Error::JournalBlocked))) return true;
  if (jfd < 0) {
    *error = Error::Unfinished;  // a journal that cannot even be read
    return false;
  }
  uint8_t head[8] = {};
  const ssize_t got = ::pread(jfd, head, sizeof head, 0);
  if (got <= 0 || std::all_of(head, head + got, [](uint8_t b) { return b == 0; })) {
    ::close(jfd);
    return true;  // empty: no change under way
  }
  std::vector<uint8_t> bytes;
  journal::Contents c;
  const journal::Kind kind = ReadWhole(jfd, &bytes) ? journal::Decode(bytes, &c) : journal::Kind::Torn;
  // Which state the library is in, by its change counter.
  uint8_t counter[8];
  const bool after = kind == journal::Kind::Whole && c.counterAt <= size_ && size_ - c.counterAt >= 8 &&
                     ReadFile(c.counterAt, counter, 8) && Le64(counter) == c.after;
  const bool before = kind == journal::Kind::Whole && !after && c.counterAt <= size_ &&
                      size_ - c.counterAt >= 8 && ReadFile(c.counterAt, counter, 8) && Le64(counter) == c.before;
  if (!after && !before) {
    // Cut short while it was written (nothing was changed in place yet): emptied where that is
    // allowed. Not this store's, or another file's (the library holds neither counter: an
    // older copy put back, another library under this name): it undoes nothing here and stays,
    // so that nothing is lost when the right file comes back.
    if (kind == journal::Kind::Torn) (void)EmptyJournal(jfd);
    ::close(jfd);
    return true;
  }
  // The bytes go back through a descriptor that may write; a read-only file or folder leaves
  // the change unresolved, and nothing may be read of it.
  int wfd = fd_;
  if (!writable_) {
    struct stat st;
    wfd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (wfd >= 0 && (::fstat(wfd, &st) != 0 || st.st_ino != stamp_.ino || st.st_dev != stamp_.dev ||
                     (st.st_mode & 0222) == 0)) {
      ::close(wfd);
      wfd = -1;
    }
    if (wfd < 0) {
      ::close(jfd);
      if (before) return true;  // nothing the library refers to was changed
      *error = Error::Unfinished;
      return false;
    }
  }
  bool ok = true;
  if (after) {
    // The page of the change counter goes back last: until it has, the counter shows the change.
    const uint64_t lastAt = c.counterAt / kPage * kPage;
    const journal::Piece* last = nullptr;
    auto put = [&](const journal::Piece& p, uint64_t from, uint64_t to) {
      from = std::max(from, p.offset), to = std::min<uint64_t>(to, p.offset + p.bytes.size());
      if (from >= to) return;
      BeforeWrite();
      ok = ok && PwriteAll(wfd, from, p.bytes.data() + (from - p.offset), static_cast<size_t>(to - from));
    };
    for (const journal::Piece& p : c.pieces) {
      put(p, 0, lastAt);
      put(p, lastAt + kPage, UINT64_MAX);
      if (p.offset < lastAt + kPage && lastAt < p.offset + p.bytes.size()) last = &p;
    }
    if (last) put(*last, lastAt, lastAt + kPage);
  }
  // Bytes past the old end belong to nothing (a change never makes a file shorter).
  if (after || size_ > c.size) {
    BeforeWrite();
    ok = ok && ::ftruncate(wfd, static_cast<off_t>(c.size)) == 0 && Sync(wfd);
  }
  if (wfd != fd_) ::close(wfd);
  // The library is as before the change now; a journal that could not be emptied (one that may
  // not be written) finds it so at the next open, and undoes nothing.
  if (ok) (void)EmptyJournal(jfd);
  ::close(jfd);
  if (!ok) {
    *error = Error::Unfinished;
    return false;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    *error = Error::Io;
    return false;
  }
  SetStamp(st);
  clock_gettime(CLOCK_REALTIME, &stampTime_);
  size_ = static_cast<uint64_t>(st.st_size);
  changed_ = true;
  Begin();
  return true;
}

void FileIo::Begin() {
  pages_.clear();
  base_ = size_;
  edge_ = (base_ + kPage - 1) / kPage * kPage;
}

bool FileIo::Publish(Error* error) {
  if (pending_.empty() || atFinish_) return true;
  // What the new file holds reaches the disk before its name does.
  if (!Sync(fd_)) {
    *error = Error::Io;
    return false;
  }
  BeforeWrite();
  if (RenameNoReplace(pending_, final_) != 0) {
    *error = OpenError(errno);
    return false;
  }
  pending_.clear();
  if (!SyncFolder(final_)) {
    // Its name may not survive a power cut: the file goes again, and the open fails.
    struct stat st, at;
    if (::fstat(fd_, &st) == 0 && ::lstat(final_.c_str(), &at) == 0 && st.st_ino == at.st_ino &&
        st.st_dev == at.st_dev) {
      BeforeWrite();
      ::unlink(final_.c_str());
    }
    *error = Error::Io;
    return false;
  }
  return Settled();
}

bool FileIo::Settled() {
  struct stat st;
  if (::fstat(fd_, &st) == 0) SetStamp(st);
  clock_gettime(CLOCK_REALTIME, &stampTime_);
  Begin();
  return true;
}

bool FileIo::Finish(Error* error) {
  if (pending_.empty() || !atFinish_) return true;
  if (abandoned_ || !Sync(fd_)) {
    if (!abandoned_) *error = Error::Io;
    abandoned_ = true;
    return false;
  }
  BeforeWrite();
  if ((replaced_ >= 0 ? ::rename(pending_.c_str(), final_.c_str()) : RenameNoReplace(pending_, final_)) != 0) {
    *error = OpenError(errno);
    abandoned_ = true;
    return false;
  }
  pending_.clear();
  if (replaced_ >= 0) ::close(replaced_);
  replaced_ = -1;
  // Flushed in place: a failure is told, though the new file is already there.
  if (!SyncFolder(final_)) {
    *error = Error::Io;
    return false;
  }
  return Settled();
}

FileIo::~FileIo() {
  Error ignored;
  if (!pending_.empty() && atFinish_ && !abandoned_) Finish(&ignored);
  if (!pending_.empty()) ::unlink(pending_.c_str());
  if (replaced_ >= 0) ::close(replaced_);
  ::close(fd_);
}

bool FileIo::ReadFile(uint64_t off, uint8_t* p, size_t n) const { return PreadAll(fd_, off, p, n); }

bool FileIo::WriteFile(uint64_t off, const uint8_t* p, size_t n) {
  BeforeWrite();
  return PwriteAll(fd_, off, p, n);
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
  BeforeWrite();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return false;
  size_ = size;
  return true;
}

bool FileIo::Extend(uint64_t size) { return size <= size_ || Truncate(size); }

bool FileIo::Apply(uint64_t first) {
  // The page of the change counter first: a library whose counter is as it was is unchanged.
  auto head = pages_.find(first / kPage);
  if (head != pages_.end() && head->first * kPage < size_) {
    const uint64_t at = head->first * kPage;
    if (!WriteFile(at, head->second.now, static_cast<size_t>(std::min<uint64_t>(kPage, size_ - at)))) return false;
  }
  std::vector<uint8_t> run;
  uint64_t runStart = 0, runNext = 0;
  auto flush = [&]() {
    if (run.empty()) return true;
    const uint64_t at = runStart * kPage;
    const size_t len = static_cast<size_t>(std::min<uint64_t>(run.size(), size_ - at));
    return WriteFile(at, run.data(), len);
  };
  for (auto& [index, page] : pages_) {
    if (index * kPage >= size_) break;
    if (head != pages_.end() && index == head->first) {
      if (!flush()) return false;
      run.clear();
      continue;
    }
    if (run.empty() || index != runNext || run.size() >= (1u << 20)) {
      if (!flush()) return false;
      run.clear();
      runStart = index;
    }
    run.insert(run.end(), page.now, page.now + kPage);
    runNext = index + 1;
  }
  return flush();
}

bool FileIo::Commit(uint64_t counterAt, Error* error) {
  if (!Journaling() || pages_.empty()) {
    Begin();
    return true;
  }
  // The first change of an open clears away what crashed copies and creations left of this
  // library; opens that only read (a tile load opens for writing) never list the folder.
  if (!swept_ && pending_.empty()) {
    swept_ = true;
    RemoveLeftovers(RealName(fd_, path_));
  }
  *error = Error::Io;
  // The committed bytes of every kept page, read side by side where they were not yet.
  journal::Contents c;
  c.counterAt = counterAt;
  c.size = base_;
  c.sizeAfter = size_;
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (it->second.haveWas || it->first * kPage >= base_) {
      ++it;
      continue;
    }
    auto last = it;
    uint64_t n = 1;
    for (auto next = std::next(last); next != pages_.end() && next->first == last->first + 1 &&
                                      !next->second.haveWas && next->first * kPage < base_;
         ++next, ++n)
      last = next;
    const uint64_t at = it->first * kPage;
    const size_t len = static_cast<size_t>(std::min<uint64_t>(n * kPage, base_ - at));
    std::vector<uint8_t> buf(static_cast<size_t>(n) * kPage, 0);
    if (!ReadFile(at, buf.data(), len)) return false;
    for (uint64_t i = 0; i < n; ++i, ++it) {
      std::memcpy(it->second.was, buf.data() + i * kPage, kPage);
      it->second.haveWas = true;
    }
  }
  for (auto it = pages_.begin(); it != pages_.end() && it->first * kPage < base_;) {
    const uint64_t at = it->first * kPage;
    journal::Piece piece{at, {}};
    uint64_t next = it->first;
    for (; it != pages_.end() && it->first == next && it->first * kPage < base_; ++it, ++next) {
      const size_t len = static_cast<size_t>(std::min<uint64_t>(kPage, base_ - it->first * kPage));
      piece.bytes.insert(piece.bytes.end(), it->second.was, it->second.was + len);
    }
    c.pieces.push_back(std::move(piece));
  }
  // The change counter as the library holds it and as the change leaves it: what names the
  // library a journal belongs to.
  uint8_t counter[8] = {};
  if (counterAt + 8 <= base_) {
    auto page = pages_.find(counterAt / kPage);
    const uint32_t in = static_cast<uint32_t>(counterAt % kPage);
    if (in + 8 <= kPage && page != pages_.end()) {
      c.before = Le64(page->second.was + in);
      c.after = Le64(page->second.now + in);
    } else if (ReadAt(counterAt, counter, 8)) {
      c.before = c.after = Le64(counter);
    }
  }
  // The journal is whole on the disk before the first byte changes in place. It is made once
  // (its name then reaches the disk too) and emptied after each change.
  bool made = false;
  const std::string jpath = JournalPath();
  const int jfd = OpenJournal(jpath, true, &made, error);
  if (jfd < 0) {
    if (jfd == -1) *error = Error::Io;
    return false;
  }
  *error = Error::Io;
  const std::vector<uint8_t> bytes = journal::Encode(c);
  BeforeWrite();
  const bool ok = PwriteAll(jfd, 0, bytes.data(), bytes.size()) && Sync(jfd) && (!made || SyncFolder(jpath));
  if (!ok) {
    (void)EmptyJournal(jfd);
    ::close(jfd);
    return false;
  }
  // The library is on the disk before its journal is emptied, and the emptied journal is, so
  // that a power cut can bring back neither the old bytes nor the journal of a finished change.
  if (!Apply(counterAt) || !Sync(fd_) || !EmptyJournal(jfd)) {
    // Put the committed bytes back at once; when even that fails the journal stays for the
    // next open.
    bool back = true;
    for (const journal::Piece& p : c.pieces) back = back && WriteFile(p.offset, p.bytes.data(), p.bytes.size());
    BeforeWrite();
    back = back && ::ftruncate(fd_, static_cast<off_t>(base_)) == 0 && Sync(fd_);
    if (back && EmptyJournal(jfd)) size_ = base_;
    ::close(jfd);
    pages_.clear();
    return false;
  }
  ::close(jfd);
  *error = Error::None;
  Begin();
  return true;
}

void FileIo::Discard() {
  pages_.clear();
  // Bytes written past the committed end belong to nothing.
  if (Journaling() && size_ > base_) {
    BeforeWrite();
    if (::ftruncate(fd_, static_cast<off_t>(base_)) == 0) size_ = base_;
  }
  Begin();
}

}  // namespace storage
