#pragma once
// Stream routines of the tile library: each call opens the library file exclusively, does one
// job and closes everything before it returns (the writers inside a StgWriteScope share its
// open instead). Failure is a false or zero result, never an exception. Names are UTF-8 here
// and UTF-16 inside the file.
#include <cstdint>
#include <memory>
#include <string>

namespace storage {
class CompoundFile;
enum class Error;
}

bool StgWriteStream(const std::string& FileName, const std::string& StorageName,
                    const std::string& StreamName, const void* Buffer, int32_t Size,
                    bool NewStorage);
bool StgWriteStream2(const std::string& FileName, const std::string& Storage1,
                     const std::string& Storage2, const std::string& StreamName,
                     const void* Buffer, int32_t Size, bool NewStorage);
int32_t StgStreamSize(const std::string& FileName, const std::string& StorageName,
                      const std::string& StreamName);
int32_t StgStreamSize2(const std::string& FileName, const std::string& Storage1,
                       const std::string& Storage2, const std::string& StreamName);
// The read routines read the whole stream but never more than Capacity bytes into Buffer.
int32_t StgReadStream(const std::string& FileName, const std::string& StorageName,
                      const std::string& StreamName, void* Buffer, int32_t Capacity);
int32_t StgReadStream2(const std::string& FileName, const std::string& Storage1,
                       const std::string& Storage2, const std::string& StreamName, void* Buffer,
                       int32_t Capacity);
// Why the last size or read routine of this thread failed, in the store's words; empty when it
// succeeded. Two of the reasons callers tell apart: the path names no stream of the file (no
// element of that name or kind, or a name no element can have), and another open holds it.
inline constexpr char kStgNoSuchElement[] = "the library has no stream at that path";
inline constexpr char kStgHeldElsewhere[] = "the file is open in another program";
std::string StgLastError();

// Several writes to one library as one change. While a scope lives, StgWriteStream and
// StgWriteStream2 with its FileName use the scope's one open of the library instead of opening
// the file each time; the first of them opens it (or creates it where no file exists), and it
// stays open and locked, so that every other open of it fails, until Commit or the scope's end.
// Their changes are held: Commit writes them all, all or nothing, and a scope that ends without
// Commit writes nothing.
// A write refused before it changes anything (a name the store does not take, a bad size) fails
// alone and the others stay; one that fails later (the file cannot be opened, read or written,
// or is damaged) drops every write of the scope, and the writes after it and Commit fail.
// One scope lives at a time: one made while another lives does nothing, and its Commit fails.
class StgWriteScope {
 public:
  explicit StgWriteScope(const std::string& FileName);
  ~StgWriteScope();
  StgWriteScope(const StgWriteScope&) = delete;
  StgWriteScope& operator=(const StgWriteScope&) = delete;
  // Writes the held change and closes the library; true when every write of the scope is in
  // the file (also when the scope wrote nothing). Later writes are routine calls of their own.
  bool Commit();

  // The scope that the routines on FileName use now, or nullptr.
  static StgWriteScope* For(const std::string& FileName);
  // The scope's open, made by the first call; nullptr when that open failed (why in *why).
  storage::CompoundFile* File(storage::Error* why);

 private:
  std::string fileName_;
  std::unique_ptr<storage::CompoundFile> file_;
  bool tried_ = false;  // the open was tried (it is made once)
  bool done_ = false;   // committed
  bool active_ = false; // the routines use this scope
  storage::Error openError_{};
};

// The tree the listing routines fill. The editor adapts its Qt tree to it; tests fake it.
// Nodes are opaque handles owned by the tree.
class ITreeView {
 public:
  using Node = void*;
  virtual ~ITreeView() = default;
  virtual void Clear() = 0;
  virtual Node AddRoot(const std::string& text) = 0;
  // data is the node's data value: 1 marks a storage, 0 (none) a stream.
  virtual Node AddChild(Node parent, const std::string& text, intptr_t data) = 0;
  virtual void SetImageIndex(Node node, int index) = 0;
  virtual void Expand(Node node) = 0;  // one level, not the descendants
  virtual std::string Text(Node node) const = 0;
  virtual Node Parent(Node node) const = 0;  // nullptr for a root node
};

bool StgLoadRootNodes(const std::string& FileName, const std::string& RootCaption,
                      ITreeView& Tree);
bool StgLoadChildNodes(const std::string& FileName, ITreeView& Tree, ITreeView::Node Node,
                       bool WantStorages);
bool StgLoadChildNodes2(const std::string& FileName, ITreeView& Tree, ITreeView::Node Node,
                        bool WantStorages);
bool StgDeleteElement(const std::string& FileName, const std::string& Name);
bool StgDeleteElement2(const std::string& FileName, const std::string& StorageName,
                       const std::string& Name);
bool StgCopyFile(const std::string& SourceFile, const std::string& DestFile);

// Whether the store takes Name for an element: 1 to 31 UTF-16 code units, none of / \ : ! or NUL.
bool StgValidName(const std::string& Name);

// Why the last write, delete or copy routine of this thread, or the last scope's Commit, failed:
// None when it succeeded.
enum class StgWriteFault {
  None,
  Locked,          // another open holds the library
  ReadOnly,        // the file may not be written
  NameTooLong,     // the library's name leaves no room for its journal beside it
  JournalBlocked,  // something other than a journal is at the journal's name
  DiskFull,        // the disk (or the user's quota) has no room for the change
  Other,           // damaged, an I/O error, a refused name, ...
};
StgWriteFault StgLastWriteFault();

// Why the library cannot be opened for reading now. The check itself takes the lock for a
// moment.
enum class StgFault {
  None,        // it opens
  Missing,     // there is no file at the path
  Locked,      // another open holds its lock: every call fails until that open ends
  NotLibrary,  // it is not a compound file at all
  Damaged,     // it begins as a compound file does, but its structures cannot be read
  Unfinished,  // a change cut short by a crash cannot be undone, the file being read-only
  Unreadable,  // reading the file failed
};
StgFault StgFileFault(const std::string& FileName);

// True when the library exists and another open holds its lock (StgFileFault gives Locked).
bool StgFileLocked(const std::string& FileName);

// Whether every stream of the library, at every depth, reads whole under one open: a file cut
// short, or damaged further in than an open and a listing read, fails here. Reads the whole
// file; false also when it cannot be opened (StgFileFault tells why).
bool StgCheckFile(const std::string& FileName);
