#include "platform/storage/MiniStream.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace storage {

bool MiniStream::Init(uint32_t rootStart, uint64_t rootSize) {
  table_.Reset(&fat_, h_.firstMiniFatSector);
  data_.Reset(&fat_, rootStart);
  count_ = static_cast<uint32_t>((rootSize + kMiniSectorSize - 1) / kMiniSectorSize);
  return true;
}

bool MiniStream::Entries(uint32_t m, uint32_t** e) {
  const uint32_t pos = m / PerSector();
  if (pos >= direct_.size() || !direct_[pos]) {
    uint32_t s;
    if (!table_.SectorAt(pos, &s)) return false;
    std::vector<uint32_t> v(PerSector());
    if (!fat_.Read(s, 0, v.data(), fat_.SectorSize())) return false;
    Insert(pos, std::move(v));
  }
  *e = direct_[pos] + m % PerSector();
  return true;
}

void MiniStream::Direct(uint32_t pos) {
  if (pos >= direct_.size()) direct_.resize(pos + 1, nullptr);
  direct_[pos] = entries_[pos].data();
}

bool MiniStream::Next(uint32_t m, uint32_t* next) {
  uint32_t* e;
  if (m >= count_ || !Entries(m, &e)) return false;
  *next = *e;
  return true;
}

bool MiniStream::Set(uint32_t m, uint32_t value) {
  uint32_t* e;
  if (!Entries(m, &e)) return false;
  *e = value;
  dirty_.insert(m / PerSector());
  if (value == kFreeSect)
    free_.insert(m);
  else
    free_.erase(m);
  return true;
}

bool MiniStream::Locate(uint32_t m, uint64_t* fileOffset) {
  if (m >= count_) return false;
  const uint64_t byte = static_cast<uint64_t>(m) * kMiniSectorSize;
  uint32_t s;
  if (!data_.SectorAt(static_cast<uint32_t>(byte >> h_.sectorShift), &s) || !fat_.IsSector(s))
    return false;
  *fileOffset = fat_.Offset(s) + (byte & (fat_.SectorSize() - 1));
  return true;
}

// Reads (in != nullptr) or writes the first n bytes of the chain at start, merging mini sectors
// that lie back to back in the file into one transfer.
bool MiniStream::Transfer(uint32_t start, uint32_t n, uint8_t* in, const uint8_t* out) {
  const uint32_t sectors = (n + kMiniSectorSize - 1) / kMiniSectorSize;
  FileIo& io = fat_.Io();
  uint64_t runOffset = 0, runLength = 0, runPos = 0;
  auto transfer = [&]() -> bool {
    if (runLength == 0) return true;
    // The bytes must all be in the file: a file cut short is damaged, not zero-filled.
    return in ? io.ReadAt(runOffset, in + runPos, runLength)
              : io.WriteAt(runOffset, out + runPos, runLength);
  };
  uint32_t m = start;
  uint32_t* first;
  if (start < count_ && Entries(start, &first)) {
    // A stream's entries mostly follow one another in the table: their cache lines are fetched
    // together, not one miss after another along the chain.
    const uint32_t k = std::min(sectors, PerSector() - start % PerSector());
    for (uint32_t j = 0; j < k; j += 16) __builtin_prefetch(first + j);
  }
  // Next(), with the entries of the last table sector looked up at hand.
  uint32_t* entries = nullptr;
  uint32_t entriesPos = UINT32_MAX;
  auto next = [&](uint32_t from, uint32_t* to) {
    if (from >= count_) return false;
    const uint32_t pos = from >> (h_.sectorShift - 2), at = from & (PerSector() - 1);
    if (pos != entriesPos) {
      uint32_t* e;
      if (!Entries(from, &e)) return false;
      entries = e - at;
      entriesPos = pos;
    }
    *to = entries[at];
    return true;
  };
  // The mini sectors met (a small stream has at most 64).
  uint32_t local[kMiniStreamCutoff / kMiniSectorSize];
  std::vector<uint32_t> more(sectors > std::size(local) ? sectors : 0);
  uint32_t* const visited = more.empty() ? local : more.data();
  const uint32_t perSector = fat_.SectorSize() / kMiniSectorSize;
  uint64_t off = 0;
  for (uint32_t i = 0; i < sectors; ++i) {
    // The mini sector after the last one, in the same sector, lies right after it.
    if (i > 0 && m == visited[i - 1] + 1 && (m & (perSector - 1)) != 0 && m < count_) {
      off += kMiniSectorSize;
    } else if (!Locate(m, &off)) {
      return false;
    }
    visited[i] = m;
    const uint64_t len = std::min<uint64_t>(kMiniSectorSize, n - i * kMiniSectorSize);
    if (runLength > 0 && off == runOffset + runLength) {
      runLength += len;
    } else {
      if (!transfer()) return false;
      runOffset = off;
      runLength = len;
      runPos = static_cast<uint64_t>(i) * kMiniSectorSize;
    }
    if (i + 1 < sectors && !next(m, &m)) return false;
  }
  if (in) {
    // A chain that meets a mini sector twice, or that goes on without end after the bytes
    // its size needs, is damaged.
    uint32_t* const end = visited + sectors;
    if (std::adjacent_find(visited, end, std::greater_equal<>()) != end) {
      std::sort(visited, end);
      if (std::adjacent_find(visited, end) != end) return false;
    }
    for (uint32_t steps = 0;; ++steps) {
      if (steps > count_ || !next(m, &m)) return false;
      if (m == kEndOfChain) break;
    }
  }
  return transfer();
}

bool MiniStream::Read(uint32_t start, uint32_t n, uint8_t* out) {
  return n == 0 || Transfer(start, n, out, nullptr);
}

bool MiniStream::Grow() {
  uint32_t dataLength;
  if (!data_.Length(&dataLength)) return false;
  const uint32_t perSector = fat_.SectorSize() / kMiniSectorSize;
  uint64_t count = static_cast<uint64_t>(dataLength) * perSector;
  if (count <= count_) {
    // The mini stream grows by an eighth of its length at a time (1 to 256 sectors), side by
    // side.
    const uint32_t n = std::clamp<uint32_t>(dataLength / 8, 1, 256);
    uint32_t tail = kEndOfChain, s;
    if (dataLength > 0 && !data_.SectorAt(dataLength - 1, &tail)) return false;
    if (!fat_.ExtendChain(tail, n, &s)) return false;
    for (uint32_t i = 0; i < n; ++i) data_.Appended(s + i);
    count = static_cast<uint64_t>(dataLength + n) * perSector;
  }
  // A root size the chain cannot hold, or one past what the size field keeps, is damage.
  if (count <= count_ || count > 0xFFFFFFFFu / kMiniSectorSize) return false;
  // The table covers every mini sector of the stream.
  uint32_t tableLength;
  if (!table_.Length(&tableLength)) return false;
  const uint64_t need = (count + PerSector() - 1) / PerSector();
  if (need > tableLength) {
    const uint32_t n = std::max<uint32_t>(static_cast<uint32_t>(need - tableLength),
                                          std::clamp<uint32_t>(tableLength / 4, 1, 64));
    uint32_t tail = kEndOfChain, s;
    if (tableLength > 0 && !table_.SectorAt(tableLength - 1, &tail)) return false;
    if (!fat_.ExtendChain(tail, n, &s)) return false;
    if (tableLength == 0) h_.firstMiniFatSector = s;
    for (uint32_t i = 0; i < n; ++i) {
      table_.Appended(s + i);
      entries_[tableLength + i] = std::vector<uint32_t>(PerSector(), kFreeSect);
      Direct(tableLength + i);
      dirty_.insert(tableLength + i);
    }
    h_.numMiniFatSectors = tableLength + n;
  }
  for (uint64_t m = count_; m < count; ++m)
    if (!Set(static_cast<uint32_t>(m), kFreeSect)) return false;
  count_ = static_cast<uint32_t>(count);
  rootChanged_ = true;
  return true;
}

void MiniStream::Insert(uint32_t pos, std::vector<uint32_t> v) {
  for (uint32_t i = 0; i < PerSector(); ++i) {
    const uint64_t mm = static_cast<uint64_t>(pos) * PerSector() + i;
    if (mm < count_ && v[i] == kFreeSect) free_.insert(static_cast<uint32_t>(mm));
  }
  entries_.emplace(pos, std::move(v));
  Direct(pos);
}

bool MiniStream::LoadMany(uint32_t pos, uint32_t n) {
  const uint32_t per = PerSector();
  const uint64_t positions = (static_cast<uint64_t>(count_) + per - 1) / per;
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(positions, static_cast<uint64_t>(pos) + n));
  for (uint32_t i = pos; i < end;) {
    if (entries_.count(i)) {
      ++i;
      continue;
    }
    uint32_t s, k = 1;
    if (!table_.SectorAt(i, &s)) return false;
    for (uint32_t t; i + k < end && !entries_.count(i + k) && table_.SectorAt(i + k, &t) && t == s + k;) ++k;
    if (!fat_.IsSector(s + k - 1)) return false;
    std::vector<uint32_t> buf(static_cast<size_t>(k) * per);
    if (!fat_.Io().ReadAt(fat_.Offset(s), buf.data(), buf.size() * 4, /*allowPastEnd=*/true))
      return false;
    for (uint32_t j = 0; j < k; ++j)
      Insert(i + j, std::vector<uint32_t>(buf.begin() + static_cast<size_t>(j) * per,
                                          buf.begin() + static_cast<size_t>(j + 1) * per));
    i += k;
  }
  return true;
}

bool MiniStream::Load(uint32_t pos) {
  if (static_cast<uint64_t>(pos) * PerSector() >= count_ || entries_.count(pos)) return true;
  uint32_t* e;
  return Entries(pos * PerSector(), &e);
}

bool MiniStream::Allocate(uint32_t* m) {
  for (;;) {
    if (!free_.empty()) {
      auto it = hasNear_ ? free_.lower_bound(near_) : free_.begin();
      if (it == free_.end()) it = free_.begin();
      *m = *it;
      if (hasNear_) near_ = *m + 1;  // the next sector of the same stream right after it
      return Set(*m, kEndOfChain);
    }
    const uint32_t per = PerSector();
    const uint32_t positions = static_cast<uint32_t>((static_cast<uint64_t>(count_) + per - 1) / per);
    if (hasNear_ && !nearTried_) {
      nearTried_ = true;
      for (uint32_t pos = near_ / per; pos < positions && pos < near_ / per + 4; ++pos)
        if (!Load(pos)) return false;
    } else if (!tailTried_) {
      // The free sectors at the end, where the mini stream last grew: every table sector from
      // the last back to one that holds a used entry.
      tailTried_ = true;
      for (uint32_t pos = positions; pos-- > 0;) {
        if (!Load(pos)) return false;
        const std::vector<uint32_t>& e = entries_[pos];
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per, count_ - static_cast<uint64_t>(pos) * per));
        if (!std::all_of(e.begin(), e.begin() + n, [](uint32_t v) { return v == kFreeSect; })) break;
      }
    } else if (scanned_ < positions) {
      if (!LoadMany(scanned_, 128)) return false;
      scanned_ = std::min(positions, scanned_ + 128);
    } else if (!Grow()) {
      return false;
    }
  }
}

bool MiniStream::Write(const uint8_t* data, uint32_t size, uint32_t* start) {
  *start = kEndOfChain;
  if (size == 0) return true;
  const uint32_t sectors = (size + kMiniSectorSize - 1) / kMiniSectorSize;
  uint32_t prev = kEndOfChain;
  for (uint32_t i = 0; i < sectors; ++i) {
    uint32_t m;
    if (!Allocate(&m)) return false;
    if (prev == kEndOfChain) {
      *start = m;
    } else if (!Set(prev, m)) {
      return false;
    }
    prev = m;
  }
  return Transfer(*start, size, nullptr, data);
}

bool MiniStream::FreeChain(uint32_t start, uint32_t length) {
  std::vector<uint32_t> chain;
  uint32_t m = start;
  for (uint32_t steps = 0; m != kEndOfChain; ++steps) {
    uint32_t next;
    if (steps > count_ || !Next(m, &next)) return false;
    // Already free (an older writer died between its tables and its directory): nothing of it
    // is freed again, as it may hold another stream by now.
    if (next == kFreeSect) return true;
    chain.push_back(m);
    m = next;
  }
  if (chain.size() != length) return true;  // not (only) this stream's
  for (uint32_t c : chain) {
    if (!Set(c, kFreeSect)) return false;
    // Not reused before the change is committed.
    free_.erase(c);
    held_.push_back(c);
  }
  return true;
}

void MiniStream::EndCall() {
  free_.insert(held_.begin(), held_.end());
  held_.clear();
}

bool MiniStream::Flush() {
  for (uint32_t pos : dirty_) {
    uint32_t s;
    if (!table_.SectorAt(pos, &s)) return false;
    if (!fat_.Write(s, 0, entries_[pos].data(), fat_.SectorSize())) return false;
  }
  dirty_.clear();
  return true;
}

}  // namespace storage
