// Stream, listing, deletion and copy routines of the tile library. Each call opens the library
// file (exclusively), walks down to its element, does one job and releases everything.
#include "tilelib/uMySTG.h"

#include <algorithm>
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
std::unique_ptr<CompoundFile> OpenForWriting(const std::string& fileName) {
  Error err;
  auto file = CompoundFile::Open(fileName, storage::kReadWrite, &err);
  if (!file && err == Error::NotFound) file = CompoundFile::Open(fileName, storage::kCreateNew);
  if (file) file->Hold();
  return file;
}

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

// Opens storages down a path in read mode, then the stream.
bool OpenPath(Storage root, const std::vector<std::string>& storages,
              const std::string& streamName, Stream* out) {
  Storage cur = root;
  for (const std::string& name : storages) {
    Storage next;
    if (!cur.OpenStorage(W(name), storage::kRead, &next)) return false;
    cur = next;
  }
  return cur.OpenStream(W(streamName), storage::kRead, out);
}

}  // namespace

bool StgWriteStream(const std::string& FileName, const std::string& StorageName,
                    const std::string& StreamName, const void* Buffer, int32_t Size,
                    bool NewStorage) {
  auto file = OpenForWriting(FileName);
  if (!file) return false;
  Storage root = file->Root(), category;
  if (!OpenOrCreate(root, StorageName, NewStorage, &category)) return false;
  return WriteInto(category, StreamName, Buffer, Size) && file->Commit();
}

bool StgWriteStream2(const std::string& FileName, const std::string& Storage1,
                     const std::string& Storage2, const std::string& StreamName,
                     const void* Buffer, int32_t Size, bool NewStorage) {
  auto file = OpenForWriting(FileName);
  if (!file) return false;
  Storage root = file->Root(), category, group;
  // The category is never replaced here; NewStorage re-creates the picture group only.
  if (!OpenOrCreate(root, Storage1, false, &category)) return false;
  if (!OpenOrCreate(category, Storage2, NewStorage, &group)) return false;
  return WriteInto(group, StreamName, Buffer, Size) && file->Commit();
}

int32_t StgStreamSize(const std::string& FileName, const std::string& StorageName,
                      const std::string& StreamName) {
  auto file = CompoundFile::Open(FileName, storage::kRead);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {StorageName}, StreamName, &stream)) return 0;
  return SizeOf(stream);
}

int32_t StgStreamSize2(const std::string& FileName, const std::string& Storage1,
                       const std::string& Storage2, const std::string& StreamName) {
  // The library is opened read-write although only a size is read; a library that cannot be
  // written (read-only file, folder or medium) is opened read-only under the same lock, so that
  // its tiles still load.
  Error err;
  auto file = CompoundFile::Open(FileName, storage::kReadWrite, &err);
  if (!file && err == Error::ReadOnly) file = CompoundFile::Open(FileName, storage::kRead);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {Storage1, Storage2}, StreamName, &stream)) return 0;
  return SizeOf(stream);
}

int32_t StgReadStream(const std::string& FileName, const std::string& StorageName,
                      const std::string& StreamName, void* Buffer, int32_t Capacity) {
  auto file = CompoundFile::Open(FileName, storage::kRead);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {StorageName}, StreamName, &stream)) return 0;
  return ReadFrom(stream, Buffer, Capacity);
}

int32_t StgReadStream2(const std::string& FileName, const std::string& Storage1,
                       const std::string& Storage2, const std::string& StreamName, void* Buffer,
                       int32_t Capacity) {
  auto file = CompoundFile::Open(FileName, storage::kRead);
  Stream stream;
  if (!file || !OpenPath(file->Root(), {Storage1, Storage2}, StreamName, &stream)) return 0;
  return ReadFrom(stream, Buffer, Capacity);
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
  auto file = CompoundFile::Open(FileName, storage::kReadWrite);
  if (!file) return false;
  return file->Root().DestroyElement(W(Name));
}

bool StgDeleteElement2(const std::string& FileName, const std::string& StorageName,
                       const std::string& Name) {
  auto file = CompoundFile::Open(FileName, storage::kReadWrite);
  if (!file) return false;
  Storage root = file->Root(), found;
  if (!root.OpenStorage(W(StorageName), storage::kReadWrite, &found)) return false;
  return found.DestroyElement(W(Name));
}

bool StgCopyFile(const std::string& SourceFile, const std::string& DestFile) {
  auto source = CompoundFile::Open(SourceFile, storage::kRead);
  if (!source) return false;
  // The destination's lock is taken before it is emptied: the source itself, under any name,
  // is locked by the open above and so can never be emptied here.
  // The copy is made under a hidden name and appears at DestFile only complete, in place of
  // what was there.
  auto dest = CompoundFile::Open(DestFile, storage::kCreate);
  if (!dest) return false;
  Storage from = source->Root(), to = dest->Root();
  return from.CopyTo(to) && dest->Close();
}

bool StgFileLocked(const std::string& FileName) {
  Error err = Error::None;
  auto file = CompoundFile::Open(FileName, storage::kRead, &err);
  return !file && err == Error::Locked;
}
