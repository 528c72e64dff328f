#pragma once
// The demo content that the game plays from its program folder: a tile library, three levels,
// two level backgrounds, the five scene pictures, the music and the help text. Every writer
// takes the output folder (ending in '/') and returns false when something could not be written.
#include <cstdint>
#include <string>
#include <vector>

#include "tilelib/uMyTile.h"

namespace demo {

// ---- tiles ----
enum class TileKind { Grass, Road, Sand, Paving, Brick, Steel, Water, Trees, Base };

// One tile of the library: where it lies, what it does in play.
struct DemoTile {
  std::string Category;  // UTF-8
  std::string Group;
  int Row = 0, Col = 0;  // position in the group's source picture
  TileKind Kind = TileKind::Grass;
  TTileAttrs Attributes = 0;
  int32_t Life = 2000;
  std::vector<uint32_t> Pixels;  // 32 x 32, 0x00RRGGBB, black is transparent
  std::string Path() const;      // category\group\RRCC
};

// Attribute and life of each kind, as play needs them.
inline constexpr TTileAttrs kBothPass = (1u << taTankPass) | (1u << taBulletPass);
inline constexpr TTileAttrs kShellsPass = 1u << taBulletPass;
inline constexpr TTileAttrs kNonePass = 0;
inline constexpr int32_t kBrickLife = 600;        // three shells of a player tank
inline constexpr int32_t kBaseLife = 2400;
inline constexpr int32_t kSteelLife = 1000000000;  // out of reach of any volley

// Every tile of the library, group by group, in grid order.
std::vector<DemoTile> MakeTiles();
// The path of the variant-th tile of a kind (wraps around the kind's tiles).
std::string TilePathOf(TileKind kind, int variant = 0);
// Writes "图库.TIL" through TTiles::SaveAll, one picture group at a time, into a fresh file.
bool WriteTileLibrary(const std::string& folder);

// ---- levels ----
struct LevelCell {
  int32_t Col = 0, Row = 0;
  std::string TilePath;  // UTF-8
};
struct LevelSpawn {
  int32_t Col = 0, Row = 0;
};
struct DemoLevel {
  std::string FileName;       // MAP001.map, ...
  std::string Title;          // what the layout is about (not stored)
  std::string BackPicture;    // UTF-8 file name, empty for the built-in background
  LevelSpawn Enemies[3];
  LevelSpawn Player;
  std::vector<LevelCell> Layers[3];
};

std::vector<DemoLevel> MakeLevels();
// The level file's bytes: signature, spawn cells, picture name and three layer sections, with
// the texts in GBK.
std::vector<uint8_t> EncodeLevel(const DemoLevel& level);
bool WriteLevels(const std::string& folder);

// ---- pictures ----
struct Picture {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0x00RRGGBB, rows top to bottom
};
Picture MakeBackdrop();        // "背景1.BMP", as painted (the file holds it dithered)
Picture MakeLogo();            // "标题.BMP"
Picture MakeVictory();         // "胜利.BMP"
Picture MakeDefeat();          // "失败.BMP"
Picture MakeDifficultyFrame(); // "边框1.BMP"
Picture MakeGrassBackground(); // "草地背景.BMP", tiles seamlessly
Picture MakeSandBackground();  // "沙漠背景.BMP", tiles seamlessly
bool SavePicture(const Picture& p, const std::string& path);
// The game shows pictures in 16 bits per pixel, keeping the high 5, 6 and 5 bits of red, green
// and blue: a slow gradient cut that way falls into bands. The dithered picture spreads each
// channel over its two nearest levels instead, and holds only colours the 16-bit screen shows
// exactly, so the game's conversion changes nothing.
Picture DitheredFor565(Picture p);
bool WritePictures(const std::string& folder);

// A colour-keyed picture is shown in 16 bits per pixel (5-6-5): a near-black colour that the
// conversion turns into black would turn transparent. Moves such colours just off black.
uint32_t KeepVisibleIn565(uint32_t rgb);

// ---- music ----
inline constexpr int kMusicRate = 22050;
inline constexpr int kMusicChannels = 2;
// The music as interleaved 16-bit samples; its end runs into its start without a seam.
std::vector<int16_t> MakeMusic();
bool WriteMusic(const std::string& folder);

// ---- help text ----
std::vector<std::string> HelpLines();  // UTF-8, one per control
bool WriteHelpText(const std::string& folder);

// Writes everything; returns false when any file failed.
bool WriteAll(const std::string& folder);

}  // namespace demo
