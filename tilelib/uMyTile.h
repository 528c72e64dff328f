#pragma once
// Tiles, picture groups and the library globals shared by the game and the editor.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Dib.h"
#include "tilelib/FixedNames.h"

// Tile attributes: bits of one byte, kept whole as read from a library.
enum TTileAttr : uint8_t { taTankPass = 0, taBulletPass = 1 };
using TTileAttrs = uint8_t;
inline constexpr bool HasAttr(TTileAttrs set, TTileAttr a) { return (set >> a) & 1u; }
inline constexpr TTileAttrs WithAttr(TTileAttrs set, TTileAttr a, bool on) {
  return on ? TTileAttrs(set | (1u << a)) : TTileAttrs(set & ~(1u << a));
}

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TTile {
 public:
  TTile();
  image::Dib Bitmap;              // 32 x 32 when created
  bool Transparent = true;        // black (TransColor) is transparent
  uint32_t TransparentColor = 0;  // 0x00RRGGBB
  TTileAttrs Attributes = 0;
  int32_t Life = 2000;
  std::string Path;  // category\group\stream (or category\stream), UTF-8

  // Reads the tile at Path from TileLibFile. May throw image::BitmapError when the stream holds
  // bytes but no readable bitmap; the tile is then unchanged.
  bool LoadFromLibrary();
  bool SaveToLibrary(bool NewGroup);
  // The tile record: BMP image, attribute byte, little-endian life.
  std::vector<uint8_t> Record() const;
};

class TTiles {
 public:
  std::vector<std::unique_ptr<TTile>> Items;
  int32_t Rows = 0;
  int32_t Cols = 0;

  void Clear();
  void Add();
  bool LoadAll();
  // Writes every tile, the first re-creating its group, as one change: all of them, or when a
  // tile fails (false) none, and the library stays as it was.
  bool SaveAll();
  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  TTile* GetTile(int32_t Index) const;
};

// Library globals. Paths are UTF-8 and end with '/' where they name a folder.
extern std::unique_ptr<TTiles> Tiles;
extern TRect TileRect;
extern uint32_t TransColor;
extern int TileX[33];
extern int TileY[25];
extern std::string TileLibFile;
extern std::string AppPath;
extern std::string MapFile;

namespace uMyTile {
// Sets the globals. programFolder empty: the folder of the running program. Tests pass a
// temporary folder.
void Init(const std::string& programFolder = "");
void Done();
// The beep of the tile layer: non-blocking, never queued. Replaceable (tests count beeps).
void SetBeep(std::function<void()> beep);
void Beep();
}  // namespace uMyTile
