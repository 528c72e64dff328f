#include "platform/storage/AllocationTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace storage {

static_assert(std::endian::native == std::endian::little,
              "table sectors are read straight into memory");

bool AllocationTable::Init() {
  const uint32_t ss = SectorSize();
  const uint64_t size = io_->Size();
  const uint64_t fileSectors = size > ss ? (size - ss + ss - 1) / ss : 0;
  const uint64_t per = PerSector();
  if (h_.numFatSectors > fileSectors || h_.numDifatSectors > fileSectors ||
      h_.numMiniFatSectors > fileSectors)
    return false;
  if (h_.numFatSectors > kHeaderDifatCount + static_cast<uint64_t>(h_.numDifatSectors) * (per - 1))
    return false;
  sectorCount_ = static_cast<uint32_t>(std::min<uint64_t>(fileSectors, h_.numFatSectors * per));
  Reserve(h_.numFatSectors);
  state_.assign(h_.numFatSectors, 0);
  difatNext_ = h_.firstDifatSector;
  return true;
}

void AllocationTable::Reserve(uint32_t fatSectors) {
  if (fatSectors <= tableCapacity_) return;
  uint32_t cap = std::max<uint32_t>(fatSectors, tableCapacity_ * 2);
  std::unique_ptr<uint32_t[]> t(new uint32_t[static_cast<size_t>(cap) * PerSector()]);
  if (table_)
    std::memcpy(t.get(), table_.get(), static_cast<size_t>(tableCapacity_) * SectorSize());
  table_ = std::move(t);
  tableCapacity_ = cap;
}

bool AllocationTable::Read(uint32_t s, uint32_t off, void* buf, uint32_t n) const {
  if (!IsSector(s) || off + static_cast<uint64_t>(n) > SectorSize()) return false;
  return io_->ReadAt(Offset(s) + off, buf, n, /*allowPastEnd=*/true);
}

bool AllocationTable::Write(uint32_t s, uint32_t off, const void* buf, uint32_t n) {
  if (!IsSector(s) || off + static_cast<uint64_t>(n) > SectorSize()) return false;
  return io_->WriteAt(Offset(s) + off, buf, n);
}

bool AllocationTable::LoadDifat(uint32_t count) {
  if (count > h_.numDifatSectors) return false;
  if (difatSectors_.size() >= count) return true;
  const uint32_t per = PerSector(), ss = SectorSize();
  const uint64_t fileSectors = io_->Size() > ss ? (io_->Size() - 1) / ss : 0;
  // This writer keeps the DIFAT sectors side by side: they are read together, and each link is
  // still followed (a sector read ahead is used only where the chain actually leads).
  std::vector<uint32_t> ahead;
  uint32_t aheadStart = difatNext_;
  if (count - difatSectors_.size() > 1 && aheadStart < fileSectors) {
    const uint64_t n = std::min<uint64_t>({count - difatSectors_.size(), fileSectors - aheadStart,
                                           (1u << 20) / ss});
    ahead.resize(static_cast<size_t>(n) * per);
    if (!io_->ReadAt(Offset(aheadStart), ahead.data(), static_cast<size_t>(n) * ss, true))
      return false;
  }
  std::vector<uint32_t> buf(per);
  while (difatSectors_.size() < count) {
    uint32_t loc = difatNext_;
    // A DIFAT sector must lie in the file, and a chain that comes back to one is damaged.
    if (loc >= fileSectors ||
        std::find(difatSectors_.begin(), difatSectors_.end(), loc) != difatSectors_.end())
      return false;
    const uint32_t* b;
    if (loc >= aheadStart && static_cast<uint64_t>(loc - aheadStart) * per < ahead.size()) {
      b = ahead.data() + static_cast<size_t>(loc - aheadStart) * per;
    } else {
      if (!io_->ReadAt(Offset(loc), buf.data(), ss, true)) return false;
      b = buf.data();
    }
    difatSectors_.push_back(loc);
    difatDirty_.push_back(0);
    difatEntries_.insert(difatEntries_.end(), b, b + per - 1);
    difatNext_ = b[per - 1];
  }
  return true;
}

bool AllocationTable::FatLocation(uint32_t index, uint32_t* loc) {
  if (index >= h_.numFatSectors) return false;
  if (index < kHeaderDifatCount) {
    *loc = h_.difat[index];
  } else {
    uint32_t i = index - kHeaderDifatCount;
    if (!LoadDifat(i / (PerSector() - 1) + 1)) return false;
    *loc = difatEntries_[i];
  }
  // Table sectors may lie past the sectors the table covers only in a broken file.
  const uint64_t fileSectors = io_->Size() > SectorSize() ? (io_->Size() - 1) / SectorSize() : 0;
  return *loc < fileSectors || (state_[index] == 2);
}

bool AllocationTable::LoadFat(uint32_t index, uint32_t want) {
  if (index >= state_.size()) return false;
  if (state_[index]) return true;
  uint32_t loc;
  if (!FatLocation(index, &loc)) return false;
  // Sectors that follow each other in the file come in one read: what the walk needs, and at
  // least twice what was read before (so a walk over the whole table takes a few reads), at
  // most a megabyte.
  const uint32_t limit = std::clamp<uint32_t>(std::max(want, readAhead_), 1, (1u << 20) / SectorSize());
  // Table sectors past the ones covering the file's sectors hold nothing to read.
  const uint32_t used = std::max<uint32_t>(index + 1, (sectorCount_ + PerSector() - 1) / PerSector());
  uint32_t n = 1;
  while (n < limit && index + n < state_.size() && index + n < used && !state_[index + n]) {
    uint32_t next;
    if (!FatLocation(index + n, &next) || next != loc + n) break;
    ++n;
  }
  if (!io_->ReadAt(Offset(loc), table_.get() + static_cast<size_t>(index) * PerSector(),
                  static_cast<size_t>(n) * SectorSize(), true))
    return false;
  std::fill(state_.begin() + index, state_.begin() + index + n, 1);
  readAhead_ = std::min<uint32_t>(std::max(readAhead_, n) * 2, (1u << 20) / SectorSize());
  return true;
}

bool AllocationTable::Entries(uint32_t s, uint32_t** entries, uint32_t want) {
  if (!IsSector(s)) return false;
  uint32_t index = s / PerSector();
  if (!LoadFat(index, want)) return false;
  *entries = table_.get() + static_cast<size_t>(index) * PerSector();
  return true;
}

bool AllocationTable::Next(uint32_t s, uint32_t* next) {
  uint32_t* e;
  if (!Entries(s, &e)) return false;
  *next = e[s % PerSector()];
  return true;
}

bool AllocationTable::Run(uint32_t s, uint32_t max, uint32_t* k) {
  const uint32_t per = PerSector();
  uint32_t done = 0;
  while (done < max) {
    uint32_t cur = s + done;
    uint32_t* e;
    const uint64_t want = (cur % per + static_cast<uint64_t>(max - done) + per - 1) / per;
    if (!Entries(cur, &e, static_cast<uint32_t>(std::min<uint64_t>(want, UINT32_MAX)))) break;
    uint32_t i = cur % per;
    uint32_t limit = std::min<uint64_t>(per, i + static_cast<uint64_t>(max - done));
    // Whole blocks of 16 are checked without branching, which the compiler vectorises.
    while (i + 16 <= limit) {
      uint32_t base = cur - (cur % per) + i + 1, acc = 0;
      for (uint32_t j = 0; j < 16; ++j) acc |= e[i + j] ^ (base + j);
      if (acc) break;
      i += 16;
    }
    uint32_t base = cur - (cur % per);
    while (i < limit && e[i] == base + i + 1) ++i;
    uint32_t taken = i - cur % per;
    done += taken;
    if (i < limit || taken == 0) break;
  }
  *k = done;
  return true;
}

bool AllocationTable::Set(uint32_t s, uint32_t value) {
  uint32_t* e;
  if (!Entries(s, &e)) return false;
  e[s % PerSector()] = value;
  state_[s / PerSector()] = 2;
  if (value == kFreeSect && s < freeHint_) freeHint_ = s;
  return true;
}

bool AllocationTable::Held(uint32_t s) const {
  return std::binary_search(held_.begin(), held_.end(), s);
}

bool AllocationTable::GrowTable(uint32_t room) {
  const uint32_t per = PerSector();
  const uint32_t old = h_.numFatSectors;
  // The table moves to a new run twice its length (or more, for room sectors), followed by the
  // DIFAT sectors it needs, so that it stays in one piece.
  auto difatFor = [&](uint64_t n) {
    return n > kHeaderDifatCount ? (n - kHeaderDifatCount + per - 2) / (per - 1) : 0;
  };
  uint64_t n = std::max<uint64_t>(2 * static_cast<uint64_t>(old), 1);
  while (sectorCount_ + n + difatFor(n) + room > n * per) n *= 2;
  const uint64_t d = difatFor(n);
  if (sectorCount_ + n + d + room > kMaxRegSect) return false;
  // The whole table and index are needed in memory before they move.
  for (uint32_t i = 0; i < old; ++i)
    if (!LoadFat(i, old - i)) return false;
  if (!LoadDifat(h_.numDifatSectors)) return false;
  std::vector<uint32_t> freed;
  for (uint32_t i = 0; i < old; ++i) {
    uint32_t loc;
    if (!FatLocation(i, &loc)) return false;
    freed.push_back(loc);
  }
  freed.insert(freed.end(), difatSectors_.begin(), difatSectors_.end());

  const uint32_t loc = sectorCount_;
  Reserve(static_cast<uint32_t>(n));
  std::fill_n(table_.get() + static_cast<size_t>(old) * per, static_cast<size_t>(n - old) * per,
              kFreeSect);
  state_.assign(n, 2);
  h_.numFatSectors = static_cast<uint32_t>(n);
  h_.numDifatSectors = static_cast<uint32_t>(d);
  h_.firstDifatSector = d ? static_cast<uint32_t>(loc + n) : kEndOfChain;
  sectorCount_ = static_cast<uint32_t>(loc + n + d);
  for (uint32_t i = 0; i < kHeaderDifatCount; ++i) h_.difat[i] = i < n ? loc + i : kFreeSect;
  difatSectors_.clear();
  difatEntries_.assign(d * (per - 1), kFreeSect);
  for (uint64_t i = kHeaderDifatCount; i < n; ++i)
    difatEntries_[i - kHeaderDifatCount] = static_cast<uint32_t>(loc + i);
  for (uint64_t k = 0; k < d; ++k) difatSectors_.push_back(static_cast<uint32_t>(loc + n + k));
  difatDirty_.assign(d, 1);
  difatNext_ = kEndOfChain;
  for (uint64_t i = 0; i < n; ++i)
    if (!Set(static_cast<uint32_t>(loc + i), kFatSect)) return false;
  for (uint32_t s : difatSectors_)
    if (!Set(s, kDifSect)) return false;
  // The old places are free, but not reused before this open ends: until the header is written
  // they still hold the table the file on disk points to.
  for (uint32_t s : freed)
    if (IsSector(s) && !Set(s, kFreeSect)) return false;
  held_.insert(held_.end(), freed.begin(), freed.end());
  std::sort(held_.begin(), held_.end());
  return true;
}

bool AllocationTable::TailFree() {
  if (tailFree_) return true;
  // Entries past the file's last sector must be free: one in use names a sector the file lost
  // when it was cut short, and a sector appended there would join that chain.
  const uint32_t per = PerSector();
  for (uint64_t i = sectorCount_; i < static_cast<uint64_t>(h_.numFatSectors) * per; ++i) {
    const uint32_t index = static_cast<uint32_t>(i / per);
    if (!LoadFat(index, h_.numFatSectors - index)) return false;
    if (table_[i] != kFreeSect) {
      cutShort_ = true;
      return false;
    }
  }
  tailFree_ = true;
  return true;
}

bool AllocationTable::MakeRoom(uint32_t n) {
  if (!TailFree()) return false;
  const uint32_t per = PerSector();
  while (static_cast<uint64_t>(sectorCount_) + n > static_cast<uint64_t>(h_.numFatSectors) * per) {
    if (!GrowTable(n)) return false;
  }
  return true;
}

bool AllocationTable::Allocate(uint32_t* s) {
  for (uint32_t i = freeHint_; i < sectorCount_; ++i) {
    uint32_t v;
    if (!Next(i, &v)) return false;
    if (v == kFreeSect && !Held(i)) {
      freeHint_ = i + 1;
      *s = i;
      return Set(i, kEndOfChain);
    }
  }
  freeHint_ = sectorCount_;
  if (!MakeRoom(1)) return false;
  *s = sectorCount_++;
  freeHint_ = sectorCount_;
  return Set(*s, kEndOfChain);
}

bool AllocationTable::ExtendChain(uint32_t tail, uint32_t n, uint32_t* first) {
  if (n == 0 || (tail != kEndOfChain && !IsSector(tail))) return false;
  uint32_t f = kEndOfChain;
  if (tail != kEndOfChain && static_cast<uint64_t>(tail) + n < sectorCount_) {
    uint32_t k = 0;
    for (uint32_t v; k < n; ++k)
      if (!Next(tail + 1 + k, &v) || v != kFreeSect || Held(tail + 1 + k)) break;
    if (k == n) f = tail + 1;
  }
  if (f == kEndOfChain) {
    const bool noneFree = freeHint_ >= sectorCount_;
    if (!MakeRoom(n)) return false;
    f = sectorCount_;
    sectorCount_ += n;
    if (noneFree) freeHint_ = sectorCount_;
  }
  for (uint32_t i = 0; i + 1 < n; ++i)
    if (!Set(f + i, f + i + 1)) return false;
  if (!Set(f + n - 1, kEndOfChain)) return false;
  if (tail != kEndOfChain && !Set(tail, f)) return false;
  *first = f;
  return true;
}

bool AllocationTable::FreeChain(uint32_t start, uint32_t length) {
  // The whole chain is walked before anything is freed.
  std::vector<uint32_t> chain;
  uint32_t s = start;
  for (uint32_t steps = 0; s != kEndOfChain; ++steps) {
    uint32_t next;
    if (steps > sectorCount_ || !Next(s, &next)) return false;
    // Already free: an older writer freed this chain and died before it wrote the directory.
    // Its sectors may hold another stream by now; they are left alone.
    if (next == kFreeSect) return true;
    if (next == kFatSect || next == kDifSect) return false;
    chain.push_back(s);
    s = next;
  }
  // A chain of another length than its stream's size needs is not (only) that stream's.
  if (chain.size() != length) return true;
  for (uint32_t c : chain)
    if (!Set(c, kFreeSect)) return false;
  // Not reused before the change is committed: until then the file still points at them.
  held_.insert(held_.end(), chain.begin(), chain.end());
  std::sort(held_.begin(), held_.end());
  return true;
}

bool AllocationTable::Flush() {
  const uint32_t per = PerSector();
  for (uint32_t i = 0; i < state_.size(); ++i) {
    if (state_[i] != 2) continue;
    uint32_t loc;
    if (!FatLocation(i, &loc)) return false;
    if (!io_->WriteAt(Offset(loc), table_.get() + static_cast<size_t>(i) * per, SectorSize()))
      return false;
    state_[i] = 1;
  }
  std::vector<uint32_t> buf(per);
  for (size_t k = 0; k < difatSectors_.size(); ++k) {
    if (!difatDirty_[k]) continue;
    std::copy_n(difatEntries_.begin() + k * (per - 1), per - 1, buf.begin());
    buf[per - 1] = k + 1 < difatSectors_.size() ? difatSectors_[k + 1] : difatNext_;
    if (!io_->WriteAt(Offset(difatSectors_[k]), buf.data(), SectorSize())) return false;
    difatDirty_[k] = 0;
  }
  return io_->Extend(Offset(sectorCount_));
}

void Chain::Reset(AllocationTable* fat, uint32_t start) {
  fat_ = fat;
  start_ = start;
  runs_.clear();
  held_.clear();
  known_ = 0;
  ended_ = start == kEndOfChain;
  damaged_ = false;
  if (!ended_) {
    if (!fat->IsSector(start)) {
      damaged_ = ended_ = true;
    } else {
      runs_.push_back({0, start, 1});
      Claim(start, 1);
      known_ = 1;
    }
  }
}

uint32_t Chain::Unclaimed(uint32_t from, uint32_t n) const {
  auto it = held_.upper_bound(from);
  if (it != held_.begin()) {
    auto before = std::prev(it);
    if (from - before->first < before->second) return 0;
  }
  if (it == held_.end()) return n;
  return static_cast<uint32_t>(std::min<uint64_t>(n, it->first - static_cast<uint64_t>(from)));
}

void Chain::Claim(uint32_t sector, uint32_t n) {
  // Runs that meet end to end in the file are kept as one stretch.
  auto it = held_.upper_bound(sector);
  if (it != held_.begin()) {
    auto before = std::prev(it);
    if (static_cast<uint64_t>(before->first) + before->second == sector) {
      before->second += n;
      return;
    }
  }
  held_.emplace(sector, n);
}

bool Chain::Step(uint32_t want) {
  if (ended_) return false;
  RunOf& last = runs_.back();
  uint32_t tail = last.sector + last.len - 1;
  // A chain longer than the file has sectors runs in a loop.
  uint32_t room = std::min(fat_->SectorCount() - known_, want);
  uint32_t k = 0;
  if (!fat_->Run(tail, room, &k)) return false;
  if (k > 0) {
    // A run that reaches a sector the chain already holds has looped back.
    const uint32_t fresh = Unclaimed(tail + 1, k);
    last.len += fresh;
    known_ += fresh;
    Claim(tail + 1, fresh);
    if (fresh < k) damaged_ = ended_ = true;
    return fresh > 0;
  }
  uint32_t next;
  if (!fat_->Next(tail, &next)) {
    damaged_ = ended_ = true;
    return false;
  }
  if (next == kEndOfChain) {
    ended_ = true;
    return false;
  }
  if (!fat_->IsSector(next) || known_ >= fat_->SectorCount() || Unclaimed(next, 1) == 0) {
    damaged_ = ended_ = true;
    return false;
  }
  runs_.push_back({known_, next, 1});
  Claim(next, 1);
  ++known_;
  return true;
}

bool Chain::SectorAt(uint32_t pos, uint32_t* sector) {
  while (pos >= known_)
    if (!Step(pos + 1 - known_)) return false;
  // Runs are ordered by position; a walk along the chain stays in the run it last found.
  if (lastRun_ >= runs_.size() || pos < runs_[lastRun_].pos || pos - runs_[lastRun_].pos >= runs_[lastRun_].len) {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                               [](uint32_t p, const RunOf& r) { return p < r.pos; });
    lastRun_ = static_cast<size_t>(it - runs_.begin()) - 1;
  }
  const RunOf& run = runs_[lastRun_];
  *sector = run.sector + (pos - run.pos);
  return true;
}

bool Chain::Length(uint32_t* n) {
  while (Step(UINT32_MAX)) {
  }
  if (damaged_) return false;
  *n = known_;
  return true;
}

void Chain::Appended(uint32_t s) {
  Claim(s, 1);
  if (runs_.empty()) {
    start_ = s;
    runs_.push_back({0, s, 1});
  } else if (runs_.back().sector + runs_.back().len == s) {
    runs_.back().len++;
  } else {
    runs_.push_back({known_, s, 1});
  }
  ++known_;
  ended_ = true;  // the caller marks s as the end of the chain
}

}  // namespace storage
