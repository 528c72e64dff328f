#pragma once
// Small streams (under 4096 bytes) live in 64-byte mini sectors inside one regular stream, the
// mini stream, whose sectors the mini allocation table chains.
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/storage/AllocationTable.h"

namespace storage {

class MiniStream {
 public:
  MiniStream(AllocationTable& fat, Header& header) : fat_(fat), h_(header) {}
  // rootStart and rootSize come from the root directory entry.
  bool Init(uint32_t rootStart, uint64_t rootSize);
  // The first n bytes of the small stream starting at mini sector start.
  bool Read(uint32_t start, uint32_t n, uint8_t* out);
  bool Write(const uint8_t* data, uint32_t size, uint32_t* start);
  // Frees the chain of a small stream that needs `length` mini sectors; one already marked free
  // or of another length frees nothing (see AllocationTable::FreeChain). Freed mini sectors are
  // not reused before EndCall.
  bool FreeChain(uint32_t start, uint32_t length);
  // A change was committed: what it freed may be reused.
  void EndCall();
  // Forgets the previous call's placement hints.
  void BeginCall() { hasNear_ = nearTried_ = tailTried_ = false; }
  // New small streams go at or after mini sector m when there is room (next to a sibling).
  void Near(uint32_t m) { near_ = m, hasNear_ = true; }
  bool Flush();
  uint32_t RootStart() const { return data_.Start(); }
  uint64_t RootSize() const { return static_cast<uint64_t>(count_) * kMiniSectorSize; }
  bool RootChanged() const { return rootChanged_; }

 private:
  uint32_t PerSector() const { return fat_.SectorSize() / 4; }
  bool Entries(uint32_t m, uint32_t** e);
  bool Next(uint32_t m, uint32_t* next);
  bool Set(uint32_t m, uint32_t value);
  // A free mini sector: first among the table sectors already read (at or after the sibling
  // hint), then in the table sectors next to the hint, then at the end of the mini stream, and
  // only then in every table sector from the start; when none is free the mini stream grows.
  bool Allocate(uint32_t* m);
  bool Load(uint32_t pos);  // reads table sector pos (when the mini stream reaches it)
  // Reads the table sectors pos .. pos + n - 1 not read yet, those side by side in one read.
  bool LoadMany(uint32_t pos, uint32_t n);
  void Insert(uint32_t pos, std::vector<uint32_t> entries);  // a table sector just read
  bool Grow();  // adds free mini sectors at the end of the mini stream
  bool Locate(uint32_t m, uint64_t* fileOffset);  // where mini sector m lies in the file
  bool Transfer(uint32_t start, uint32_t n, uint8_t* in, const uint8_t* out);

  AllocationTable& fat_;
  Header& h_;
  Chain table_;  // the mini allocation table's sectors
  Chain data_;   // the mini stream's sectors
  uint32_t count_ = 0;  // mini sectors in the mini stream
  std::unordered_map<uint32_t, std::vector<uint32_t>> entries_;  // by table sector position
  // The entries of each position in entries_, found without a hash lookup (a chain read takes
  // one lookup per mini sector). A position's entries, once there, are never replaced.
  std::vector<uint32_t*> direct_;
  void Direct(uint32_t pos);  // records where the entries of pos are
  std::set<uint32_t> dirty_;
  std::set<uint32_t> free_;  // the free mini sectors of the table sectors read so far
  std::vector<uint32_t> held_;  // freed by the change in progress
  uint32_t scanned_ = 0;     // table sectors below this position have all been read
  uint32_t near_ = 0;
  bool hasNear_ = false, nearTried_ = false, tailTried_ = false;
  bool rootChanged_ = false;
};

}  // namespace storage
