#include "platform/storage/CompoundFile.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/storage/FileState.h"
#include "platform/storage/TableCache.h"
#include "platform/text/Text.h"

namespace storage {

bool IsValidName(std::u16string_view name) {
  if (name.empty() || name.size() > 31) return false;
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) return false;
  return true;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = text::SimpleUpper(a[i]), y = text::SimpleUpper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// ---- the file ----

FileState::FileState(std::unique_ptr<FileIo> file)
    : FileState(std::move(file), nullptr) {}

FileState::FileState(std::unique_ptr<FileIo> file, std::shared_ptr<Tables> kept)
    : io(std::move(file)),
      tables(kept ? std::move(kept) : std::make_shared<Tables>(*io)),
      header(tables->header),
      fat(tables->fat),
      mini(tables->mini),
      dir(tables->dir) {
  fat.BeginCall(*io);
  mini.BeginCall();
}

FileState::~FileState() {
  // A change held open (CompoundFile::Hold) is committed when the file is released.
  if (hold && modified && !broken) Commit();
  // A new file whose change failed never appears.
  if (broken) io->Abandon();
  if (!loaded || inconsistent || modified) return;
  // Tables read in a call that changed nothing describe the file as its open found it; after
  // changes they describe it as it is now.
  Stamp stamp = io->OpenStamp();
  timespec at = io->OpenTime();
  if (io->Changed() && !io->Restamp(&stamp, &at)) return;
  table_cache::Keep(stamp, at, std::move(tables));
}

bool FileState::Format() {
  Header h;
  h.numFatSectors = 1;
  h.difat[0] = 0;
  h.firstDirSector = 1;
  std::vector<uint8_t> bytes(512 * 3, 0);
  h.Serialize(bytes.data());
  uint8_t* fatSector = bytes.data() + 512;
  for (uint32_t i = 0; i < 128; ++i) Put32(fatSector + 4 * i, kFreeSect);
  Put32(fatSector, kFatSect);
  Put32(fatSector + 4, kEndOfChain);
  uint8_t* dirSector = bytes.data() + 1024;
  for (int i = 0; i < 4; ++i) {
    DirEntry e;
    e.Clear();
    if (i == 0) {
      e.name = u"Root Entry";
      e.type = kRootEntry;
      e.color = 1;
      e.start = kEndOfChain;
    }
    e.Encode();
    std::memcpy(dirSector + 128 * i, e.raw, 128);
  }
  return io->Truncate(0) && io->WriteAt(0, bytes.data(), bytes.size());
}

Error FileState::Load() {
  uint8_t bytes[512];
  if (io->Size() < 512 || !io->ReadAt(0, bytes, 512) || !header.Parse(bytes)) {
    // One that begins as a compound file does is one whose header or size is broken (cut short,
    // say), not another kind of file.
    const bool signed8 = io->Size() >= 8 && io->ReadAt(0, bytes, 8) && HasSignature(bytes);
    return signed8 ? Error::Damaged : Error::NotCompound;
  }
  std::memcpy(tables->headerBytes, bytes, 512);
  if (!fat.Init() || !dir.Init()) return Error::Damaged;
  DirEntry* root;
  if (!dir.Get(0, &root) || root->type != kRootEntry) return Error::Damaged;
  if (root->size > io->Size()) return Error::Damaged;
  mini.Init(root->start, root->size);
  return Error::None;
}

namespace {

// The root entry's modification time (a FILETIME), which the store raises at every commit: a
// change counter that tells kept tables from a changed file whatever the file's stamp says.
constexpr size_t kCounterAt = 108;

void RaiseCounter(DirEntry& root) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t filetime = static_cast<uint64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100 +
                            116444736000000000ull;
  const uint64_t was = Le64(root.raw + kCounterAt);
  Put64(root.raw + kCounterAt, std::max(was + 1, filetime));
}

}  // namespace

bool FileState::Commit() {
  if (!modified) return true;
  callChanged = true;  // a commit that fails takes the whole change with it
  DirEntry* root;
  if (!dir.Get(0, &root)) return Fail(Error::Damaged);
  if (mini.RootChanged()) {
    root->start = mini.RootStart();
    root->size = mini.RootSize();
  }
  RaiseCounter(*root);
  dir.Touch(0);
  if (!mini.Flush() || !dir.Flush() || !fat.Flush()) return Fail(Error::Io);
  uint8_t bytes[512];
  header.Serialize(bytes);
  const bool headerChanged = std::memcmp(bytes, tables->headerBytes, 512) != 0;
  if (headerChanged && !io->WriteAt(0, bytes, 512)) return Fail(Error::Io);
  Error why;
  if (!io->Commit(((static_cast<uint64_t>(header.firstDirSector) + 1) << header.sectorShift) + kCounterAt, &why))
    return Fail(why);
  if (headerChanged) std::memcpy(tables->headerBytes, bytes, 512);
  // Space freed by this change may be used again now that nothing on the disk points at it.
  fat.EndCall();
  mini.EndCall();
  modified = callChanged = false;
  return true;
}

namespace {

// Whether kept tables still describe the file: its header and root entry (with the change
// counter) read now are the ones the tables hold.
bool StillMatches(FileState& f) {
  const uint32_t ss = f.header.SectorSize();
  const uint64_t rootAt = (static_cast<uint64_t>(f.header.firstDirSector) + 1) * ss;
  DirEntry* root;
  if (!f.dir.Get(0, &root)) return false;
  uint8_t buf[1536];
  if (rootAt + 128 <= sizeof buf) {
    // A file that this store wrote: header and root entry in one read.
    if (!f.io->ReadAt(0, buf, rootAt + 128)) return false;
    return std::memcmp(buf, f.tables->headerBytes, 512) == 0 &&
           std::memcmp(buf + rootAt, root->raw, 128) == 0;
  }
  return f.io->ReadAt(0, buf, 512) && std::memcmp(buf, f.tables->headerBytes, 512) == 0 &&
         f.io->ReadAt(rootAt, buf + 512, 128) && std::memcmp(buf + 512, root->raw, 128) == 0;
}

}  // namespace

std::unique_ptr<CompoundFile> CompoundFile::Open(const std::string& path, Mode mode,
                                                 Error* error) {
  Error dummy;
  if (!error) error = &dummy;
  *error = Error::None;
  if (mode != kRead && mode != kReadWrite && mode != kCreate && mode != kCreateNew) {
    *error = Error::Io;
    return nullptr;
  }
  std::unique_ptr<FileIo> io = FileIo::Open(path, mode, error);
  if (!io) return nullptr;
  const bool create = mode == kCreate || mode == kCreateNew;
  bool proven = false;
  std::shared_ptr<Tables> kept = create ? nullptr : table_cache::Take(io->OpenStamp(), &proven);
  auto state = std::make_shared<FileState>(std::move(io), kept);
  if (kept && !proven && !StillMatches(*state)) kept = nullptr;
  if (!kept && !create) {
    // A change that a crash left half done is undone before anything is read. Kept tables that
    // still match show that nothing has been changed since their journal was empty (a change
    // writes its counter first, an undo puts it back last).
    std::unique_ptr<FileIo> file = std::move(state->io);
    if (!file->Recover(error)) return nullptr;
    state = std::make_shared<FileState>(std::move(file), nullptr);
  }
  if (create && !state->Format()) {
    // A new file that could not be formatted never appears.
    *error = state->io->ChangeFault();
    state->io->Abandon();
    return nullptr;
  }
  if (!kept) *error = state->Load();
  if (*error != Error::None) return nullptr;
  state->loaded = true;
  return std::unique_ptr<CompoundFile>(new CompoundFile(std::move(state)));
}

CompoundFile::~CompoundFile() = default;

void CompoundFile::Hold() { file_->hold = true; }

bool CompoundFile::Commit() { return file_->Usable() && file_->Commit(); }

void CompoundFile::Drop() {
  FileState& f = *file_;
  if (f.modified) f.DropChanges();
  f.hold = false;
}

bool CompoundFile::Close() {
  FileState& f = *file_;
  if (f.hold && f.modified && !f.broken) f.Commit();
  if (f.broken) {
    f.io->Abandon();
    return false;
  }
  Error why = Error::None;
  return f.io->Finish(&why) || f.Fail(why);
}

Storage CompoundFile::Root() {
  Storage s;
  s.file_ = file_;
  s.id_ = 0;
  return s;
}

// ---- helpers on entries ----

namespace {

// Frees the data of a stream entry. A chain already marked free (left so by an older writer
// that died before it wrote the directory) frees nothing: its sectors may be another stream's.
bool FreeData(FileState& f, const DirEntry& e) {
  if (e.type != kStreamEntry) return true;
  if (e.size == 0) return true;
  if (e.size < kMiniStreamCutoff)
    return f.mini.FreeChain(e.start, static_cast<uint32_t>((e.size + kMiniSectorSize - 1) / kMiniSectorSize));
  const uint64_t ss = f.fat.SectorSize();
  if (e.size > static_cast<uint64_t>(f.fat.SectorCount()) * ss) return true;  // no such chain
  return f.fat.FreeChain(e.start, static_cast<uint32_t>((e.size + ss - 1) / ss));
}

// Frees an entry and everything below it.
bool DestroyTree(FileState& f, uint32_t id) {
  std::vector<uint32_t> work{id};
  std::unordered_set<uint32_t> seen;
  while (!work.empty()) {
    uint32_t cur = work.back();
    work.pop_back();
    if (!seen.insert(cur).second) return false;
    DirEntry* e;
    if (!f.dir.Get(cur, &e)) return false;
    if (e->type == kStorageEntry) {
      std::vector<uint32_t> kids;
      if (!f.dir.Children(cur, &kids)) return false;
      work.insert(work.end(), kids.begin(), kids.end());
    } else if (!FreeData(f, *e)) {
      return false;
    }
    if (!f.dir.Release(cur)) return false;
  }
  return true;
}

bool CheckedSize(FileState& f, const DirEntry& e, uint64_t* size, Error* error) {
  if (e.size > 0x7FFFFFFF) {
    *error = Error::TooLarge;
    return false;
  }
  // A size the file cannot hold is damage; it must never size a caller's allocation.
  uint64_t room = e.size < kMiniStreamCutoff ? f.mini.RootSize() : f.io->Size();
  if (e.size > room) {
    *error = Error::Damaged;
    return false;
  }
  *size = e.size;
  return true;
}

bool ReadData(FileState& f, const DirEntry& e, uint8_t* out, size_t n) {
  if (n == 0) return true;
  if (e.size < kMiniStreamCutoff) return f.mini.Read(e.start, static_cast<uint32_t>(n), out);
  Chain chain;
  chain.Reset(&f.fat, e.start);
  const uint32_t ss = f.fat.SectorSize();
  const uint32_t sectors = static_cast<uint32_t>((n + ss - 1) / ss);
  uint32_t runStart = 0, runLength = 0, runPos = 0;
  auto transfer = [&]() -> bool {
    if (runLength == 0) return true;
    uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(runLength) * ss,
                                        n - static_cast<uint64_t>(runPos) * ss);
    // A stream's bytes must all be in the file: a file cut short is damaged, not zero-filled.
    return f.io->ReadAt(f.fat.Offset(runStart), out + static_cast<size_t>(runPos) * ss, bytes);
  };
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // (first sector, length) of each transfer
  for (uint32_t i = 0; i < sectors; ++i) {
    uint32_t s;
    if (!chain.SectorAt(i, &s) || !f.fat.IsSector(s)) return false;
    if (runLength > 0 && s == runStart + runLength) {
      ++runLength;
    } else {
      if (!transfer()) return false;
      if (runLength > 0) runs.emplace_back(runStart, runLength);
      runStart = s;
      runLength = 1;
      runPos = i;
    }
  }
  if (!transfer()) return false;
  runs.emplace_back(runStart, runLength);
  // A chain that meets a sector twice, or that loops after the bytes its size needs, is damaged.
  std::sort(runs.begin(), runs.end());
  for (size_t i = 1; i < runs.size(); ++i)
    if (static_cast<uint64_t>(runs[i - 1].first) + runs[i - 1].second > runs[i].first) return false;
  uint32_t length;
  return chain.Length(&length);
}

bool WriteData(FileState& f, DirEntry& e, const uint8_t* data, size_t n) {
  e.start = kEndOfChain;
  e.size = 0;
  if (n == 0) return true;
  if (n < kMiniStreamCutoff) {
    if (!f.mini.Write(data, static_cast<uint32_t>(n), &e.start)) return false;
    e.size = n;
    return true;
  }
  const uint32_t ss = f.fat.SectorSize();
  const uint32_t sectors = static_cast<uint32_t>((n + ss - 1) / ss);
  uint32_t prev = kEndOfChain, runStart = 0, runLength = 0, runPos = 0;
  auto transfer = [&]() -> bool {
    if (runLength == 0) return true;
    uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(runLength) * ss,
                                        n - static_cast<uint64_t>(runPos) * ss);
    return f.io->WriteAt(f.fat.Offset(runStart), data + static_cast<size_t>(runPos) * ss, bytes);
  };
  for (uint32_t i = 0; i < sectors; ++i) {
    uint32_t s;
    if (!f.fat.Allocate(&s)) return false;
    if (prev == kEndOfChain) {
      e.start = s;
    } else if (!f.fat.Set(prev, s)) {
      return false;
    }
    prev = s;
    if (runLength > 0 && s == runStart + runLength) {
      ++runLength;
    } else {
      if (!transfer()) return false;
      runStart = s;
      runLength = 1;
      runPos = i;
    }
  }
  if (!transfer()) return false;
  e.size = n;
  return true;
}

}  // namespace

// ---- streams ----

Error Stream::LastError() const { return file_ ? file_->lastError : Error::None; }

bool Stream::Stat(uint64_t* size) {
  if (!file_ || !file_->Usable()) return false;
  DirEntry* e;
  if (!file_->dir.Get(id_, &e)) return file_->Fail(Error::Damaged);
  Error err;
  if (!CheckedSize(*file_, *e, size, &err)) return file_->Fail(err);
  return true;
}

bool Stream::Read(void* buffer, size_t capacity, size_t* bytesRead) {
  *bytesRead = 0;
  uint64_t size;
  if (!Stat(&size)) return false;
  DirEntry* e;
  file_->dir.Get(id_, &e);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, capacity));
  if (!ReadData(*file_, *e, static_cast<uint8_t*>(buffer), n)) return file_->Fail(Error::Damaged);
  *bytesRead = n;
  return true;
}

bool Stream::Write(const void* data, size_t size) {
  if (!file_ || !file_->Usable()) return false;
  FileState& f = *file_;
  if (!f.io->Writable()) return f.Fail(Error::ReadOnly);
  if (size > 0x7FFFFFFF) return f.Fail(Error::TooLarge);
  DirEntry* e;
  if (!f.dir.Get(id_, &e) || e->type != kStreamEntry) return f.Fail(Error::Damaged);
  f.Change();
  if (!FreeData(f, *e)) return f.Fail(Error::Damaged);
  if (!WriteData(f, *e, static_cast<const uint8_t*>(data), size)) return f.Fail(Error::Io);
  f.dir.Touch(id_);
  return f.EndCall();
}

// ---- storages ----

Error Storage::LastError() const { return file_ ? file_->lastError : Error::None; }

namespace {

bool OpenChild(FileState& f, uint32_t parent, std::u16string_view name, Mode mode,
               uint8_t type, uint32_t* id) {
  if (!f.Usable()) return false;
  if (mode != kRead && mode != kReadWrite) return f.Fail(Error::Io);
  if (mode == kReadWrite && !f.io->Writable()) return f.Fail(Error::ReadOnly);
  if (!IsValidName(name)) return f.Fail(Error::NotFound);
  Error err;
  if (!f.dir.Find(parent, name, id, &err)) return f.Fail(err);
  DirEntry* e;
  f.dir.Get(*id, &e);
  if (e->type != type) return f.Fail(Error::WrongType);
  return true;
}

// Creates an empty child, replacing an element of the same name. Not committed.
bool CreateChild(FileState& f, uint32_t parent, std::u16string_view name, uint8_t type,
                 uint32_t* id) {
  if (!f.Usable()) return false;
  if (!f.io->Writable()) return f.Fail(Error::ReadOnly);
  if (!IsValidName(name)) return f.Fail(Error::InvalidName);
  std::vector<uint32_t> kids;
  if (!f.dir.Children(parent, &kids)) return f.Fail(Error::Damaged);
  f.Change();
  for (size_t i = 0; i < kids.size(); ++i) {
    DirEntry* e;
    f.dir.Get(kids[i], &e);
    if (CompareNames(name, e->name) == 0) {
      if (!DestroyTree(f, kids[i])) return f.Fail(Error::Damaged);
      kids.erase(kids.begin() + i);
      break;
    }
  }
  // A new small stream's data goes after its siblings' (the last written) where there is room.
  uint32_t near = kEndOfChain;
  for (uint32_t kid : kids) {
    DirEntry* e;
    f.dir.Get(kid, &e);
    if (e->type == kStreamEntry && e->size > 0 && e->size < kMiniStreamCutoff &&
        (near == kEndOfChain || e->start > near))
      near = e->start;
  }
  if (near != kEndOfChain) f.mini.Near(near);
  DirEntry* e;
  if (!f.dir.Allocate(parent, id) || !f.dir.Get(*id, &e)) return f.Fail(Error::Damaged);
  e->name.assign(name);
  e->type = type;
  e->color = 1;
  e->start = type == kStreamEntry ? kEndOfChain : 0;
  e->size = 0;
  kids.push_back(*id);
  if (!f.dir.SetChildren(parent, kids)) return f.Fail(Error::Damaged);
  return true;
}

}  // namespace

bool Storage::OpenStorage(std::u16string_view name, Mode mode, Storage* out) {
  if (!file_) return false;
  uint32_t id;
  if (!OpenChild(*file_, id_, name, mode, kStorageEntry, &id)) return false;
  out->file_ = file_;
  out->id_ = id;
  return true;
}

bool Storage::OpenStream(std::u16string_view name, Mode mode, Stream* out) {
  if (!file_) return false;
  uint32_t id;
  if (!OpenChild(*file_, id_, name, mode, kStreamEntry, &id)) return false;
  out->file_ = file_;
  out->id_ = id;
  return true;
}

bool Storage::CreateStorage(std::u16string_view name, Storage* out) {
  if (!file_) return false;
  uint32_t id;
  if (!CreateChild(*file_, id_, name, kStorageEntry, &id) || !file_->EndCall()) return false;
  out->file_ = file_;
  out->id_ = id;
  return true;
}

bool Storage::CreateStream(std::u16string_view name, Stream* out) {
  if (!file_) return false;
  uint32_t id;
  if (!CreateChild(*file_, id_, name, kStreamEntry, &id) || !file_->EndCall()) return false;
  out->file_ = file_;
  out->id_ = id;
  return true;
}

bool Storage::EnumElements(std::vector<ElementInfo>* out) {
  out->clear();
  if (!file_ || !file_->Usable()) return false;
  std::vector<uint32_t> kids;
  if (!file_->dir.Children(id_, &kids)) return file_->Fail(Error::Damaged);
  for (uint32_t id : kids) {
    DirEntry* e;
    file_->dir.Get(id, &e);
    out->push_back({e->name, static_cast<ElementType>(e->type)});
  }
  return true;
}

bool Storage::DestroyElement(std::u16string_view name) {
  if (!file_ || !file_->Usable()) return false;
  FileState& f = *file_;
  if (!f.io->Writable()) return f.Fail(Error::ReadOnly);
  if (!IsValidName(name)) return f.Fail(Error::NotFound);
  std::vector<uint32_t> kids;
  if (!f.dir.Children(id_, &kids)) return f.Fail(Error::Damaged);
  for (size_t i = 0; i < kids.size(); ++i) {
    DirEntry* e;
    f.dir.Get(kids[i], &e);
    if (CompareNames(name, e->name) != 0) continue;
    f.Change();
    if (!DestroyTree(f, kids[i])) return f.Fail(Error::Damaged);
    kids.erase(kids.begin() + i);
    if (!f.dir.SetChildren(id_, kids)) return f.Fail(Error::Damaged);
    return f.EndCall();
  }
  return f.Fail(Error::NotFound);
}

namespace {

// Copies the children of (src, from) into (dst, to). Every source entry is copied once: an
// entry met again (a storage inside itself, or shared by two storages) is damage, and copying it
// again could take time without end. Storages nest at most 256 deep here: deeper nesting only
// comes from a damaged file and would exhaust the stack.
bool CopyChildren(FileState& src, uint32_t from, FileState& dst, uint32_t to, int depth,
                  std::unordered_set<uint32_t>* seen) {
  if (depth > 256) return src.Fail(Error::Damaged);
  std::vector<uint32_t> kids;
  if (!src.dir.Children(from, &kids)) return src.Fail(Error::Damaged);
  for (uint32_t kid : kids) {
    if (!seen->insert(kid).second) return src.Fail(Error::Damaged);
    DirEntry* e;
    src.dir.Get(kid, &e);
    const std::u16string name = e->name;
    const uint8_t type = e->type;
    uint32_t made;
    if (type == kStorageEntry) {
      if (!CreateChild(dst, to, name, kStorageEntry, &made)) return false;
      if (!CopyChildren(src, kid, dst, made, depth + 1, seen)) return false;
      continue;
    }
    uint64_t size;
    Error err;
    if (!CheckedSize(src, *e, &size, &err)) return src.Fail(err);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!ReadData(src, *e, bytes.data(), bytes.size())) return src.Fail(Error::Damaged);
    if (!CreateChild(dst, to, name, kStreamEntry, &made)) return false;
    DirEntry* d;
    dst.dir.Get(made, &d);
    if (!WriteData(dst, *d, bytes.data(), bytes.size())) return dst.Fail(Error::Io);
    dst.dir.Touch(made);
  }
  return true;
}

}  // namespace

bool Storage::CopyTo(Storage& dest) {
  if (!file_ || !dest.file_ || !file_->Usable() || !dest.file_->Usable()) return false;
  // Copying into the same file could copy its own copies without end.
  if (file_ == dest.file_) return file_->Fail(Error::Locked);
  if (!dest.file_->io->Writable()) return dest.file_->Fail(Error::ReadOnly);
  std::unordered_set<uint32_t> seen{id_};
  if (!CopyChildren(*file_, id_, *dest.file_, dest.id_, 0, &seen)) {
    FileState& d = *dest.file_;
    if (d.io->Unpublished()) {
      // A new file a copy could not fill never appears.
      d.callChanged = true;
      return d.Fail(file_->lastError != Error::None ? file_->lastError : Error::Io);
    }
    d.EndCall();  // what was copied stays, as with any direct-mode change
    return false;
  }
  return dest.file_->EndCall();
}

}  // namespace storage
