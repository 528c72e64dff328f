#pragma once
// The directory: 128-byte entries naming each storage and stream, its data's start and size,
// and the siblings of each storage kept as a red-black tree ordered by name. Entries are read
// a directory sector at a time, only when a lookup reaches them.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/storage/AllocationTable.h"
#include "platform/storage/CompoundFile.h"

namespace storage {

enum EntryType : uint8_t { kUnused = 0, kStorageEntry = 1, kStreamEntry = 2, kRootEntry = 5 };

struct DirEntry {
  uint8_t raw[128];  // kept so that fields this system does not use are written back as read
  std::u16string name;
  uint8_t type = kUnused;
  uint8_t color = 1;  // 0 red, 1 black
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
  bool valid = true;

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
  // a full walk. Sets *error to NotFound or Damaged on failure.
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
  // The raw directory sector at chain position pos, with its neighbours in an aligned block of
  // `block` sectors (0: 4 KB) as far as they lie side by side in the file.
  bool ReadSectors(uint32_t pos, uint32_t block = 0);
  uint64_t MaxEntries() const { return static_cast<uint64_t>(fat_.SectorCount()) * PerSector(); }

  AllocationTable& fat_;
  Header& h_;
  Chain chain_;
  std::unordered_map<uint32_t, DirEntry> entries_;
  std::unordered_map<uint32_t, std::vector<uint8_t>> sectors_;  // raw, by chain position
  std::set<uint32_t> dirty_;
  std::set<uint32_t> free_;  // unused entries of the sectors read so far
  uint32_t scanned_ = 0;     // sectors below this chain position have all been read
};

}  // namespace storage
