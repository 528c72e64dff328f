// The demo levels: three layouts of 32 x 24 cells and the writer of their level files.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "game/builtin/Paint.h"
#include "platform/text/Text.h"
#include "tools/demo/DemoContent.h"

namespace demo {
namespace {

constexpr int kCols = 32, kRows = 24;
constexpr const char* kSignature = "Pelmar的Marvolet地图VERSION 1.0";

struct Slot {
  TileKind Kind;
  int Variant;
};

// A level under construction: one optional tile per cell and layer. Layer 0 is the ground
// (roads, paving, water), layer 1 what stands on it (walls, the headquarters), layer 2 the
// tree tops drawn over the tanks.
class Grid {
 public:
  void Fill(int layer, int x, int y, int w, int h, TileKind kind) {
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c) Put(layer, c, r, kind, Variation(c, r));
  }
  void Put(int layer, int c, int r, TileKind kind, int variant) {
    if (Inside(c, r)) slots_[layer][r][c] = Slot{kind, variant};
  }
  void Clear(int layer, int x, int y, int w, int h) {
    for (int r = y; r < y + h; ++r)
      for (int c = x; c < x + w; ++c)
        if (Inside(c, r)) slots_[layer][r][c].reset();
  }
  bool Has(int layer, int c, int r) const { return Inside(c, r) && slots_[layer][r][c].has_value(); }
  std::optional<TileKind> KindAt(int layer, int c, int r) const {
    if (!Has(layer, c, r)) return std::nullopt;
    return slots_[layer][r][c]->Kind;
  }
  // The cells round a spawn cell become open road that tanks can drive off.
  void OpenSpawn(int c, int r) {
    Clear(1, c, r, 2, 2);
    Clear(2, c, r, 2, 2);
    for (int y = r; y < r + 2; ++y)
      for (int x = c; x < c + 2; ++x)
        if (!Has(0, x, y) || KindAt(0, x, y) == TileKind::Water) Put(0, x, y, TileKind::Paving, 0);
  }
  void Headquarters(int c, int r) {
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) Put(1, c + x, r + y, TileKind::Base, y * 2 + x);
  }
  std::vector<LevelCell> Cells(int layer) const {
    std::vector<LevelCell> cells;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        if (const auto& s = slots_[layer][r][c])
          cells.push_back({c, r, TilePathOf(s->Kind, s->Variant)});
    return cells;
  }

 private:
  static bool Inside(int c, int r) { return c >= 0 && c < kCols && r >= 0 && r < kRows; }
  static int Variation(int c, int r) { return static_cast<int>((c * 7u + r * 13u + (c * r) % 5u) % 6u); }
  std::optional<Slot> slots_[3][kRows][kCols];
};

DemoLevel Finish(Grid& g, const char* file, const char* title, const char* back,
                 std::initializer_list<LevelSpawn> enemies, LevelSpawn player) {
  DemoLevel level;
  level.FileName = file;
  level.Title = title;
  level.BackPicture = back;
  int i = 0;
  for (LevelSpawn e : enemies) {
    g.OpenSpawn(e.Col, e.Row);
    level.Enemies[i++] = e;
  }
  g.OpenSpawn(player.Col, player.Row);
  level.Player = player;
  for (int l = 0; l < 3; ++l) level.Layers[l] = g.Cells(l);
  return level;
}

// Level 1: a river splits the field; the players hold the headquarters at the bottom against
// enemies that cross three bridges from the top.
DemoLevel DefendTheBase() {
  Grid g;
  g.Fill(0, 15, 0, 2, 19, TileKind::Road);   // the main road down to the base
  g.Fill(0, 6, 5, 2, 13, TileKind::Road);
  g.Fill(0, 24, 5, 2, 13, TileKind::Road);
  g.Fill(0, 0, 5, 32, 1, TileKind::Road);
  g.Fill(0, 2, 17, 28, 1, TileKind::Road);
  g.Fill(0, 0, 11, 32, 2, TileKind::Water);  // the river and its bridges
  for (int x : {6, 15, 24}) g.Fill(0, x, 11, 2, 2, TileKind::Paving);
  // walls across the field
  g.Fill(1, 1, 7, 4, 1, TileKind::Brick);
  g.Fill(1, 9, 7, 5, 1, TileKind::Brick);
  g.Fill(1, 18, 7, 5, 1, TileKind::Brick);
  g.Fill(1, 27, 7, 4, 1, TileKind::Brick);
  g.Fill(1, 3, 15, 6, 1, TileKind::Brick);
  g.Fill(1, 23, 15, 6, 1, TileKind::Brick);
  // steel cover on both banks
  for (auto [x, y] : {std::pair{3, 9}, {27, 9}, {10, 13}, {20, 13}}) g.Fill(1, x, y, 2, 2, TileKind::Steel);
  g.Fill(1, 15, 8, 2, 1, TileKind::Steel);
  // the headquarters behind a ring of brick, on paving
  g.Fill(0, 13, 19, 6, 5, TileKind::Paving);
  g.Fill(1, 13, 19, 6, 1, TileKind::Brick);
  g.Fill(1, 13, 20, 1, 4, TileKind::Brick);
  g.Fill(1, 18, 20, 1, 4, TileKind::Brick);
  g.Headquarters(15, 21);
  g.Fill(1, 10, 19, 1, 3, TileKind::Steel);
  g.Fill(1, 21, 19, 1, 3, TileKind::Steel);
  // woods to hide in
  g.Fill(2, 8, 1, 4, 3, TileKind::Trees);
  g.Fill(2, 20, 1, 4, 3, TileKind::Trees);
  g.Fill(2, 0, 13, 3, 4, TileKind::Trees);
  g.Fill(2, 29, 13, 3, 4, TileKind::Trees);
  g.Fill(2, 2, 19, 5, 4, TileKind::Trees);
  g.Fill(2, 25, 19, 5, 4, TileKind::Trees);
  return Finish(g, "MAP001.map", "保卫基地", "草地背景.BMP", {{2, 1}, {15, 1}, {28, 1}}, {11, 21});
}

// Level 2: long corridors between walls of steel and brick in the desert; the enemies come in
// from the east. The lanes are sand tiles over the desert background.
DemoLevel SteelMaze() {
  Grid g;
  for (int y : {2, 11, 20}) g.Fill(0, 0, y, 32, 2, TileKind::Sand);  // lanes through the maze
  g.Fill(0, 11, 6, 10, 2, TileKind::Sand);
  g.Fill(0, 11, 16, 10, 2, TileKind::Sand);
  auto wall = [&](int x, TileKind kind, std::initializer_list<int> gaps) {
    g.Fill(1, x, 0, 1, kRows, kind);
    for (int y : gaps) g.Clear(1, x, y, 1, 2);
  };
  wall(5, TileKind::Brick, {2, 11, 20});
  wall(26, TileKind::Brick, {2, 11, 20});
  wall(10, TileKind::Steel, {6, 16});
  wall(21, TileKind::Steel, {6, 16});
  // inner walls with a door in the middle
  g.Fill(1, 11, 4, 10, 1, TileKind::Brick);
  g.Fill(1, 11, 19, 10, 1, TileKind::Brick);
  g.Clear(1, 15, 4, 2, 1);
  g.Clear(1, 15, 19, 2, 1);
  // the fort in the centre: steel walls, open east and west, trees inside
  g.Fill(0, 13, 9, 6, 6, TileKind::Paving);
  g.Fill(1, 13, 9, 6, 1, TileKind::Steel);
  g.Fill(1, 13, 14, 6, 1, TileKind::Steel);
  g.Fill(1, 13, 10, 1, 4, TileKind::Steel);
  g.Fill(1, 18, 10, 1, 4, TileKind::Steel);
  g.Clear(1, 13, 11, 1, 2);
  g.Clear(1, 18, 11, 1, 2);
  g.Fill(2, 14, 10, 4, 4, TileKind::Trees);
  // moats in the outer corridors: shells fly over, tanks go round
  g.Fill(0, 7, 8, 2, 2, TileKind::Water);
  g.Fill(0, 7, 14, 2, 2, TileKind::Water);
  g.Fill(0, 23, 8, 2, 2, TileKind::Water);
  g.Fill(0, 23, 14, 2, 2, TileKind::Water);
  // cover in the side corridors
  for (auto [x, y] : {std::pair{1, 7}, {2, 16}, {28, 7}, {29, 16}}) g.Fill(1, x, y, 2, 1, TileKind::Brick);
  g.Fill(2, 0, 0, 4, 2, TileKind::Trees);
  g.Fill(2, 0, 22, 4, 2, TileKind::Trees);
  g.Fill(2, 12, 0, 3, 2, TileKind::Trees);
  g.Fill(2, 17, 22, 3, 2, TileKind::Trees);
  return Finish(g, "MAP002.map", "钢铁迷宫", "沙漠背景.BMP", {{29, 2}, {29, 11}, {29, 20}}, {1, 11});
}

// Level 3: a jungle valley with a winding river, forests to hide in and ruined bunkers; it names
// no background picture, so the game's own shows between the meadows.
DemoLevel JungleValley() {
  Grid g;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      if (paint::ValueNoise(c, r, 6, 913) > 0.3) g.Put(0, c, r, TileKind::Grass, (c * 5 + r * 3) % 7 == 0 ? 2 : (c + r) % 2);
      if (paint::ValueNoise(c, r, 5, 377) > 0.62) g.Put(2, c, r, TileKind::Trees, (c + r) % 2);
    }
  int previous = -1;
  for (int c = 0; c < kCols; ++c) {  // the river winds from west to east, two cells wide
    const int top = 11 + static_cast<int>(std::lround(2.5 * std::sin(c / 4.0)));
    const int from = previous < 0 ? top : std::min(top, previous + 1);
    const int to = previous < 0 ? top + 1 : std::max(top + 1, previous);
    g.Fill(0, c, from, 1, to - from + 1, TileKind::Water);
    g.Clear(2, c, from, 1, to - from + 1);
    previous = top;
  }
  for (int x : {7, 16, 25}) {  // fords of paving, kept clear of trees
    for (int dx = 0; dx < 2; ++dx)
      for (int y = 8; y < 16; ++y)
        if (g.KindAt(0, x + dx, y) == TileKind::Water) g.Put(0, x + dx, y, TileKind::Paving, 0);
    g.Clear(2, x, 8, 2, 8);
  }
  g.Fill(0, 16, 16, 2, 8, TileKind::Road);  // a track up from the players' camp
  g.Fill(0, 16, 0, 2, 8, TileKind::Road);
  // ruined bunkers of steel with brick around
  for (auto [x, y] : {std::pair{4, 4}, {25, 4}, {4, 18}, {25, 18}}) {
    g.Fill(1, x, y, 3, 1, TileKind::Steel);
    g.Fill(1, x, y + 1, 1, 2, TileKind::Steel);
    g.Fill(1, x + 1, y + 2, 2, 1, TileKind::Brick);
    g.Clear(2, x, y, 3, 3);
  }
  for (auto [x, y] : {std::pair{11, 5}, {20, 5}, {11, 17}, {20, 17}, {1, 9}, {29, 17}}) {
    g.Fill(1, x, y, 2, 2, TileKind::Brick);
    g.Clear(2, x, y, 2, 2);
  }
  // the players' camp: paving and sandbag walls of brick
  g.Fill(0, 13, 20, 7, 4, TileKind::Paving);
  g.Fill(1, 12, 20, 1, 4, TileKind::Brick);
  g.Fill(1, 20, 20, 1, 4, TileKind::Brick);
  g.Clear(2, 12, 20, 9, 4);
  return Finish(g, "MAP003.map", "丛林河谷", "", {{4, 1}, {16, 1}, {27, 1}}, {16, 22});
}

void PutInt(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
void PutText(std::vector<uint8_t>& out, const std::string& utf8) {
  const std::string gbk = text::Utf8ToGbk(utf8);
  PutInt(out, static_cast<int32_t>(gbk.size()));
  out.insert(out.end(), gbk.begin(), gbk.end());
}

}  // namespace

std::vector<DemoLevel> MakeLevels() { return {DefendTheBase(), SteelMaze(), JungleValley()}; }

std::vector<uint8_t> EncodeLevel(const DemoLevel& level) {
  std::vector<uint8_t> out;
  const std::string signature = text::Utf8ToGbk(kSignature);
  if (signature.size() != 31) throw std::logic_error("level signature is not 31 GBK bytes");
  out.insert(out.end(), signature.begin(), signature.end());
  for (const LevelSpawn& e : level.Enemies) {
    PutInt(out, e.Col);
    PutInt(out, e.Row);
  }
  PutInt(out, level.Player.Col);
  PutInt(out, level.Player.Row);
  PutText(out, level.BackPicture);
  for (const auto& layer : level.Layers) {
    PutInt(out, static_cast<int32_t>(layer.size()));
    for (const LevelCell& c : layer) {
      PutInt(out, c.Col);
      PutInt(out, c.Row);
      out.push_back(0);  // flags
      PutInt(out, 0);    // two values the game keeps but does not use
      PutInt(out, 0);
      PutText(out, c.TilePath);
    }
  }
  return out;
}

bool WriteLevels(const std::string& folder) {
  bool ok = true;
  for (const DemoLevel& level : MakeLevels()) {
    const std::vector<uint8_t> bytes = EncodeLevel(level);
    std::ofstream f(folder + level.FileName, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
      std::fprintf(stderr, "make_demo_content: could not write %s%s\n", folder.c_str(), level.FileName.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace demo
