#pragma once
// Compound files (tile libraries): a tree of storages and streams inside one file.
//
// Every open locks the whole file exclusively (flock): a second open of the same file, from
// this process or another, waits up to about 50 ms for the lock, then fails with Locked. Changes are direct: each mutating call has
// written its changes to the file when it returns (unless the open holds them as one change,
// see Hold), and a failed write makes the call fail. Each change is all or nothing, also across
// a crash or a power cut: a journal beside the file (FileIo.h) undoes a change left half done,
// at the next open. A call that fails changes nothing, and the open then refuses every further
// call. Space that a change frees is used again only by later changes.
// Opens are lazy: only the header and what a path needs is read. What was read of a file's
// structure is kept after it closes and used again by a later open only when the file's stamp,
// or its change counter, shows it unchanged (TableCache.h). A new file appears at its path only
// once it is a whole compound file: kCreateNew's when it is formatted (its later changes are
// journaled like any other), kCreate's only when its open ends (or at Close), filled, so that a
// copy never shows a half-filled file; a file that kCreate replaces stays as it was until then.
// An open that ends with a failed change puts no new file anywhere.
//
// Element names are UTF-16, 1 to 31 code units, without '/', '\', ':' or '!'; they are compared
// by length first, then code unit by code unit after simple upper-casing, so names that differ
// only in case name one element.
//
// Handles (Storage, Stream) are cheap values that keep their file open; they become meaningless
// once the element they name is destroyed or replaced.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace storage {

// Open and create modes, by the values of the platform flags they stand for.
enum Mode : uint32_t {
  kRead = 0x10,        // read only, exclusive
  kReadWrite = 0x12,   // read and write, exclusive
  kCreate = 0x1011,    // a new empty file or element; an existing one is replaced
  kCreateNew = 0x11,   // a new empty file; fails when anything exists at the path
};

enum class Error {
  None,
  NotFound,      // no file at the path, or no element of that name
  Locked,        // the file is open elsewhere
  ReadOnly,      // no write permission (checked on the mode bits, also for root)
  NotCompound,   // the file is not a compound file
  Damaged,       // the structures contradict each other or the file's size (also a file that
                 // begins with the compound-file signature but whose header cannot be read)
  InvalidName,   // empty, longer than 31 code units, or holding / \ : !
  WrongType,     // the name belongs to a storage where a stream was asked for, or the reverse
  TooLarge,      // a size above 2^31 - 1
  Io,            // a read or write of the file failed
  NoSpace,       // a write failed for want of space on the disk (or over the user's quota)
  Unfinished,    // a change interrupted by a crash cannot be undone here (read-only file or folder)
  NameTooLong,   // the file's name leaves no room for its journal or a temporary file beside it;
                 // the file still reads, changes fail
  JournalBlocked,  // something other than a journal (a symlink, a FIFO, a folder, a file
                   // neither empty nor a journal, under one name or more) is at the journal's
                   // name; it is never touched, changes fail
};

enum class ElementType : uint8_t { Storage = 1, Stream = 2 };

struct ElementInfo {
  std::u16string name;
  ElementType type;
};

class FileState;

class Stream {
 public:
  Stream() = default;
  bool Valid() const { return file_ != nullptr; }
  // The stream's size in bytes; false for a size above 2^31 - 1 or one the file cannot hold.
  bool Stat(uint64_t* size);
  // Reads from the start min(size, capacity) bytes into buffer.
  bool Read(void* buffer, size_t capacity, size_t* bytesRead);
  // Replaces the whole content with size bytes.
  bool Write(const void* data, size_t size);
  Error LastError() const;

 private:
  friend class Storage;
  std::shared_ptr<FileState> file_;
  uint32_t id_ = 0;
};

class Storage {
 public:
  Storage() = default;
  bool Valid() const { return file_ != nullptr; }
  // mode kRead or kReadWrite (kReadWrite needs a file opened for writing).
  bool OpenStorage(std::u16string_view name, Mode mode, Storage* out);
  bool OpenStream(std::u16string_view name, Mode mode, Stream* out);
  // Creates an empty element; an element of that name (storage or stream) is replaced, with
  // everything it held.
  bool CreateStorage(std::u16string_view name, Storage* out);
  bool CreateStream(std::u16string_view name, Stream* out);
  // The children, in the directory's sorted order.
  bool EnumElements(std::vector<ElementInfo>* out);
  // Removes an element; a storage goes with everything inside it.
  bool DestroyElement(std::u16string_view name);
  // Copies every element of this storage, at every depth, into dest (replacing same names).
  bool CopyTo(Storage& dest);
  Error LastError() const;

 private:
  friend class CompoundFile;
  std::shared_ptr<FileState> file_;
  uint32_t id_ = 0;
};

class CompoundFile {
 public:
  // kRead, kReadWrite, kCreate (replaces any file at the path, after taking its lock) or
  // kCreateNew. Returns nullptr on failure, with the reason in *error.
  static std::unique_ptr<CompoundFile> Open(const std::string& path, Mode mode,
                                            Error* error = nullptr);
  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  Storage Root();
  // From now on the changes of the calls on this open are one change, written when Commit is
  // called or the open ends (all or nothing, like a single call's). A call that fails before it
  // changes anything leaves the held change as it is; one that fails later drops all of it.
  void Hold();
  // Writes the held change; false when that fails (then nothing of it is in the file).
  bool Commit();
  // Forgets the held change: nothing of it reaches the file. After a change, the open takes no
  // further call.
  void Drop();

  // Ends the open's changes: commits a held change and, for a file kCreate made, puts it at its
  // path (in place of the file it replaces) and flushes it there. False when any of that fails;
  // a new file then does not appear. Without it, this happens when the open ends, unreported.
  bool Close();

 private:
  explicit CompoundFile(std::shared_ptr<FileState> file) : file_(std::move(file)) {}
  std::shared_ptr<FileState> file_;
};

// The name rules: whether a name may be created, and the order of names among siblings.
bool IsValidName(std::u16string_view name);
int CompareNames(std::u16string_view a, std::u16string_view b);

}  // namespace storage
