// Stream, listing, deletion and copy routines of the tile library. Each call opens the library
// file (exclusively), walks down to its element, does one job and releases everything.
#include "tilelib/uMySTG.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "platform/storage/CompoundFile.h"
#include "platform/text/Text.h"

namespace {

using storage::CompoundFile;
using storage::Error;
using storage::Storage;
using Stream = storage::Stream;

std::u16string W(const std::string& utf8) { return text::Utf8ToUtf16(utf8); }

// The writers' file step: open read-write; only where no file exists is one created. A file
// that is there but locked, read-only or not a compound file is left exactly as it is. The
// writer's steps are one change: a crash leaves the library as before the call or after it.
std::unique_ptr<CompoundFile> OpenForWriting(const std::string& fileName, Error* why) {
  auto file = CompoundFile::Open(fileName, storage::kReadWrite, why);
  if (!file && *why == Error::NotFound) file = CompoundFile::Open(fileName, storage::kCreateNew, why);
  if (file) file->Hold();
  return file;
}

// Why the last write, delete or copy routine of the thread (or a scope's Commit) failed.
thread_local Error lastWriteError = Error::None;

bool WriteFailed(Error why) {
  lastWriteError = why == Error::None ? Error::Io : why;
  return false;
}

// A routine's failure on an open file: the file's last error says why.
bool WriteFailed(CompoundFile& file) { return WriteFailed(file.Root().LastError()); }

StgWriteScope* gScope = nullptr;  // the live scope, if any

// The open a write routine works on: the live scope's for its library, else one of its own
// that the routine commits when its steps are done.
class Writer {
 public:
  Writer(const std::string& fileName, std::initializer_list<const std::string*> names,
         int32_t size)
      : scope_(StgWriteScope::For(fileName)) {
    lastWriteError = Error::None;
    if (scope_) {
      // Refused here, before the scope's library is opened or created for it.
      openError_ = Error::InvalidName;
      if (size < 0) return;
      for (const std::string* name : names)
        if (!StgValidName(*name)) return;
      file_ = scope_->File(&openError_);
    } else {
      own_ = OpenForWriting(fileName, &openError_);
      file_ = own_.get();
    }
  }
  CompoundFile* File() const { return file_; }
  // The routine's steps succeeded: they are written now, or held by the scope.
  bool Done() { return own_ ? own_->Commit() || Failed() : true; }
  // Keeps why the routine failed; false. A routine of its own open writes nothing then (a new
  // library does not appear); in a scope, what the scope's rules say.
  bool Failed() const {
    const bool failed = file_ ? WriteFailed(*file_) : WriteFailed(openError_);
    if (own_) own_->Drop();
    return failed;
  }

 private:
  StgWriteScope* scope_;
  std::unique_ptr<CompoundFile> own_;
  CompoundFile* file_ = nullptr;
  Error openError_ = Error::None;
};

// The storage steps of the writers: NewStorage re-creates the storage; otherwise it is opened
// read-write, else created.
bool OpenOrCreate(Storage& parent, const std::string& name, bool replace, Storage* out) {
  const std::u16string wide = W(name);
  if (!replace && parent.OpenStorage(wide, storage::kReadWrite, out)) return true;
  return parent.CreateStorage(wide, out);
}

bool WriteInto(Storage& storage, const std::string& streamName, const void* buffer,
               int32_t size) {
  if (size < 0 || (size > 0 && buffer == nullptr)) return false;
  Stream stream;
  if (!storage.CreateStream(W(streamName), &stream)) return false;
  return stream.Write(buffer, static_cast<size_t>(size));
}

// The size of an opened stream: 0 for any failure and for sizes outside 32 bits.
int32_t SizeOf(Stream& stream) {
  uint64_t size = 0;
  if (!stream.Stat(&size) || size > 0x7FFFFFFF) return 0;
  return static_cast<int32_t>(size);
}

int32_t ReadFrom(Stream& stream, void* buffer, int32_t capacity) {
  if (capacity <= 0 || buffer == nullptr) return 0;
  size_t got = 0;
  if (!stream.Read(buffer, static_cast<size_t>(capacity), &got)) return 0;
  return static_cast<int32_t>(got);
}

// Opens storages down a path in read mode, then the stream; the reason of a failure in *error.
bool OpenPath(Storage root, const std::vector<std::string>& storages,
              const std::string& streamName, Stream* out, Error* error) {
  Storage cur = root;
  for (const std::string& name : storages) {
    Storage next;
    if (!cur.OpenStorage(W(name), storage::kRead, &next)) return *error = cur.LastError(), false;
    cur = next;
  }
  if (!cur.OpenStream(W(streamName), storage::kRead, out)) return *error = cur.LastError(), false;
  return true;
}

// Why the last size or read routine of the thread failed.
thread_local Error lastReadError = Error::None;

int32_t ReadFailed(Error why) {
  lastReadError = why;
  return 0;
}

// A size or read routine's result, with the stream's reason when it failed.
int32_t ReadDone(int32_t result, const Stream& stream) {
  lastReadError = stream.LastError();
  return result;
}

}  // namespace

bool StgWriteStream(const std::string& FileName, const std::string& StorageName,
                    const std::string& StreamName, const void* Buffer, int32_t Size,
                    bool NewStorage) {
  Writer writer(FileName, {&StorageName, &StreamName}, Size);
  CompoundFile* file = writer.File();
  if (!file) return writer.Failed();
  Storage root = file->Root(), category;
  if (!OpenOrCreate(root, StorageName, NewStorage, &category) ||
      !WriteInto(category, StreamName, Buffer, Size))
    return writer.Failed();
  return writer.Done();
}

bool StgWriteStream2(const std::string& FileName, const std::string& Storage1,
                     const std::string& Storage2, const std::string& StreamName,
                     const void* Buffer, int32_t Size, bool NewStorage) {
  Writer writer(FileName, {&Storage1, &Storage2, &StreamName}, Size);
  CompoundFile* file = writer.File();
  if (!file) return writer.Failed();
  Storage root = file->Root(), category, group;
  // The category is never replaced here; NewStorage re-creates the picture group only.
  if (!OpenOrCreate(root, Storage1, false, &category) ||
      !OpenOrCreate(category, Storage2, NewStorage, &group) ||
      !WriteInto(group, StreamName, Buffer, Size))
    return writer.Failed();
  return writer.Done();
}

StgWriteScope::StgWriteScope(const std::string& FileName) : fileName_(FileName) {
  if (gScope) return;
  gScope = this;
  active_ = true;
}

StgWriteScope::~StgWriteScope() {
  if (file_ && !done_) file_->Drop();
  if (active_) gScope = nullptr;
}

StgWriteScope* StgWriteScope::For(const std::string& FileName) {
  return gScope && !gScope->done_ && gScope->fileName_ == FileName ? gScope : nullptr;
}

CompoundFile* StgWriteScope::File(storage::Error* why) {
  if (!tried_) {
    tried_ = true;
    file_ = OpenForWriting(fileName_, &openError_);
  }
  if (!file_) *why = openError_;
  return file_.get();
}

bool StgWriteScope::Commit() {
  if (!active_ || done_) return active_;
  done_ = true;
  const bool ok = !tried_ || (file_ && file_->Commit());
  if (!ok) file_ ? WriteFailed(*file_) : WriteFailed(openError_);
  file_.reset();  // the library is free again for other opens
  return ok;
}

int32_t StgStreamSize(const std::string& FileName, const std::string& StorageName,
                      const std::string& StreamName) {
  Error err = Error::None;
  auto file = CompoundFile::Open(FileName, storage::kRead, &err);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {StorageName}, StreamName, &stream, &err))
    return ReadFailed(err);
  return ReadDone(SizeOf(stream), stream);
}

int32_t StgStreamSize2(const std::string& FileName, const std::string& Storage1,
                       const std::string& Storage2, const std::string& StreamName) {
  // The library is opened read-write although only a size is read; a library that cannot be
  // written (read-only file, folder or medium) is opened read-only under the same lock, so that
  // its tiles still load.
  Error err;
  auto file = CompoundFile::Open(FileName, storage::kReadWrite, &err);
  if (!file && err == Error::ReadOnly) file = CompoundFile::Open(FileName, storage::kRead, &err);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {Storage1, Storage2}, StreamName, &stream, &err))
    return ReadFailed(err);
  return ReadDone(SizeOf(stream), stream);
}

int32_t StgReadStream(const std::string& FileName, const std::string& StorageName,
                      const std::string& StreamName, void* Buffer, int32_t Capacity) {
  Error err = Error::None;
  auto file = CompoundFile::Open(FileName, storage::kRead, &err);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {StorageName}, StreamName, &stream, &err))
    return ReadFailed(err);
  return ReadDone(ReadFrom(stream, Buffer, Capacity), stream);
}

int32_t StgReadStream2(const std::string& FileName, const std::string& Storage1,
                       const std::string& Storage2, const std::string& StreamName, void* Buffer,
                       int32_t Capacity) {
  Error err = Error::None;
  auto file = CompoundFile::Open(FileName, storage::kRead, &err);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {Storage1, Storage2}, StreamName, &stream, &err))
    return ReadFailed(err);
  return ReadDone(ReadFrom(stream, Buffer, Capacity), stream);
}

namespace {

// Appends the children of a storage to node: storages (data 1, image 1) when wantStorages,
// else streams (no data, image 2).
bool AppendChildren(Storage& storage, ITreeView& tree, ITreeView::Node node, bool wantStorages) {
  std::vector<storage::ElementInfo> elements;
  if (!storage.EnumElements(&elements)) return false;
  for (const auto& el : elements) {
    const bool isStorage = el.type == storage::ElementType::Storage;
    if (isStorage != wantStorages) continue;
    ITreeView::Node child = tree.AddChild(node, text::Utf16ToUtf8(el.name), isStorage ? 1 : 0);
    tree.SetImageIndex(child, isStorage ? 1 : 2);
  }
  return true;
}

}  // namespace

bool StgLoadRootNodes(const std::string& FileName, const std::string& RootCaption,
                      ITreeView& Tree) {
  Tree.Clear();
  ITreeView::Node root = Tree.AddRoot(RootCaption);
  Tree.SetImageIndex(root, 1);
  auto file = CompoundFile::Open(FileName, storage::kRead);
  if (!file) return false;
  Storage top = file->Root();
  if (!AppendChildren(top, Tree, root, true)) return false;
  Tree.Expand(root);
  return true;
}

bool StgLoadChildNodes(const std::string& FileName, ITreeView& Tree, ITreeView::Node Node,
                       bool WantStorages) {
  if (!Node) return false;
  auto file = CompoundFile::Open(FileName, storage::kRead);
  if (!file) return false;
  Storage root = file->Root(), found;
  if (!root.OpenStorage(W(Tree.Text(Node)), storage::kRead, &found)) return false;
  return AppendChildren(found, Tree, Node, WantStorages);
}

bool StgLoadChildNodes2(const std::string& FileName, ITreeView& Tree, ITreeView::Node Node,
                        bool WantStorages) {
  if (!Node) return false;
  ITreeView::Node parent = Tree.Parent(Node);
  if (!parent) return false;
  auto file = CompoundFile::Open(FileName, storage::kRead);
  if (!file) return false;
  Storage root = file->Root(), upper, found;
  if (!root.OpenStorage(W(Tree.Text(parent)), storage::kRead, &upper)) return false;
  if (!upper.OpenStorage(W(Tree.Text(Node)), storage::kRead, &found)) return false;
  return AppendChildren(found, Tree, Node, WantStorages);
}

bool StgDeleteElement(const std::string& FileName, const std::string& Name) {
  lastWriteError = Error::None;
  Error err = Error::None;
  auto file = CompoundFile::Open(FileName, storage::kReadWrite, &err);
  if (!file) return WriteFailed(err);
  return file->Root().DestroyElement(W(Name)) || WriteFailed(*file);
}

bool StgDeleteElement2(const std::string& FileName, const std::string& StorageName,
                       const std::string& Name) {
  lastWriteError = Error::None;
  Error err = Error::None;
  auto file = CompoundFile::Open(FileName, storage::kReadWrite, &err);
  if (!file) return WriteFailed(err);
  Storage root = file->Root(), found;
  return (root.OpenStorage(W(StorageName), storage::kReadWrite, &found) &&
          found.DestroyElement(W(Name))) ||
         WriteFailed(*file);
}

bool StgCopyFile(const std::string& SourceFile, const std::string& DestFile) {
  lastWriteError = Error::None;
  Error err = Error::None;
  auto source = CompoundFile::Open(SourceFile, storage::kRead, &err);
  if (!source) return WriteFailed(err);
  // The destination's lock is taken before it is emptied: the source itself, under any name,
  // is locked by the open above and so can never be emptied here.
  // The copy is made under a hidden name and appears at DestFile only complete, in place of
  // what was there.
  auto dest = CompoundFile::Open(DestFile, storage::kCreate, &err);
  if (!dest) return WriteFailed(err);
  Storage from = source->Root(), to = dest->Root();
  return (from.CopyTo(to) && dest->Close()) || WriteFailed(*dest);
}

bool StgValidName(const std::string& Name) { return storage::IsValidName(W(Name)); }

StgFault StgFileFault(const std::string& FileName) {
  Error err = Error::None;
  if (CompoundFile::Open(FileName, storage::kRead, &err)) return StgFault::None;
  switch (err) {
    case Error::NotFound: return StgFault::Missing;
    case Error::Locked: return StgFault::Locked;
    case Error::Damaged: return StgFault::Damaged;
    case Error::Unfinished: return StgFault::Unfinished;
    case Error::NotCompound: return StgFault::NotLibrary;
    default: return StgFault::Unreadable;
  }
}

bool StgFileLocked(const std::string& FileName) {
  return StgFileFault(FileName) == StgFault::Locked;
}

bool StgCheckFile(const std::string& FileName) {
  auto file = CompoundFile::Open(FileName, storage::kRead);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(FileName, ec);
  if (!file || ec) return false;
  // Each element takes a directory entry of 128 bytes in the file: a walk that meets more
  // elements goes round a loop of the directory.
  uintmax_t entries = size / 128;
  std::vector<Storage> pending{file->Root()};
  std::vector<uint8_t> buffer;
  while (!pending.empty()) {
    Storage storage = pending.back();
    pending.pop_back();
    std::vector<storage::ElementInfo> elements;
    if (!storage.EnumElements(&elements)) return false;
    for (const auto& el : elements) {
      if (entries-- == 0) return false;
      if (el.type == storage::ElementType::Storage) {
        Storage child;
        if (!storage.OpenStorage(el.name, storage::kRead, &child)) return false;
        pending.push_back(child);
        continue;
      }
      Stream stream;
      uint64_t bytes = 0;  // at most what the file can hold (Stat refuses more)
      size_t got = 0;
      if (!storage.OpenStream(el.name, storage::kRead, &stream) || !stream.Stat(&bytes))
        return false;
      if (bytes == 0) continue;
      buffer.resize(size_t(bytes));
      if (!stream.Read(buffer.data(), buffer.size(), &got) || got != buffer.size()) return false;
    }
  }
  return true;
}

StgWriteFault StgLastWriteFault() {
  switch (lastWriteError) {
    case Error::None: return StgWriteFault::None;
    case Error::Locked: return StgWriteFault::Locked;
    case Error::ReadOnly: return StgWriteFault::ReadOnly;
    case Error::NameTooLong: return StgWriteFault::NameTooLong;
    case Error::JournalBlocked: return StgWriteFault::JournalBlocked;
    case Error::NoSpace: return StgWriteFault::DiskFull;
    default: return StgWriteFault::Other;
  }
}

std::string StgLastError() {
  switch (lastReadError) {
    case Error::None: return {};
    case Error::NotFound:
    case Error::InvalidName:
    case Error::WrongType: return kStgNoSuchElement;
    case Error::Locked: return kStgHeldElsewhere;
    case Error::ReadOnly: return "the file cannot be written";
    case Error::NotCompound: return "the file is not a compound file";
    case Error::Damaged:
      return "the file is damaged: its structures contradict each other or its size";
    case Error::TooLarge: return "a stream larger than 2 GiB";
    case Error::Io: return "a read of the file failed";
    case Error::NoSpace: return "the disk is full";
    case Error::Unfinished:
      return "a change a crash interrupted cannot be undone (read-only file or folder)";
    case Error::NameTooLong: return "the file's name leaves no room for its journal beside it";
    case Error::JournalBlocked: return "something other than a journal is at the journal's name";
  }
  return "unknown";
}
