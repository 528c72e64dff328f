/*
 * Wraps each system call that changes a file system object with three test points: a crash hook
 * run before each change, a fault hook that can fail the call with a chosen errno before it is
 * made, and a recorder told after each success what was done, with the file named by device and
 * inode. The hooks are process-wide atomic function pointers, set or cleared by the Set functions
 * and loaded at each use. Every wrapper runs Allowed, then the call, and records only while a
 * recorder is set. A write can also be cut short by the write-fault hook, and the part written is
 * still recorded.
 */
#include "platform/storage/SysIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/storage/FileIo.h"

namespace storage {

namespace {

// Each use loads the pointer once, so a test may set or clear a hook between calls without a lock.
std::atomic<int (*)(SysCall)> faultHook{nullptr};
std::atomic<int (*)(int, uint64_t, size_t, size_t*)> writeFault{nullptr};
std::atomic<void (*)(const SysEvent&)> recorder{nullptr};
std::atomic<void (*)()> writeHook{nullptr};

// Before a call: the crash point of tests (changes only), then an injected failure.
bool Allowed(SysCall call) {
  // The crash point is not run for a flush, since a flush makes earlier changes durable rather
  // than changing anything itself; the fault hook still sees every call, flushes included.
  if (call != SysCall::Flush && call != SysCall::FlushFolder)
    if (auto hook = writeHook.load()) hook();
  if (auto hook = faultHook.load()) {
    // A zero return lets the call through; a nonzero one becomes errno, and the call is never
    // made.
    if (const int err = hook(call)) {
      errno = err;
      return false;
    }
  }
  return true;
}

// When fstat fails, the event keeps dev and ino at 0.
void Identify(int fd, SysEvent* e) {
  struct stat st;
  if (::fstat(fd, &st) == 0) e->dev = st.st_dev, e->ino = st.st_ino;
}

void IdentifyName(const char* path, SysEvent* e) {
  struct stat st;
  if (::lstat(path, &st) == 0) e->dev = st.st_dev, e->ino = st.st_ino;
}

void Record(const SysEvent& e) {
  if (auto hook = recorder.load()) hook(e);
}

bool Recording() { return recorder.load() != nullptr; }

SysEvent Event(SysCall call) {
  SysEvent e;
  e.call = call;
  return e;
}

}  // namespace

void SetSysFault(int (*hook)(SysCall)) { faultHook = hook; }
void SetSysWriteFault(int (*hook)(int, uint64_t, size_t, size_t*)) { writeFault = hook; }
void SetSysRecorder(void (*hook)(const SysEvent&)) { recorder = hook; }
void SetWriteHook(void (*hook)()) { writeHook = hook; }

namespace sys {

int Open(const char* path, int flags, mode_t mode) { return OpenAt(AT_FDCWD, path, flags, mode); }

int OpenAt(int dirfd, const char* name, int flags, mode_t mode) {
  // Opening an existing file changes nothing, so it goes past the hooks and is never failed or
  // recorded.
  if (!(flags & O_CREAT)) return ::openat(dirfd, name, flags, mode);
  if (!Allowed(SysCall::Create)) return -1;
  const int fd = ::openat(dirfd, name, flags, mode);
  if (fd >= 0 && Recording()) {
    SysEvent e = Event(SysCall::Create);
    Identify(fd, &e);
    e.path = name;
    Record(e);
  }
  return fd;
}

bool Write(int fd, uint64_t offset, const uint8_t* bytes, size_t size) {
  if (!Allowed(SysCall::Write)) return false;
  SysEvent e = Event(SysCall::Write);
  if (Recording()) Identify(fd, &e);
  const uint64_t start = offset;
  const uint8_t* const first = bytes;
  size_t left = size;
  // A failure injected part of the way: only the bytes before it are written.
  int failure = 0;
  if (auto hook = writeFault.load()) {
    size_t written = 0;
    // Example: a 100-byte write whose hook returns ENOSPC and sets *written to 40 writes bytes
    // 0-39, then fails with ENOSPC; a *written above size is capped at size.
    if ((failure = hook(fd, offset, size, &written)) != 0) left = std::min(written, size);
  }
  // What was written of a failing write stays written: recorded as the part it was.
  auto failed = [&] {
    // errno is saved because the recorder may change it. Nothing is recorded when no byte was
    // written.
    const int err = errno;
    if (Recording() && bytes != first) {
      e.offset = start, e.bytes = first, e.size = static_cast<size_t>(bytes - first);
      Record(e);
    }
    errno = err;
    return false;
  };
  while (left > 0) {
    const ssize_t r = ::pwrite(fd, bytes, left, static_cast<off_t>(offset));
    // An interrupted pwrite is retried; a short write goes on from where it stopped.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A zero return for a nonzero length would loop forever, so it is reported as an I/O error.
      if (r == 0) errno = EIO;
      return failed();
    }
    bytes += r, offset += static_cast<uint64_t>(r), left -= static_cast<size_t>(r);
  }
  // The injected error is reported only after its allowed prefix has been written, as on a disk
  // that fills midway.
  if (failure != 0) {
    errno = failure;
    return failed();
  }
  if (Recording()) {
    e.offset = start, e.bytes = first, e.size = size;
    Record(e);
  }
  return true;
}

int Truncate(int fd, uint64_t size) {
  if (!Allowed(SysCall::Truncate)) return -1;
  const int r = ::ftruncate(fd, static_cast<off_t>(size));
  if (r == 0 && Recording()) {
    SysEvent e = Event(SysCall::Truncate);
    Identify(fd, &e);
    e.offset = size;
    Record(e);
  }
  return r;
}

int Flush(int fd) {
  if (!Allowed(SysCall::Flush)) return -1;
  const int r = ::fdatasync(fd);
  if (r == 0 && Recording()) {
    SysEvent e = Event(SysCall::Flush);
    Identify(fd, &e);
    Record(e);
  }
  return r;
}

int FlushFolder(int dirfd, const std::string& folder) {
  if (!Allowed(SysCall::FlushFolder)) return -1;
  const int r = ::fsync(dirfd);
  if (r == 0 && Recording()) {
    SysEvent e = Event(SysCall::FlushFolder);
    Identify(dirfd, &e);
    e.path = folder;
    Record(e);
  }
  return r;
}

int Rename(const char* from, const char* to, bool noReplace) {
  if (!Allowed(SysCall::Rename)) return -1;
  SysEvent e = Event(SysCall::Rename);
  // The source is identified before the call because a successful rename removes that name.
  if (Recording()) IdentifyName(from, &e);
  const int r = noReplace ? ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE)
                          : ::rename(from, to);
  if (r == 0 && Recording()) {
    e.path = from, e.path2 = to;
    Record(e);
  }
  return r;
}

int Link(const char* from, const char* to) {
  if (!Allowed(SysCall::Link)) return -1;
  const int r = ::link(from, to);
  if (r == 0 && Recording()) {
    SysEvent e = Event(SysCall::Link);
    // The new name is stated only after the link exists; path is the new name, path2 the existing
    // one.
    IdentifyName(to, &e);
    e.path = to;
    e.path2 = from;
    Record(e);
  }
  return r;
}

int Remove(const char* path) { return RemoveAt(AT_FDCWD, path, path); }

int RemoveAt(int dirfd, const char* name, const std::string& path) {
  if (!Allowed(SysCall::Remove)) return -1;
  SysEvent e = Event(SysCall::Remove);
  if (Recording()) {
    struct stat st;
    // Stated before unlinkat removes the name; AT_SYMLINK_NOFOLLOW matches the lstat in
    // IdentifyName.
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) e.dev = st.st_dev, e.ino = st.st_ino;
  }
  const int r = ::unlinkat(dirfd, name, 0);
  if (r == 0 && Recording()) {
    e.path = path;
    Record(e);
  }
  return r;
}

}  // namespace sys
}  // namespace storage
