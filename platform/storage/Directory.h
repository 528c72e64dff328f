#pragma once
// The directory: 128-byte entries naming each storage and stream, its data's start and size,
// and the siblings of each storage kept as a red-black tree ordered by name. Entries are read
// a directory sector at a time, only when a lookup reaches them, and decoded as they are read.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/AllocationTable.h"
#include "platform/storage/CompoundFile.h"

namespace storage {

enum EntryType : uint8_t { kUnused = 0, kStorageEntry = 1, kStreamEntry = 2, kRootEntry = 5 };

// The fields a lookup reads come first and fill one cache line: a search down a sibling tree
// touches one line per entry it passes.
struct alignas(64) DirEntry {
  std::u16string name;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  uint8_t type = kUnused;
  uint8_t color = 1;  // 0 red, 1 black
  bool valid = true;
  uint32_t nameIndex = kNoStream;  // the directory's index of a storage's children, if any
  uint8_t raw[128];  // kept so that fields this system does not use are written back as read

  void Decode(bool version3);
  void Encode();
  void Clear();  // an unused entry
};

class Directory {
 public:
  Directory(AllocationTable& fat, Header& header) : fat_(fat), h_(header) {}
  bool Init();
  // The entry, read when first needed; false when it lies past the directory or is malformed.
  bool Get(uint32_t id, DirEntry** e);
  // The children of a storage in name order; false when its tree is damaged.
  bool Children(uint32_t storage, std::vector<uint32_t>* ids);
  // Finds a child by name: a tree search, then (for trees another writer left out of order)
  // a full walk. Sets *error to NotFound or Damaged on failure. A storage searched again, whose
  // children have all been read and form a well-ordered tree, is searched through a name index
  // instead (one probe); the index goes whenever the storage's children change.
  bool Find(uint32_t storage, std::u16string_view name, uint32_t* id, Error* error);
  // Makes ids the children of storage, rebuilt as a balanced red-black tree.
  bool SetChildren(uint32_t storage, std::vector<uint32_t> ids);
  // A cleared, unused entry marked changed: first among the sectors already read (at or after
  // near, so that a storage's children stay side by side), then in the directory's last
  // sectors, and only then in every sector from the start; when none is unused the directory
  // grows.
  bool Allocate(uint32_t near, uint32_t* id);
  bool Release(uint32_t id);
  void Touch(uint32_t id) { dirty_.insert(id); }
  bool Flush();

 private:
  uint32_t PerSector() const { return fat_.SectorSize() / 128; }
  // A storage's children by name: an open-addressing table of (name hash, id), a power of two
  // in size and never more than half full.
  struct NameIndex {
    std::vector<std::pair<uint32_t, uint32_t>> slots;  // empty: not built
    bool tried = false;           // a build was tried and met an unread entry,
    uint32_t readsAtLastTry = 0;  // when the directory had had this many reads
    bool unordered = false;       // the tree is not strictly ordered: searched without index
  };
  enum class Walk { Done, Damaged, Unread };
  // The children of a storage in name order; with loadedOnly, an entry whose sector has not
  // been read stops the walk (Unread) instead of being read.
  Walk WalkChildren(uint32_t storage, bool loadedOnly, std::vector<uint32_t>* ids);
  // The index of storage p (entry id), built now when it can be; nullptr when it is not there.
  const NameIndex* IndexOf(uint32_t id, DirEntry& p);
  void DropIndex(DirEntry& p);
  // The entries of the directory sector at chain position pos, nullptr when not read yet.
  DirEntry* Sector(uint32_t pos) const { return pos < sectors_.size() ? sectors_[pos].get() : nullptr; }
  // A sector's entries, made for position pos.
  DirEntry* NewSector(uint32_t pos);
  // The directory sector at chain position pos, with its neighbours in an aligned block of
  // `block` sectors (0: 4 KB) as far as they lie side by side in the file.
  bool ReadSectors(uint32_t pos, uint32_t block = 0);
  uint64_t MaxEntries() const { return static_cast<uint64_t>(fat_.SectorCount()) * PerSector(); }

  AllocationTable& fat_;
  Header& h_;
  Chain chain_;
  // The decoded entries of each directory sector read or grown, by chain position: an entry is
  // found by its id alone, and pointers to it stay valid while the tables live.
  std::vector<std::unique_ptr<DirEntry[]>> sectors_;
  uint32_t reads_ = 0;  // directory reads so far
  std::vector<NameIndex> index_;        // by DirEntry::nameIndex
  std::vector<uint32_t> unusedIndexes_;  // places in index_ dropped
  std::set<uint32_t> dirty_;
  std::set<uint32_t> free_;  // unused entries of the sectors read so far
  uint32_t scanned_ = 0;     // sectors below this chain position have all been read
};

}  // namespace storage
