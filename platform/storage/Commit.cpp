// Commit and recovery of FileIo: how a change reaches the file all or nothing through the
// journal (Journal.h), and how the next open undoes a change that a crash or a power cut cut
// short.
//
// A power cut may keep any part of the writes made since the last flush, in any order. So the
// journal is flushed before the library is touched, the library is flushed before the journal
// is emptied, and an open that finds a whole journal whose library holds either of its change
// counters (the one before the change or the one after it) puts every byte of the journal back:
// whichever of the change's writes reached the disk, the library is then as before. Bytes put
// back where they never changed are harmless. The journal is emptied only once the restored
// library is on the disk, so a cut during recovery is recovered again at the next open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/storage/FileIo.h"
#include "platform/storage/FileIoParts.h"
#include "platform/storage/Header.h"
#include "platform/storage/Journal.h"
#include "platform/storage/SysIo.h"

namespace storage {

using namespace fileio;

namespace {

// What an open finds at a journal's name.
enum class Found {
  None,     // nothing there
  Journal,  // a regular file
  Blocked,  // something no change was written into (a symlink, a FIFO, a folder), or no name
            // can be had: never touched
  Failed,   // a file that cannot be opened
};

struct JournalFile {
  int fd = -1;
  bool shared = false;    // it has another name too (a hard-link snapshot): never written in place
  bool writable = false;  // opened for writing
  ~JournalFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a journal only as what it must be: a regular file, never following a symlink or
// waiting on a FIFO; read-only when it may not be written.
Found OpenJournal(const std::string& jpath, JournalFile* out, Error* error) {
  if (jpath.empty()) {
    *error = Error::NameTooLong;
    return Found::Blocked;
  }
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(jpath.c_str(), kFlags | O_RDWR);
  out->writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) fd = ::open(jpath.c_str(), kFlags | O_RDONLY);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return Found::None;
    if (err == ENAMETOOLONG || err == ELOOP || err == EISDIR || err == ENXIO || err == ENODEV || err == ETXTBSY) {
      *error = err == ENAMETOOLONG ? Error::NameTooLong : Error::JournalBlocked;
      return Found::Blocked;
    }
    *error = err == EACCES || err == EPERM ? Error::ReadOnly : Error::Io;
    return Found::Failed;
  }
  out->fd = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *error = Error::Io;
    return Found::Failed;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = Error::JournalBlocked;
    return Found::Blocked;
  }
  out->shared = st.st_nlink > 1;
  return Found::Journal;
}

// Whether a journal's first bytes are empty or this store's.
bool Ours(int fd) {
  uint8_t head[8] = {};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return false;
  journal::Contents ignored;
  return journal::Decode(std::vector<uint8_t>(head, head + got), &ignored) != journal::Kind::Unknown;
}

// The journal a change writes: the one at its name when that is the library's alone, else a
// new file in its place (a snapshot that shares the old one keeps it as it was). *made when
// its name is new and must reach the disk.
int JournalForChange(const std::string& jpath, bool* made, Error* error) {
  *made = false;
  {
    JournalFile j;
    const Found found = OpenJournal(jpath, &j, error);
    if (found == Found::Blocked || found == Found::Failed) return -1;
    if (found == Found::Journal) {
      if (!j.writable) {
        *error = Error::ReadOnly;
        return -1;
      }
      // Only an empty file or a journal of this store's is written or replaced; anything else
      // is someone's file.
      if (!Ours(j.fd)) {
        *error = Error::JournalBlocked;
        return -1;
      }
      if (!j.shared) return std::exchange(j.fd, -1);
      // Another name holds it too: a new file takes its place.
      if (sys::Remove(jpath.c_str()) != 0) {
        *error = OpenError(errno);
        return -1;
      }
    }
  }
  const int fd = sys::Open(jpath.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    *error = errno == EEXIST ? Error::JournalBlocked : errno == ENAMETOOLONG ? Error::NameTooLong : OpenError(errno);
    return -1;
  }
  *made = true;
  return fd;
}

// Empties a journal in place: its first bytes cleared and flushed (the rest is never read).
bool EmptyJournal(int jfd) {
  static const uint8_t zeros[16] = {};
  return sys::Write(jfd, 0, zeros, sizeof zeros) && Sync(jfd);
}

// The journal of a change that failed with nothing left to undo: one the change made goes
// again (on a full disk it would be a leftover, empty or cut short), one that was there before
// is emptied. Either way no open finds anything in it to put back. Closes jfd.
void LetGo(int jfd, const std::string& jpath, bool made) {
  if (!made || sys::Remove(jpath.c_str()) != 0) (void)EmptyJournal(jfd);
  ::close(jfd);
}

// A journal that has done its work: emptied in place when it is the library's alone, its name
// removed when another name shares it (that file is never written). False when it stays.
bool Retire(const JournalFile& j, const std::string& jpath) {
  if (!j.shared) return j.writable && EmptyJournal(j.fd);
  return sys::Remove(jpath.c_str()) == 0 && SyncFolder(jpath);
}

}  // namespace

std::string FileIo::JournalPath() const { return journal::PathFor(RealName(fd_, path_)); }

bool FileIo::Recover(Error* error) {
  // The journal stays beside the library once made; it is empty while no change is under way.
  // Nothing but a regular file is a journal; whatever else is at its name holds no change of
  // this library (none could have been written there) and is never touched.
  Error why = Error::None;
  const std::string jpath = JournalPath();
  JournalFile j;
  const Found found = OpenJournal(jpath, &j, &why);
  if (found == Found::None || found == Found::Blocked) return true;
  if (found == Found::Failed) {
    *error = Error::Unfinished;  // a journal that cannot even be read
    return false;
  }
  uint8_t head[8] = {};
  const ssize_t got = ::pread(j.fd, head, sizeof head, 0);
  if (got <= 0 || std::all_of(head, head + got, [](uint8_t b) { return b == 0; })) return true;
  std::vector<uint8_t> bytes;
  journal::Contents c;
  const journal::Kind kind = ReadWhole(j.fd, &bytes) ? journal::Decode(bytes, &c) : journal::Kind::Torn;
  if (kind == journal::Kind::Torn) {
    // Cut short while it was written: it is flushed before the library is touched, so nothing
    // was changed in place yet.
    (void)Retire(j, jpath);
    return true;
  }
  if (kind != journal::Kind::Whole) return true;  // not this store's: left alone
  // Which library the journal belongs to, by its change counter. One holding neither counter is
  // another file (an older copy put back, another library under this name): the journal undoes
  // nothing there and stays, so that nothing is lost when the right file comes back.
  uint8_t counter[8];
  if (c.counterAt > size_ || size_ - c.counterAt < 8 || !ReadFile(c.counterAt, counter, 8)) return true;
  if (Le64(counter) != c.before && Le64(counter) != c.after) return true;
  // Whether the library already holds every byte as before the change.
  bool same = size_ >= c.size;
  std::vector<uint8_t> now;
  for (const journal::Piece& p : c.pieces) {
    if (!same) break;
    now.resize(p.bytes.size());
    same = ReadFile(p.offset, now.data(), now.size()) && now == p.bytes;
  }
  if (same && size_ == c.size) {
    (void)Retire(j, jpath);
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
      if (same) return true;  // only bytes past the old end, which nothing refers to
      *error = Error::Unfinished;
      return false;
    }
  }
  // Every piece goes back, the page of the change counter last, so that an open in another
  // process that sees the counter as before sees everything as before.
  bool ok = true;
  const uint64_t lastAt = c.counterAt / kPage * kPage;
  const journal::Piece* last = nullptr;
  auto put = [&](const journal::Piece& p, uint64_t from, uint64_t to) {
    from = std::max(from, p.offset), to = std::min<uint64_t>(to, p.offset + p.bytes.size());
    if (from >= to) return;
    ok = ok && sys::Write(wfd, from, p.bytes.data() + (from - p.offset), static_cast<size_t>(to - from));
  };
  for (const journal::Piece& p : c.pieces) {
    put(p, 0, lastAt);
    put(p, lastAt + kPage, UINT64_MAX);
    if (p.offset < lastAt + kPage && lastAt < p.offset + p.bytes.size()) last = &p;
  }
  if (last) put(*last, lastAt, lastAt + kPage);
  // Bytes past the old end belong to nothing (a change never makes a file shorter). The
  // restored library reaches the disk before the journal is let go.
  ok = ok && (size_ == c.size || sys::Truncate(wfd, c.size) == 0) && Sync(wfd);
  if (wfd != fd_) ::close(wfd);
  if (!ok) {
    *error = Error::Unfinished;
    return false;
  }
  // A journal that cannot be emptied (one that may not be written) finds the library as before
  // at the next open, and puts nothing back.
  (void)Retire(j, jpath);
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

bool FileIo::Apply(uint64_t first) {
  // The page of the change counter first: another process that keeps this file's tables sees
  // at once that it changed. (A power cut may keep these writes in any order: recovery does
  // not rely on it.)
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
  if (!Journaling()) {
    // A new file: nothing refers to it yet, so its bytes went to it directly. kCreateNew's
    // appears with its first change, kCreate's when its open ends.
    if (atCommit_) return Publish(error);
    Begin();
    return true;
  }
  if (pages_.empty()) {
    Begin();
    return true;
  }
  // The first change of an open clears away what crashed copies and creations left of this
  // library; opens that only read (a tile load opens for writing) never list the folder.
  if (!swept_) {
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
  const int jfd = JournalForChange(jpath, &made, error);
  if (jfd < 0) return false;
  const std::vector<uint8_t> bytes = journal::Encode(c);
  const bool ok = sys::Write(jfd, 0, bytes.data(), bytes.size()) && Sync(jfd) && (!made || SyncFolder(jpath));
  if (!ok) {
    *error = ChangeError(errno);
    LetGo(jfd, jpath, made);
    return false;
  }
  // The library is on the disk before its journal is emptied, and the emptied journal is, so
  // that a power cut can bring back neither the old bytes nor the journal of a finished change.
  if (!Apply(counterAt) || !Sync(fd_) || !EmptyJournal(jfd)) {
    *error = ChangeError(errno);
    // Put the committed bytes back at once; when even that fails the journal stays for the
    // next open.
    bool back = true;
    for (const journal::Piece& p : c.pieces) back = back && WriteFile(p.offset, p.bytes.data(), p.bytes.size());
    back = back && sys::Truncate(fd_, base_) == 0 && Sync(fd_);
    if (back) {
      size_ = base_;
      LetGo(jfd, jpath, made);
    } else {
      ::close(jfd);
    }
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
  // Bytes written past the committed end belong to nothing. The file's own size counts: a write
  // cut short (a disk that filled up midway) left bytes that the tracked size does not.
  if (Journaling()) {
    struct stat st;
    const uint64_t real = ::fstat(fd_, &st) == 0 ? static_cast<uint64_t>(st.st_size) : size_;
    if (std::max(real, size_) > base_ && sys::Truncate(fd_, base_) == 0) size_ = base_;
  }
  Begin();
}

}  // namespace storage
