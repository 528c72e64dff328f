#include "platform/storage/Directory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "platform/text/Text.h"

namespace storage {

void DirEntry::Decode(bool version3) {
  const uint8_t* b = raw;
  type = b[66];
  color = b[67];
  left = Le32(b + 68);
  right = Le32(b + 72);
  child = Le32(b + 76);
  start = Le32(b + 116);
  // Version 3 files may carry anything in the size's high half.
  size = version3 ? Le32(b + 120) : Le64(b + 120);
  name.clear();
  valid = type == kUnused || type == kStorageEntry || type == kStreamEntry || type == kRootEntry;
  if (type != kUnused) {
    uint16_t len = Le16(b + 64);
    if (len < 2 || len > 64 || (len & 1)) {
      valid = false;
      return;
    }
    for (uint16_t i = 0; i + 1 < len / 2; ++i) name.push_back(static_cast<char16_t>(Le16(b + 2 * i)));
  }
}

void DirEntry::Encode() {
  uint8_t* b = raw;
  std::memset(b, 0, 64);
  for (size_t i = 0; i < name.size() && i < 31; ++i) Put16(b + 2 * i, name[i]);
  Put16(b + 64, name.empty() ? 0 : static_cast<uint16_t>((name.size() + 1) * 2));
  b[66] = type;
  b[67] = color;
  Put32(b + 68, left);
  Put32(b + 72, right);
  Put32(b + 76, child);
  Put32(b + 116, start);
  Put64(b + 120, size);
}

void DirEntry::Clear() {
  std::memset(raw, 0, sizeof raw);
  name.clear();
  type = kUnused;
  color = 0;
  left = right = child = kNoStream;
  start = 0;
  size = 0;
  valid = true;
  Encode();
}

bool Directory::Init() {
  chain_.Reset(&fat_, h_.firstDirSector);
  return fat_.IsSector(h_.firstDirSector);
}

bool Directory::Get(uint32_t id, DirEntry** e) {
  const uint32_t pos = id >> (h_.sectorShift - 7);
  DirEntry* sector = Sector(pos);
  if (!sector) {
    if (id >= MaxEntries() || !ReadSectors(pos)) return false;
    sector = Sector(pos);
  }
  DirEntry& entry = sector[id & (PerSector() - 1)];
  if (!entry.valid) return false;
  *e = &entry;
  return true;
}

DirEntry* Directory::NewSector(uint32_t pos) {
  if (pos >= sectors_.size()) sectors_.resize(pos + 1);
  sectors_[pos] = std::make_unique<DirEntry[]>(PerSector());
  return sectors_[pos].get();
}

bool Directory::ReadSectors(uint32_t pos, uint32_t block) {
  // The block of directory around pos, as far as its sectors lie side by side in the file, in
  // one read.
  const uint32_t ss = fat_.SectorSize();
  if (block == 0) block = std::max<uint32_t>(1, 4096 / ss);
  uint32_t s;
  if (!chain_.SectorAt(pos, &s)) return false;
  uint32_t first = pos, last = pos, at = s;
  while (first % block && !Sector(first - 1)) {
    uint32_t prev;
    if (!chain_.SectorAt(first - 1, &prev) || prev + 1 != at) break;
    --first;
    at = prev;
  }
  for (uint32_t next; (last + 1) % block && !Sector(last + 1); ++last)
    if (!chain_.SectorAt(last + 1, &next) || next != s + (last + 1 - pos)) break;
  const uint32_t n = last - first + 1;
  std::vector<uint8_t> buf(static_cast<size_t>(n) * ss);
  for (uint32_t i = 0; i < n; ++i)
    if (!fat_.IsSector(at + i)) return false;
  if (!fat_.Io().ReadAt(fat_.Offset(at), buf.data(), buf.size(), /*allowPastEnd=*/true))
    return false;
  ++reads_;
  const uint32_t per = PerSector();
  for (uint32_t i = 0; i < n; ++i) {
    DirEntry* sector = NewSector(first + i);
    for (uint32_t k = 0; k < per; ++k) {
      DirEntry& d = sector[k];
      std::memcpy(d.raw, buf.data() + static_cast<size_t>(i) * ss + 128 * k, 128);
      d.Decode(h_.majorVersion == 3);
      if (d.raw[66] == kUnused) free_.insert((first + i) * per + k);
    }
  }
  return true;
}

Directory::Walk Directory::WalkChildren(uint32_t storage, bool loadedOnly, std::vector<uint32_t>* ids) {
  ids->clear();
  DirEntry* p;
  if (!Get(storage, &p) || (p->type != kStorageEntry && p->type != kRootEntry)) return Walk::Damaged;
  // In-order walk with an explicit stack; an entry met twice means a loop or a shared node.
  std::unordered_set<uint32_t> seen;
  std::vector<uint32_t> stack;
  uint32_t cur = p->child;
  while (cur != kNoStream || !stack.empty()) {
    while (cur != kNoStream) {
      DirEntry* e;
      if (loadedOnly && !Sector(cur / PerSector())) return Walk::Unread;
      if (!seen.insert(cur).second || !Get(cur, &e)) return Walk::Damaged;
      if (e->type != kStorageEntry && e->type != kStreamEntry) return Walk::Damaged;
      stack.push_back(cur);
      cur = e->left;
    }
    uint32_t id = stack.back();
    stack.pop_back();
    ids->push_back(id);
    DirEntry* e;
    Get(id, &e);
    cur = e->right;
  }
  return Walk::Done;
}

bool Directory::Children(uint32_t storage, std::vector<uint32_t>* ids) {
  return WalkChildren(storage, /*loadedOnly=*/false, ids) == Walk::Done;
}

namespace {

// A code unit upper-cased as CompareNames does it; the common CJK ideographs have no case.
char16_t Fold(char16_t c) {
  if (c < 0x80) return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0x3400 && c <= 0x9FFF) return c;
  return text::SimpleUpper(c);
}

// A hash of a name as CompareNames sees it: equal names (ignoring case) hash alike.
uint32_t NameHash(std::u16string_view name) {
  uint32_t h = 2166136261u ^ static_cast<uint32_t>(name.size());
  for (char16_t c : name) h = (h ^ Fold(c)) * 16777619u;
  return h;
}

}  // namespace

const Directory::NameIndex* Directory::IndexOf(uint32_t id, DirEntry& p) {
  if (p.nameIndex == kNoStream) {
    // A storage searched once is not indexed: most opens search each storage once and end.
    if (unusedIndexes_.empty()) {
      p.nameIndex = static_cast<uint32_t>(index_.size());
      index_.emplace_back();
    } else {
      p.nameIndex = unusedIndexes_.back();
      unusedIndexes_.pop_back();
    }
    return nullptr;
  }
  NameIndex& ix = index_[p.nameIndex];
  if (!ix.slots.empty()) return &ix;
  if (ix.unordered || (ix.tried && reads_ <= ix.readsAtLastTry + ix.readsAtLastTry / 4)) return nullptr;
  // Built only from entries already read, so that the index never reads more of the file than
  // a tree search would; a walk that meets an unread entry is tried again once the directory
  // has had a quarter more reads (so that a storage not indexed yet costs few walks).
  ix.tried = true;
  ix.readsAtLastTry = reads_;
  std::vector<uint32_t> kids;
  const Walk walk = WalkChildren(id, /*loadedOnly=*/true, &kids);
  if (walk != Walk::Done) {
    ix.unordered = walk == Walk::Damaged;
    return nullptr;
  }
  // Only a tree whose names strictly increase in order finds by search exactly what a probe
  // finds; another writer's tree out of order (or with equal names) keeps the old search.
  for (size_t i = 1; i < kids.size(); ++i) {
    DirEntry *a, *b;
    Get(kids[i - 1], &a);
    Get(kids[i], &b);
    if (CompareNames(a->name, b->name) >= 0) {
      ix.unordered = true;
      return nullptr;
    }
  }
  size_t size = 4;
  while (size < 2 * kids.size()) size *= 2;
  ix.slots.assign(size, {0, kNoStream});
  for (uint32_t kid : kids) {
    DirEntry* e;
    Get(kid, &e);
    const uint32_t h = NameHash(e->name);
    size_t at = h & (size - 1);
    while (ix.slots[at].second != kNoStream) at = (at + 1) & (size - 1);
    ix.slots[at] = {h, kid};
  }
  return &ix;
}

void Directory::DropIndex(DirEntry& p) {
  if (p.nameIndex == kNoStream) return;
  index_[p.nameIndex] = NameIndex();
  unusedIndexes_.push_back(p.nameIndex);
  p.nameIndex = kNoStream;
}

bool Directory::Find(uint32_t storage, std::u16string_view name, uint32_t* id, Error* error) {
  *error = Error::Damaged;
  DirEntry* p;
  if (!Get(storage, &p)) return false;
  if (p->type != kStorageEntry && p->type != kRootEntry) return false;
  if (const NameIndex* ix = IndexOf(storage, *p)) {
    const uint32_t h = NameHash(name), mask = static_cast<uint32_t>(ix->slots.size() - 1);
    for (uint32_t at = h & mask;; at = (at + 1) & mask) {
      const auto& [hash, kid] = ix->slots[at];
      if (kid == kNoStream) {
        *error = Error::NotFound;
        return false;
      }
      DirEntry* e;
      if (hash == h && Get(kid, &e) && (name == e->name || CompareNames(name, e->name) == 0)) {
        *id = kid;
        return true;
      }
    }
  }
  uint32_t cur = p->child;
  for (uint64_t steps = 0; cur != kNoStream && steps <= MaxEntries(); ++steps) {
    DirEntry* e;
    if (!Get(cur, &e)) break;
    int c = CompareNames(name, e->name);
    if (c == 0) {
      if (e->type != kStorageEntry && e->type != kStreamEntry) return false;
      *id = cur;
      return true;
    }
    cur = c < 0 ? e->left : e->right;
  }
  std::vector<uint32_t> all;
  if (!Children(storage, &all)) return false;
  for (uint32_t c : all) {
    DirEntry* e;
    Get(c, &e);
    if (CompareNames(name, e->name) == 0) {
      *id = c;
      return true;
    }
  }
  *error = Error::NotFound;
  return false;
}

bool Directory::SetChildren(uint32_t storage, std::vector<uint32_t> ids) {
  DirEntry* p;
  if (!Get(storage, &p)) return false;
  std::vector<DirEntry*> nodes;
  for (uint32_t id : ids) {
    DirEntry* e;
    if (!Get(id, &e)) return false;
    nodes.push_back(e);
  }
  std::vector<size_t> order(ids.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return CompareNames(nodes[a]->name, nodes[b]->name) < 0;
  });
  // A tree built by halving a sorted list has every level full but the last; colouring the
  // last level red (when there is more than one level) gives equal black heights everywhere.
  int height = 0;
  while ((size_t{1} << height) - 1 < ids.size()) ++height;
  std::function<uint32_t(size_t, size_t, int)> build = [&](size_t lo, size_t hi,
                                                           int depth) -> uint32_t {
    if (lo >= hi) return kNoStream;
    size_t mid = lo + (hi - lo) / 2;
    DirEntry* e = nodes[order[mid]];
    const uint32_t left = build(lo, mid, depth + 1), right = build(mid + 1, hi, depth + 1);
    const uint8_t color = (height > 1 && depth == height - 1) ? 0 : 1;
    // Only entries whose links or colour change are written back.
    if (e->left != left || e->right != right || e->color != color) dirty_.insert(ids[order[mid]]);
    e->left = left;
    e->right = right;
    e->color = color;
    return ids[order[mid]];
  };
  uint32_t root = build(0, ids.size(), 0);
  if (!Get(storage, &p)) return false;
  DropIndex(*p);
  p->child = root;
  dirty_.insert(storage);
  return true;
}

bool Directory::Allocate(uint32_t near, uint32_t* id) {
  uint32_t length;
  if (!chain_.Length(&length)) return false;
  auto load = [&](uint32_t pos) { return Sector(pos) || ReadSectors(pos); };
  const uint32_t per = PerSector();
  auto allUnused = [&](uint32_t pos) {
    for (uint32_t id = pos * per; id < (pos + 1) * per; ++id)
      if (!free_.count(id)) return false;
    return true;
  };
  bool tailTried = false;
  while (free_.empty()) {
    if (!tailTried) {
      // The unused entries at the end, where the directory last grew: every sector from the
      // last back to one that holds a used entry.
      tailTried = true;
      for (uint32_t pos = length; pos-- > 0;) {
        if (!load(pos)) return false;
        if (!allUnused(pos)) break;
      }
    } else if (scanned_ < length) {
      // The scan reads 32 KB blocks.
      if (!Sector(scanned_) && !ReadSectors(scanned_, 32768 / fat_.SectorSize())) return false;
      ++scanned_;
    } else {
      break;
    }
  }
  if (!free_.empty()) {
    auto it = free_.lower_bound(near);
    if (it == free_.end()) it = free_.begin();
    DirEntry* e;
    if (!Get(*it, &e)) return false;
    *id = *it;
    free_.erase(it);
    DropIndex(*e);
    e->Clear();
    dirty_.insert(*id);
    return true;
  }
  // New directory sectors of unused entries, linked at the end of the directory: a quarter of
  // its length at a time (1 to 64 sectors), side by side.
  const uint32_t n = std::clamp<uint32_t>(length / 4, 1, 64);
  uint32_t s, tail;
  if (!chain_.SectorAt(length - 1, &tail) || !fat_.ExtendChain(tail, n, &s)) return false;
  for (uint32_t i = 0; i < n; ++i) chain_.Appended(s + i);
  if (h_.majorVersion == 4) h_.numDirSectors = length + n;
  const uint32_t first = length * per;
  for (uint32_t i = 0; i < n; ++i) {
    DirEntry* sector = NewSector(length + i);
    for (uint32_t k = 0; k < per; ++k) sector[k].Clear();
  }
  for (uint32_t i = 0; i < n * per; ++i) {
    dirty_.insert(first + i);
    if (i > 0) free_.insert(first + i);
  }
  *id = first;
  return true;
}

bool Directory::Release(uint32_t id) {
  DirEntry* e;
  if (!Get(id, &e)) return false;
  DropIndex(*e);
  e->Clear();
  dirty_.insert(id);
  free_.insert(id);
  return true;
}

bool Directory::Flush() {
  // Changed entries go back into their bytes; each changed sector is written once, and sectors
  // side by side in the file in one write.
  const uint32_t per = PerSector();
  std::set<uint32_t> positions;
  for (uint32_t id : dirty_) {
    DirEntry* sector = Sector(id / per);  // every entry comes from a sector read or grown
    if (!sector) return false;
    sector[id % per].Encode();
    positions.insert(id / per);
  }
  std::vector<uint8_t> run;
  uint32_t runStart = 0, runNext = 0;
  auto write = [&]() { return run.empty() || fat_.Io().WriteAt(fat_.Offset(runStart), run.data(), run.size()); };
  for (uint32_t pos : positions) {
    uint32_t s;
    if (!chain_.SectorAt(pos, &s) || !fat_.IsSector(s)) return false;
    if (run.empty() || s != runNext || run.size() >= (1u << 20)) {
      if (!write()) return false;
      run.clear();
      runStart = s;
    }
    const DirEntry* sector = Sector(pos);
    for (uint32_t k = 0; k < per; ++k) run.insert(run.end(), sector[k].raw, sector[k].raw + 128);
    runNext = s + 1;
  }
  if (!write()) return false;
  dirty_.clear();
  return true;
}

}  // namespace storage
