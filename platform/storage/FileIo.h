#pragma once
// The file under a compound file: an exclusively locked descriptor with positioned I/O, and the
// journal that makes each change all or nothing.
//
// Between two commits, writes over the file's bytes as they were at the last commit are kept in
// memory; writes past that end go to the file at once (nothing refers to them yet, and undoing
// them only cuts the file back). Commit writes the bytes about to be overwritten to the journal
// (Journal.h), flushes it, writes the kept bytes in place, flushes the library, and empties
// and flushes the journal: a change reported done survives a power cut. An open that finds a
// journal of this file's change puts its bytes back before anything is read (Commit.cpp).
// Every call that changes a file system object goes through SysIo.h.
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <time.h>

#include <map>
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

// Time spent in flushes (fsync) by this process, for measurements.
struct FlushStats {
  uint64_t count = 0;
  uint64_t ns = 0;
};
FlushStats Flushes();
// Flushes can be left out (a measurement of what they cost); they are on by default. Returns
// the setting before.
bool SetFlushes(bool on);
// How many lock waits ran out (the lock held elsewhere all through) in this process.
uint64_t LockWaitsRunOut();
// Called just before every change the store makes to a file system object (a write, a
// truncation, a file or name made or removed, a rename), not before flushes. Tests use it to
// end the process at an exact point; nullptr removes it.
void SetWriteHook(void (*hook)());

class FileIo {
 public:
  // Opens and locks the file; a lock held elsewhere is waited for up to about 50 ms (once a
  // second per file: for about a second after a wait ran out, an open of that file tries the
  // lock once). kCreate and kCreateNew make the new file under a hidden temporary name in the
  // same folder (".NAME.XXXXXXXX"); it appears at the path only complete, so that no other open
  // ever finds it empty or half written: kCreateNew's with its first commit (an open that
  // commits nothing leaves nothing), kCreate's at Finish. kCreate over an existing file locks
  // that file first (a file open elsewhere is never replaced) and puts the new one in its place
  // at Finish. A new file whose write, truncation or flush failed never appears; once moved to
  // its path it stays there whole, even when the folder's flush then fails. Write modes
  // fail on a file that has no write permission bit; kCreate and kCreateNew remove the
  // library's hidden temporaries that no process holds (left by a crash).
  static std::unique_ptr<FileIo> Open(const std::string& path, Mode mode, Error* error);
  ~FileIo();
  FileIo(const FileIo&) = delete;
  FileIo& operator=(const FileIo&) = delete;

  // kCreate's new file: flushed, moved to its path (replacing the file it replaces) and the
  // folder flushed. A new file that is never finished (or abandoned) is removed at close.
  bool Finish(Error* error);
  // The new file is not to appear: a change of it failed.
  void Abandon() { abandoned_ = true; }
  bool Unpublished() const { return !pending_.empty(); }
  bool Writable() const { return writable_; }
  // The file's stamp from its open, and the real time just before it was taken.
  const Stamp& OpenStamp() const { return stamp_; }
  const timespec& OpenTime() const { return stampTime_; }
  // Whether anything was written or truncated through this open.
  bool Changed() const { return changed_; }
  // Why the last failed write, truncation or flush of the file failed: NoSpace for a full disk
  // or quota, else Io.
  Error ChangeFault() const;
  // The stamp now, and the time just before it was taken.
  bool Restamp(Stamp* stamp, timespec* at) const;
  uint64_t Size() const { return size_; }
  // Exactly n bytes at off; bytes past the end of the file read as zeros only when allowPastEnd.
  bool ReadAt(uint64_t off, void* buf, size_t n, bool allowPastEnd = false) const;
  bool WriteAt(uint64_t off, const void* buf, size_t n);
  bool Truncate(uint64_t size);
  // Grows the file to at least size bytes (the gap reads as zeros).
  bool Extend(uint64_t size);
  // Makes the writes since the last commit part of the file, all or nothing. counterAt is the
  // offset of the file's 8-byte change counter, which every change alters: its page is written
  // first, and put back last by an undo, and the journal names the file by its values.
  bool Commit(uint64_t counterAt, Error* error);
  // Undoes a change that a crash left half done (the journal is not empty); Error::Unfinished
  // when that cannot be done here. Needed before anything is read, unless kept tables show the
  // file unchanged since a moment its journal was empty.
  bool Recover(Error* error);
  // Forgets the writes since the last commit; the file is left as it was then, cut back to its
  // size then (by what the file's size is, not by what was written: a write may have been cut
  // short part of the way).
  void Discard();

 private:
  static constexpr uint32_t kPage = 512;
  struct Page {
    uint8_t now[kPage];
    uint8_t was[kPage];
    bool haveWas = false;
  };
  FileIo(int fd, uint64_t size, bool writable) : fd_(fd), size_(size), writable_(writable) {}
  static std::unique_ptr<FileIo> CreateHidden(const std::string& path, Error* error);
  void SetStamp(const struct stat& st);
  // A new file to its path: flushed, moved there (kCreateNew's fails with Locked when something
  // has appeared there meanwhile), still locked, and its folder flushed. Once it is moved, its
  // bytes are the committed ones, whether or not that flush succeeds.
  bool Publish(Error* error);
  bool Settled();  // a new file in place: its stamp taken afresh, its bytes the committed ones
  void Failed(int err);  // a change of the file failed with err
  bool Journaling() const { return pending_.empty(); }
  void Begin();  // the file's bytes now are the ones a later change may have to put back
  std::string JournalPath() const;  // beside the file's real path; empty when too long
  bool ReadFile(uint64_t off, uint8_t* p, size_t n) const;  // straight from the file
  bool WriteFile(uint64_t off, const uint8_t* p, size_t n);  // straight to the file
  bool Apply(uint64_t first);  // writes the kept pages in place, the one holding `first` first
  std::string path_;
  std::string pending_, final_;  // a new file's temporary name and its path, until published
  int replaced_ = -1;            // the locked file a new one replaces when it is finished
  bool atCommit_ = false;        // published by the first commit (kCreateNew), not by Finish
  bool abandoned_ = false;
  int err_ = 0;                  // errno of the last failed change
  bool swept_ = false;  // the library's stale temporaries were looked for (at its first change)
  Stamp stamp_;
  timespec stampTime_{};
  bool changed_ = false;
  int fd_;
  uint64_t size_;
  bool writable_;
  uint64_t base_ = 0;  // the file's size at the last commit
  uint64_t edge_ = 0;  // base_ up to a whole page: writes below it are kept until the commit
  std::map<uint64_t, Page> pages_;  // by page index
};

}  // namespace storage
