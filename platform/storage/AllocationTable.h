#pragma once
// The sector allocation table and its index (the DIFAT): which sector follows which in a chain,
// which sectors are free. Table sectors are read on demand, as many side by side as a walk needs
// in one read, and only the ones written back are marked dirty. When the table grows it moves
// to one run of sectors, so that it can be read back in a few large reads.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/storage/FileIo.h"
#include "platform/storage/Header.h"

namespace storage {

class AllocationTable {
 public:
  AllocationTable(FileIo& io, Header& header) : io_(&io), h_(header) {}
  // Starts a call on another open of the same, unchanged file.
  void BeginCall(FileIo& io) {
    io_ = &io;
    held_.clear();
  }
  // Checks the header's counts against the file's size.
  bool Init();
  uint32_t SectorSize() const { return 1u << h_.sectorShift; }
  uint32_t SectorCount() const { return sectorCount_; }
  uint64_t Offset(uint32_t s) const { return (static_cast<uint64_t>(s) + 1) << h_.sectorShift; }
  bool IsSector(uint32_t s) const { return s < sectorCount_; }
  FileIo& Io() { return *io_; }

  // Part of a sector; the last sector of a file may be cut short (the rest reads as zeros).
  bool Read(uint32_t s, uint32_t off, void* buf, uint32_t n) const;
  bool Write(uint32_t s, uint32_t off, const void* buf, uint32_t n);

  // The entry of sector s; false when s is not a sector of the file or its table is unreadable.
  bool Next(uint32_t s, uint32_t* next);
  // How many steps (at most max) a chain at s takes to its immediate successors: the largest k
  // with entry(s + i) == s + i + 1 for every i < k.
  bool Run(uint32_t s, uint32_t max, uint32_t* k);
  bool Set(uint32_t s, uint32_t value);
  // A free sector (reused first, else appended to the file), marked end of chain.
  bool Allocate(uint32_t* s);
  // Links n new sectors first .. first + n - 1, in that order, after tail (kEndOfChain: they
  // start a new chain), the last marked end of chain. They are the free sectors right after
  // tail when there are n of them, else a run appended to the file.
  bool ExtendChain(uint32_t tail, uint32_t n, uint32_t* first);
  // Frees the chain of a stream that needs `length` sectors. A chain already marked free, or one
  // of another length, frees nothing: it comes from an older writer that died between its
  // tables and its directory, and its sectors may be another stream's by now (they become lost
  // space). Freed sectors are not reused before EndCall.
  bool FreeChain(uint32_t start, uint32_t length);
  // A change was committed: what it freed may be reused. The search for free sectors passed
  // over them while they were held, so it starts again at the first of them.
  void EndCall() {
    if (!held_.empty()) freeHint_ = std::min(freeHint_, held_.front());
    held_.clear();
  }
  // Writes the changed table sectors and grows the file over every allocated sector.
  bool Flush();
  // The table holds sectors past the file's end: the file was cut short, and nothing is
  // appended to it (found when a change first needs to append).
  bool CutShort() const { return cutShort_; }

 private:
  uint32_t PerSector() const { return SectorSize() / 4; }
  bool FatLocation(uint32_t index, uint32_t* loc);
  bool LoadDifat(uint32_t count);  // makes sure `count` DIFAT sectors are decoded
  // Loads table sector index, and with it up to want - 1 more that follow it in the file.
  bool LoadFat(uint32_t index, uint32_t want = 1);
  // The loaded table sector holding entry s, read with up to want - 1 more after it.
  bool Entries(uint32_t s, uint32_t** entries, uint32_t want = 1);
  // Moves the table to a longer run of its own, with room for n more sectors after it.
  bool GrowTable(uint32_t room);
  bool MakeRoom(uint32_t n);  // grows the table until n more sectors can be appended
  bool TailFree();            // no entry past the file's last sector is in use
  bool Held(uint32_t s) const;  // freed by the change in progress, not to be reused yet
  void Reserve(uint32_t fatSectors);

  FileIo* io_;
  Header& h_;
  uint32_t sectorCount_ = 0;
  std::unique_ptr<uint32_t[]> table_;   // numFatSectors x PerSector entries
  uint32_t tableCapacity_ = 0;          // in table sectors
  std::vector<uint8_t> state_;          // per table sector: 0 unread, 1 read, 2 changed
  std::vector<uint32_t> difatSectors_;  // locations of the DIFAT sectors decoded so far
  uint32_t difatNext_ = kEndOfChain;    // the link out of the last decoded DIFAT sector
  std::vector<uint32_t> difatEntries_;  // table sector locations beyond the header's 109
  std::vector<uint8_t> difatDirty_;
  uint32_t freeHint_ = 0;
  uint32_t readAhead_ = 32;             // table sectors the next load reads at least
  std::vector<uint32_t> held_;          // sorted
  bool tailFree_ = false;               // checked: nothing past the last sector is in use
  bool cutShort_ = false;
};

// A chain of sectors read as far as it is needed. Contiguous stretches are kept as runs, so
// finding a position costs one step per break in the chain, not per sector. A chain that comes
// back to a sector it already holds is damaged from that position on: the positions before it
// stay readable, none after it does.
class Chain {
 public:
  void Reset(AllocationTable* fat, uint32_t start);
  uint32_t Start() const { return start_; }
  // The sector at position pos; false when the chain is shorter or damaged.
  bool SectorAt(uint32_t pos, uint32_t* sector);
  // The chain's full length; false when it is damaged (a loop, a sector past the end).
  bool Length(uint32_t* n);
  // Records that s was linked after the chain's last sector (the table is already updated).
  void Appended(uint32_t s);

 private:
  bool Step(uint32_t want);  // extends the known part by up to want; false at the end or on damage
  // How many of the sectors from, from + 1, ... (at most n) no run holds yet.
  uint32_t Unclaimed(uint32_t from, uint32_t n) const;
  void Claim(uint32_t sector, uint32_t n);  // records sectors as held by the chain
  struct RunOf {
    uint32_t pos, sector, len;
  };
  AllocationTable* fat_ = nullptr;
  uint32_t start_ = kEndOfChain;
  std::vector<RunOf> runs_;
  size_t lastRun_ = 0;  // the run of the last position found
  std::map<uint32_t, uint32_t> held_;  // the sectors of the known part: first sector -> count
  uint32_t known_ = 0;
  bool ended_ = false;
  bool damaged_ = false;
};

}  // namespace storage
