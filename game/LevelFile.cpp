/*
 * Reads a level file in two stages. ParseLevelFile decodes the bytes through TLevelStream into a
 * LevelFileData with a status, and ApplyLevelFile copies that into the game's level globals. The
 * stream's short flag is sticky: once a read runs out of bytes, every later read fails, so reads
 * can be chained and checked once. Spawn values read before a failure are still applied, but the
 * background name and cells are applied only for a fully read file. ReadLevelFile finds the file
 * by case-insensitive name, reads it whole and reports the outcome through LevelFileRead.
 */
#include "game/LevelFile.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text/Text.h"

// "Pelmar的Marvolet地图VERSION 1.0" in GBK: 6 + 2 + 8 + 4 + 11 bytes.
const std::array<uint8_t, 31> kLevelSignature = {
    'P', 'e', 'l', 'm', 'a', 'r', 0xB5, 0xC4, 'M', 'a', 'r', 'v', 'o', 'l', 'e', 't',
    0xB5, 0xD8, 0xCD, 0xBC, 'V', 'E', 'R', 'S', 'I', 'O', 'N', ' ', '1', '.', '0'};

std::string LevelFileName(int32_t levelNo) {
  char buf[32];
  // Example: level 7 gives "MAP007.map", and numbers above 999 just widen, as in "MAP1234.map".
  std::snprintf(buf, sizeof buf, "MAP%03d", static_cast<int>(levelNo));
  return std::string(buf) + ".map";
}

// ---- TLevelStream ----

bool TLevelStream::ReadInt32(int32_t& out) {
  if (short_ || Remaining() < 4) {
    short_ = true;
    return false;
  }
  const uint8_t* p = data_ + pos_;
  // The value is little-endian: bytes 01 00 00 00 give 1.
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  out = static_cast<int32_t>(v);
  pos_ += 4;
  return true;
}

bool TLevelStream::ReadByte(uint8_t& out) {
  if (short_ || Remaining() < 1) {
    short_ = true;
    return false;
  }
  out = data_[pos_++];
  return true;
}

bool TLevelStream::ReadText(int32_t len, std::string& out) {
  if (short_) return false;
  if (len <= 0) {
    out.clear();
    return true;
  }
  if (static_cast<uint64_t>(len) > Remaining()) {
    short_ = true;
    return false;
  }
  out = text::GbkToUtf8(std::string_view(reinterpret_cast<const char*>(data_ + pos_), size_t(len)));
  pos_ += size_t(len);
  return true;
}

void TLevelStream::Skip(size_t n) {
  // Skipping past the end parks the position at the end and marks the stream short, so the next
  // read fails.
  if (n > Remaining()) {
    pos_ = size_;
    short_ = true;
  } else {
    pos_ += n;
  }
}

// ---- TCell, TLayer ----

bool TCell::ReadFromStream(TLevelStream& s) {
  int32_t len = 0;
  // The && chain stops at the first failed read, and fields read before it keep their new values.
  return s.ReadInt32(Col) && s.ReadInt32(Row) && s.ReadByte(Flags) && s.ReadInt32(Param1) &&
         s.ReadInt32(Param2) && s.ReadInt32(len) && s.ReadText(len, TilePath);
}

void TLayer::Add() { Cells.push_back(std::make_unique<TCell>()); }

void TLayer::Clear() {
  // First to last, then the list is empty.
  for (auto& c : Cells) c.reset();
  Cells.clear();
}

TCell* TLayer::GetCell(int32_t Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return Cells[size_t(Index)].get();
}

bool TLayer::ReadFromStream(TLevelStream& s) {
  for (auto& c : Cells)
    if (!c->ReadFromStream(s)) return false;
  return true;
}

// ---- parsing ----

namespace {
constexpr size_t kCellRecordMin = 21;  // a cell record without its tile path
}

LevelFileData ParseLevelFile(const uint8_t* data, size_t size) {
  LevelFileData r;
  if (data == nullptr || size < kLevelSignature.size() ||
      std::memcmp(data, kLevelSignature.data(), kLevelSignature.size()) != 0) {
    r.Status = LevelFileStatus::BadSignature;
    return r;
  }
  TLevelStream s(data, size);
  s.Skip(kLevelSignature.size());
  // Spawn cells: a file too short for them leaves zeros, as a short read would.
  int32_t* spawnFields[8] = {&r.EnemySpawns[0].Col, &r.EnemySpawns[0].Row,
                             &r.EnemySpawns[1].Col, &r.EnemySpawns[1].Row,
                             &r.EnemySpawns[2].Col, &r.EnemySpawns[2].Row,
                             &r.PlayerSpawnCol,     &r.PlayerSpawnRow};
  // Each successful field read bumps SpawnValuesRead, so ApplyLevelFile copies only the fields the
  // file held.
  for (int32_t* f : spawnFields)
    if (s.ReadInt32(*f)) ++r.SpawnValuesRead;
  // The read position is 63 for a file that holds the whole header: 64 bytes or fewer fail.
  if (s.Short() || s.Position() + 1 >= size) {
    r.Status = LevelFileStatus::TooShort;
    return r;
  }
  int32_t nameLen = 0;
  // A truncated name is cleared so no partial name survives.
  if (!s.ReadInt32(nameLen) || !s.ReadText(nameLen, r.BackPictureName)) {
    r.Status = LevelFileStatus::Truncated;
    r.BackPictureName.clear();
    return r;
  }
  for (auto& layer : r.Layers) {
    int32_t count = 0;
    if (!s.ReadInt32(count)) break;
    // A zero or negative count leaves that layer empty and moves on to the next one.
    if (count <= 0) continue;
    // Each record needs at least 21 bytes: a count that cannot fit is rejected before any cell
    // is made.
    if (static_cast<uint64_t>(count) > s.Remaining() / kCellRecordMin) {
      // Skipping one byte past the end marks the stream short, so the file ends up Truncated.
      s.Skip(s.Remaining() + 1);
      break;
    }
    layer.resize(size_t(count));
    bool ok = true;
    for (auto& cell : layer)
      if (!cell.ReadFromStream(s)) {
        ok = false;
        break;
      }
    if (!ok) break;
  }
  // A short read anywhere discards the name and all cells, so only spawn values can survive a
  // truncated file.
  if (s.Short()) {
    r.Status = LevelFileStatus::Truncated;
    r.BackPictureName.clear();
    for (auto& l : r.Layers) l.clear();
    return r;
  }
  r.Status = LevelFileStatus::Ok;
  return r;
}

// ---- level globals ----

void TLevelGlobals::CreateLayers() {
  Layer1 = std::make_unique<TLayer>();
  Layer2 = std::make_unique<TLayer>();
  Layer3 = std::make_unique<TLayer>();
}

void TLevelGlobals::ClearLayers() {
  if (Layer1) Layer1->Clear();
  if (Layer2) Layer2->Clear();
  if (Layer3) Layer3->Clear();
}

void ApplyLevelFile(const LevelFileData& data, TLevelGlobals& g,
                    const std::function<void()>& beep) {
  // A bad signature aborts before any value is copied.
  if (data.Status == LevelFileStatus::BadSignature) throw ESilentAbort();
  const int32_t* from[8] = {&data.EnemySpawns[0].Col, &data.EnemySpawns[0].Row,
                            &data.EnemySpawns[1].Col, &data.EnemySpawns[1].Row,
                            &data.EnemySpawns[2].Col, &data.EnemySpawns[2].Row,
                            &data.PlayerSpawnCol,     &data.PlayerSpawnRow};
  int32_t* to[8] = {&g.EnemySpawns[0].Col, &g.EnemySpawns[0].Row, &g.EnemySpawns[1].Col,
                    &g.EnemySpawns[1].Row, &g.EnemySpawns[2].Col, &g.EnemySpawns[2].Row,
                    &g.PlayerSpawnCol,     &g.PlayerSpawnRow};
  // Copies only as many spawn values as were read, in field order: with 5 read, enemy spawns 0 and
  // 1 and the column of spawn 2 change.
  for (int i = 0; i < data.SpawnValuesRead && i < 8; ++i) *to[i] = *from[i];
  if (data.Status != LevelFileStatus::Ok) {
    if (beep) beep();
    throw ESilentAbort();
  }
  g.BackPictureName = data.BackPictureName;
  // Layers are created on first use and then appended to, so cells already in them are kept.
  if (!g.Layer1) g.CreateLayers();
  TLayer* layers[3] = {g.Layer1.get(), g.Layer2.get(), g.Layer3.get()};
  for (size_t i = 0; i < 3; ++i)
    for (const TCell& c : data.Layers[i]) {
      layers[i]->Add();
      *layers[i]->Cells.back() = c;
    }
}

bool ReadLevelFile(const std::string& path, TLevelGlobals& g, const std::function<void()>& beep,
                   LevelFileRead* read) {
  const std::string found = FindFileIgnoringCase(path);
  // read is reset first, so a missing file reports Found as false with no size or status.
  if (read) *read = LevelFileRead{};
  if (found.empty()) return false;
  std::vector<uint8_t> bytes;
  {
    std::ifstream f(found, std::ios::binary);
    if (!f) throw std::runtime_error("Cannot open file \"" + found + "\".");
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // A stream error while reading throws, whereas a short or malformed file comes back through
    // the status.
    if (f.bad()) throw std::runtime_error("Cannot read file \"" + found + "\".");
  }  // closed here on every path, also before a silent abort
  const LevelFileData data = ParseLevelFile(bytes.data(), bytes.size());
  // read is filled before applying, so it holds the status even when ApplyLevelFile throws its
  // silent abort.
  if (read) *read = LevelFileRead{true, found, bytes.size(), data.Status};
  ApplyLevelFile(data, g, beep);
  return true;
}
