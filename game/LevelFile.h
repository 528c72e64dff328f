#pragma once
// Level files: the name rule, the map model (TCell, TLayer), a pure parse from bytes and the
// level globals that a successful read fills.
//
// Byte layout (little-endian, signed 32-bit integers, GBK text without terminator):
//   0   31  signature "Pelmar的Marvolet地图VERSION 1.0" (GBK)
//   31  24  three enemy spawn cells (column, row each)
//   55   8  player spawn cell (column, row)
//   63   4  N, then N bytes: background picture name
//   then three layer sections: count C, then C cell records
//   cell record: Col, Row (4 each), Flags (1), Param1, Param2 (4 each), L (4), L bytes tile path
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tilelib/FixedNames.h"

// The silent abort: abandons a level load; the tick loop catches it at its top level, so only the
// rest of the current tick is skipped, without any message.
class ESilentAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The 31 signature bytes as stored in the file (GBK).
extern const std::array<uint8_t, 31> kLevelSignature;

// "MAP%03.3d" + ".map" for level n: MAP001.map, MAP012.map, MAP1000.map.
std::string LevelFileName(int32_t levelNo);

// A bounded little-endian reader over bytes. A read that would pass the end reads nothing and
// marks the reader short; every later read fails too.
class TLevelStream {
 public:
  TLevelStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReadInt32(int32_t& out);
  bool ReadByte(uint8_t& out);
  // Reads len bytes (nothing for len <= 0) into out; fails without allocating when fewer remain.
  bool ReadText(int32_t len, std::string& out);
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Short() const { return short_; }
  void Skip(size_t n);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool short_ = false;
};

// One map cell. TilePath is the library path of the cell's tile, UTF-8 (GBK in the file).
class TCell {
 public:
  TCell() = default;
  virtual ~TCell() = default;
  int32_t Col = 6;
  int32_t Row = 3;
  uint8_t Flags = 0;
  int32_t Param1 = 0;
  int32_t Param2 = 0;
  std::string TilePath;

  // Reads one cell record. False when the record does not fit in the bytes left; the fields read
  // before that point keep their new values.
  bool ReadFromStream(TLevelStream& s);
};

// The owning, ordered list of the cells of one map layer.
class TLayer {
 public:
  TLayer() = default;
  ~TLayer() { Clear(); }
  TLayer(const TLayer&) = delete;
  TLayer& operator=(const TLayer&) = delete;

  std::vector<std::unique_ptr<TCell>> Cells;

  void Add();
  void Clear();
  TCell* GetCell(int32_t Index) const;
  int32_t Count() const { return static_cast<int32_t>(Cells.size()); }
  // Reads one record into every cell, index 0 first (the caller has added the cells). False when
  // the bytes ran out.
  bool ReadFromStream(TLevelStream& s);
};

struct TSpawnCell {
  int32_t Col = 0;
  int32_t Row = 0;
  bool operator==(const TSpawnCell&) const = default;
};

enum class LevelFileStatus {
  Ok,
  BadSignature,  // wrong signature or fewer than 31 bytes: silent abort, no beep
  TooShort,      // 64 bytes or fewer: beep, silent abort; the spawn cells were read
  Truncated,     // ends inside the picture name or the layers: handled like TooShort
};

// The result of parsing a level file's bytes. Spawn cells are valid for every status but
// BadSignature; the name and the layers only for Ok.
struct LevelFileData {
  LevelFileStatus Status = LevelFileStatus::BadSignature;
  std::array<TSpawnCell, 3> EnemySpawns{};
  int32_t PlayerSpawnCol = 0;
  int32_t PlayerSpawnRow = 0;
  // How many of the 8 spawn values (enemy 1 col, row, ..., player col, row) the file held; a
  // value the file does not hold leaves the global as it was.
  int SpawnValuesRead = 0;
  std::string BackPictureName;  // UTF-8
  std::array<std::vector<TCell>, 3> Layers;
};

// Pure parse. Every count and length is checked against the bytes left before anything is
// allocated, so hostile sizes cost nothing.
LevelFileData ParseLevelFile(const uint8_t* data, size_t size);

// The level globals (held by the main form). Layers are created at start-up and live until the
// program ends; the spawn cells and the picture name keep their values until a later read.
struct TLevelGlobals {
  std::array<TSpawnCell, 3> EnemySpawns{};
  int32_t PlayerSpawnCol = 0;
  int32_t PlayerSpawnRow = 0;
  std::string BackPictureName;  // UTF-8
  std::unique_ptr<TLayer> Layer1;
  std::unique_ptr<TLayer> Layer2;
  std::unique_ptr<TLayer> Layer3;

  void CreateLayers();
  // TLayer::Clear on Layer1, Layer2, Layer3, in this order.
  void ClearLayers();
};

// Sets the level globals from a parse result, with the effects of each status: Ok fills
// everything; TooShort and Truncated keep only the spawn cells, call beep and throw ESilentAbort;
// BadSignature changes nothing and throws ESilentAbort. The layers must be empty.
void ApplyLevelFile(const LevelFileData& data, TLevelGlobals& g, const std::function<void()>& beep);

// What the file step found, for telling the player why a level stays empty: the file's path
// and size and how its bytes parsed. Found is false when there was no file.
struct LevelFileRead {
  bool Found = false;
  std::string Path;
  size_t Size = 0;
  LevelFileStatus Status = LevelFileStatus::BadSignature;
};

// The file step of loading a level: no file at path (as FindFileIgnoringCase finds it) reads
// nothing and returns false; a file that cannot be read throws std::runtime_error; otherwise
// parses and applies it (see ApplyLevelFile) and returns true. `read`, when given, is filled
// before the bytes are applied, so it also tells what a silent abort rejected.
bool ReadLevelFile(const std::string& path, TLevelGlobals& g, const std::function<void()>& beep,
                   LevelFileRead* read = nullptr);

