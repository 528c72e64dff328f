// The demo content as generated: the tile library reads back through the store and
// through an independent compound-file reader, the levels parse with the game's reader and make
// sense in play, the pictures fit the screens that show them, the help text is GBK and the music
// loops without a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <queue>
#include <set>
#include <sstream>

#include "game/LevelFile.h"
#include "platform/image/Dib.h"
#include "platform/text/Text.h"
#include "tests/support/TempFolder.h"
#include "tilelib/uMyTile.h"
#include "tools/demo/DemoContent.h"

namespace {

const std::string kFolder = DEMO_CONTENT_DIR;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool VisibleIn565(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) >= 8 || ((rgb >> 8) & 0xFF) >= 4 || (rgb & 0xFF) >= 8;
}

// The library as the game sees it: every tile read through TTile from the shipped file.
class DemoLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    uMyTile::Init(kFolder);
    TileLibFile = kFolder + "图库.TIL";
    beeps_ = 0;
    uMyTile::SetBeep([this] { ++beeps_; });
  }
  void TearDown() override {
    uMyTile::SetBeep(nullptr);
    uMyTile::Done();
  }
  // Attributes and life of the tile at a path, read from the library.
  struct Stored {
    bool Loaded = false;
    TTileAttrs Attributes = 0;
    int32_t Life = 0;
  };
  Stored Load(const std::string& path) {
    auto it = cache_.find(path);
    if (it != cache_.end()) return it->second;
    TTile t;
    t.Path = path;
    Stored s;
    s.Loaded = t.LoadFromLibrary();
    s.Attributes = t.Attributes;
    s.Life = t.Life;
    return cache_[path] = s;
  }
  int beeps_ = 0;
  std::map<std::string, Stored> cache_;
};

TEST_F(DemoLibrary, EveryTileReadsBackWithItsPictureAttributesAndLife) {
  for (const demo::DemoTile& d : demo::MakeTiles()) {
    SCOPED_TRACE(d.Path());
    TTile t;
    t.Path = d.Path();
    ASSERT_TRUE(t.LoadFromLibrary());
    EXPECT_EQ(t.Attributes, d.Attributes);
    EXPECT_EQ(t.Life, d.Life);
    ASSERT_EQ(t.Bitmap.Width(), 32);
    ASSERT_EQ(t.Bitmap.Height(), 32);
    EXPECT_EQ(t.Bitmap.ToRGB(), d.Pixels);
  }
  EXPECT_EQ(beeps_, 0);
}

TEST_F(DemoLibrary, PictureGroupsLoadWhole) {
  std::map<std::string, std::vector<demo::DemoTile>> groups;
  for (const demo::DemoTile& d : demo::MakeTiles()) groups[d.Category + "\\" + d.Group].push_back(d);
  for (const auto& [name, tiles] : groups) {
    SCOPED_TRACE(name);
    TTiles g;
    for (const demo::DemoTile& d : tiles) {
      g.Add();
      g.GetTile(g.Count() - 1)->Path = d.Path();
    }
    EXPECT_TRUE(g.LoadAll());
  }
  EXPECT_EQ(beeps_, 0);
}

// What each kind of tile must do when tanks and shells meet it.
TEST_F(DemoLibrary, TilesBehaveInPlayAsTheirKindSays) {
  const int32_t weakestPlayerShell = 200, strongestPlayerShell = 350, planeMissile = 800;
  struct Expect {
    demo::TileKind Kind;
    bool TankPass, ShellPass;
  };
  const Expect table[] = {
      {demo::TileKind::Grass, true, true},   {demo::TileKind::Road, true, true},
      {demo::TileKind::Sand, true, true},    {demo::TileKind::Paving, true, true},
      {demo::TileKind::Trees, true, true},   {demo::TileKind::Water, false, true},
      {demo::TileKind::Brick, false, false}, {demo::TileKind::Steel, false, false},
      {demo::TileKind::Base, false, false},
  };
  for (const demo::DemoTile& d : demo::MakeTiles()) {
    SCOPED_TRACE(d.Path());
    const Stored s = Load(d.Path());
    ASSERT_TRUE(s.Loaded);
    const Expect* e = std::find_if(std::begin(table), std::end(table), [&](const Expect& x) { return x.Kind == d.Kind; });
    ASSERT_NE(e, std::end(table));
    EXPECT_EQ(HasAttr(s.Attributes, taTankPass), e->TankPass);
    EXPECT_EQ(HasAttr(s.Attributes, taBulletPass), e->ShellPass);
    EXPECT_EQ(s.Attributes & ~3u, 0u) << "only the two pass bits are set";
    if (d.Kind == demo::TileKind::Brick) {
      // falls to a few shells: more than one of the strongest, at most five of the weakest
      EXPECT_GT(s.Life, strongestPlayerShell);
      EXPECT_LE(s.Life, 5 * weakestPlayerShell);
    }
    if (d.Kind == demo::TileKind::Steel) {
      EXPECT_GT(s.Life / planeMissile, 1000000);
    }
  }
}

TEST(DemoTilePictures, HolesOnlyWhereTanksShouldShowThrough) {
  for (const demo::DemoTile& d : demo::MakeTiles()) {
    SCOPED_TRACE(d.Path());
    const bool keyed = d.Kind == demo::TileKind::Trees;
    const auto holes = std::count(d.Pixels.begin(), d.Pixels.end(), 0u);
    if (keyed) {
      EXPECT_GT(holes, 0) << "tree tops let the tanks below show through";
      EXPECT_LT(holes, 32 * 32 / 2);
    } else {
      EXPECT_EQ(holes, 0);
    }
    for (uint32_t p : d.Pixels) {
      if (p != 0) {
        ASSERT_TRUE(VisibleIn565(p)) << std::hex << p << " turns transparent in 16 bits";
      }
    }
  }
}

// Ground of one kind is laid in any order of its variants. Where two variants meet, side by side
// or one above the other, the step between them is no larger than a usual step between
// neighbouring columns (rows) inside the kind's tiles, so a meadow or a river shows no patchwork.
TEST(DemoTilePictures, GroundVariantsJoinInEveryOrder) {
  const auto diff = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
    return d;
  };
  // Mean difference between column xa of a and column xb of b (rows: ya of a and yb of b).
  const auto columns = [&](const demo::DemoTile& a, int xa, const demo::DemoTile& b, int xb) {
    double sum = 0;
    for (int y = 0; y < 32; ++y) sum += diff(a.Pixels[size_t(y) * 32 + xa], b.Pixels[size_t(y) * 32 + xb]);
    return sum / 32;
  };
  const auto rows = [&](const demo::DemoTile& a, int ya, const demo::DemoTile& b, int yb) {
    double sum = 0;
    for (int x = 0; x < 32; ++x) sum += diff(a.Pixels[size_t(ya) * 32 + x], b.Pixels[size_t(yb) * 32 + x]);
    return sum / 32;
  };
  const std::vector<demo::DemoTile> tiles = demo::MakeTiles();
  for (demo::TileKind kind : {demo::TileKind::Grass, demo::TileKind::Road, demo::TileKind::Sand, demo::TileKind::Water}) {
    std::vector<const demo::DemoTile*> variants;
    for (const demo::DemoTile& t : tiles)
      if (t.Kind == kind) variants.push_back(&t);
    ASSERT_FALSE(variants.empty());
    SCOPED_TRACE(variants[0]->Group);
    double columnSteps = 0, rowSteps = 0;
    for (const demo::DemoTile* t : variants)
      for (int i = 0; i + 1 < 32; ++i) {
        columnSteps += columns(*t, i, *t, i + 1);
        rowSteps += rows(*t, i, *t, i + 1);
      }
    const double usualColumn = columnSteps / (31.0 * variants.size()), usualRow = rowSteps / (31.0 * variants.size());
    for (const demo::DemoTile* a : variants)
      for (const demo::DemoTile* b : variants) {
        SCOPED_TRACE(a->Path() + " then " + b->Path());
        EXPECT_LE(columns(*a, 31, *b, 0), 1.25 * usualColumn) << "side by side";
        EXPECT_LE(rows(*a, 31, *b, 0), 1.25 * usualRow) << "one above the other";
      }
  }
}

// An independent reader of compound files lists the same tile records.
TEST(DemoLibraryInterop, OlefileListsEveryTileRecord) {
  const std::string script =
      "import olefile,struct,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "for e in o.listdir(streams=True,storages=False):\n"
      "  d=o.openstream(e).read()\n"
      "  sys.stdout.buffer.write(('%s|%d|%d|%d|%d|%s\\n'%('\\\\'.join(e),len(d),struct.unpack('<I',d[2:6])[0],"
      "d[-5],struct.unpack('<i',d[-4:])[0],d[:2].decode('latin-1'))).encode('utf-8'))\n";
  const testsupport::TempFolder dir;
  const std::string scriptPath = dir / "demo_olefile_list.py";
  std::ofstream(scriptPath) << script;
  const std::string cmd = "/usr/bin/python3 " + scriptPath + " '" + kFolder + "图库.TIL'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << out;

  struct Rec {
    long Size, BmpSize, Attr, Life;
    std::string Magic;
  };
  std::map<std::string, Rec> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
    ASSERT_EQ(f.size(), 6u) << line;
    found[f[0]] = Rec{std::stol(f[1]), std::stol(f[2]), std::stol(f[3]), std::stol(f[4]), f[5]};
  }
  std::set<std::string> expected;
  for (const demo::DemoTile& d : demo::MakeTiles()) {
    SCOPED_TRACE(d.Path());
    expected.insert(d.Path());
    auto it = found.find(d.Path());
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->second.Magic, "BM");
    EXPECT_EQ(it->second.Size, it->second.BmpSize + 5) << "BMP, attribute byte, 4-byte life";
    EXPECT_EQ(it->second.Attr, d.Attributes);
    EXPECT_EQ(it->second.Life, d.Life);
  }
  for (const auto& [path, rec] : found) EXPECT_TRUE(expected.count(path)) << "stray stream " << path;
}

// ---- levels ----

struct ParsedLevel {
  std::string File;
  LevelFileData Data;
};

std::vector<ParsedLevel> ParseShippedLevels() {
  std::vector<ParsedLevel> levels;
  for (int n = 1;; ++n) {
    const std::string name = LevelFileName(n);
    const std::vector<uint8_t> bytes = ReadFile(kFolder + name);
    if (bytes.empty()) break;
    levels.push_back({name, ParseLevelFile(bytes.data(), bytes.size())});
  }
  return levels;
}

TEST(DemoLevels, ShippedFilesMatchTheModelThroughTheGamesReader) {
  const std::vector<demo::DemoLevel> model = demo::MakeLevels();
  const std::vector<ParsedLevel> parsed = ParseShippedLevels();
  ASSERT_GE(model.size(), 3u);
  ASSERT_EQ(parsed.size(), model.size()) << "MAP001.map .. MAP00n.map, one per level";
  for (size_t i = 0; i < model.size(); ++i) {
    const demo::DemoLevel& m = model[i];
    const LevelFileData& p = parsed[i].Data;
    SCOPED_TRACE(m.FileName);
    EXPECT_EQ(parsed[i].File, m.FileName);
    ASSERT_EQ(p.Status, LevelFileStatus::Ok);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(p.EnemySpawns[e], (TSpawnCell{m.Enemies[e].Col, m.Enemies[e].Row}));
    EXPECT_EQ(p.PlayerSpawnCol, m.Player.Col);
    EXPECT_EQ(p.PlayerSpawnRow, m.Player.Row);
    EXPECT_EQ(p.BackPictureName, m.BackPicture);
    for (int l = 0; l < 3; ++l) {
      ASSERT_EQ(p.Layers[l].size(), m.Layers[l].size());
      for (size_t k = 0; k < m.Layers[l].size(); ++k) {
        EXPECT_EQ(p.Layers[l][k].Col, m.Layers[l][k].Col);
        EXPECT_EQ(p.Layers[l][k].Row, m.Layers[l][k].Row);
        EXPECT_EQ(p.Layers[l][k].TilePath, m.Layers[l][k].TilePath);
      }
    }
  }
}

TEST(DemoLevels, HeaderBytesFollowTheLevelLayout) {
  const demo::DemoLevel m = demo::MakeLevels().front();
  const std::vector<uint8_t> b = ReadFile(kFolder + m.FileName);
  ASSERT_GT(b.size(), 67u);
  EXPECT_TRUE(std::equal(kLevelSignature.begin(), kLevelSignature.end(), b.begin()));
  auto int32At = [&](size_t off) {
    return int32_t(uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24);
  };
  EXPECT_EQ(int32At(31), m.Enemies[0].Col);
  EXPECT_EQ(int32At(35), m.Enemies[0].Row);
  EXPECT_EQ(int32At(55), m.Player.Col);
  EXPECT_EQ(int32At(59), m.Player.Row);
  const std::string name = text::Utf8ToGbk(m.BackPicture);
  ASSERT_EQ(int32At(63), int32_t(name.size()));
  EXPECT_EQ(std::string(b.begin() + 67, b.begin() + 67 + name.size()), name) << "the picture name is GBK";
  EXPECT_EQ(int32At(67 + name.size()), int32_t(m.Layers[0].size()));
}

class DemoLevelPlay : public DemoLibrary {
 protected:
  // The tiles standing on each cell, over all three layers.
  using Stack = std::map<std::pair<int, int>, std::vector<std::string>>;
  static Stack Stacks(const LevelFileData& d) {
    Stack s;
    for (const auto& layer : d.Layers)
      for (const TCell& c : layer) s[{c.Col, c.Row}].push_back(c.TilePath);
    return s;
  }
  bool TankPasses(const Stack& s, int col, int row) {
    auto it = s.find({col, row});
    if (it == s.end()) return true;
    for (const std::string& path : it->second)
      if (!HasAttr(Load(path).Attributes, taTankPass)) return false;
    return true;
  }
  static std::map<std::string, demo::TileKind> KindOfPath() {
    std::map<std::string, demo::TileKind> kinds;
    for (const demo::DemoTile& d : demo::MakeTiles()) kinds[d.Path()] = d.Kind;
    return kinds;
  }
};

TEST_F(DemoLevelPlay, EveryCellNamesALibraryTileOnTheField) {
  for (const ParsedLevel& level : ParseShippedLevels()) {
    SCOPED_TRACE(level.File);
    for (int l = 0; l < 3; ++l) {
      std::set<std::pair<int, int>> seen;
      for (const TCell& c : level.Data.Layers[l]) {
        EXPECT_TRUE(c.Col >= 0 && c.Col < 32 && c.Row >= 0 && c.Row < 24) << c.Col << "," << c.Row;
        EXPECT_TRUE(seen.insert({c.Col, c.Row}).second) << "two cells of one layer on " << c.Col << "," << c.Row;
        EXPECT_TRUE(Load(c.TilePath).Loaded) << c.TilePath;
      }
    }
  }
  EXPECT_EQ(beeps_, 0);
}

// Ground and water lie under the tanks, walls stand between, tree tops are drawn over them.
TEST_F(DemoLevelPlay, EachKindOfTileSitsInTheLayerThatDrawsItRight) {
  using K = demo::TileKind;
  const std::set<K> allowed[3] = {{K::Grass, K::Road, K::Sand, K::Paving, K::Water},
                                  {K::Brick, K::Steel, K::Base},
                                  {K::Trees}};
  const auto kinds = KindOfPath();
  for (const ParsedLevel& level : ParseShippedLevels())
    for (int l = 0; l < 3; ++l)
      for (const TCell& c : level.Data.Layers[l]) {
        auto it = kinds.find(c.TilePath);
        ASSERT_NE(it, kinds.end()) << c.TilePath;
        EXPECT_TRUE(allowed[l].count(it->second)) << level.File << " layer " << l + 1 << ": " << c.TilePath;
      }
}

TEST_F(DemoLevelPlay, SpawnCellsLieOnFreeGround) {
  for (const ParsedLevel& level : ParseShippedLevels()) {
    SCOPED_TRACE(level.File);
    const Stack s = Stacks(level.Data);
    // A spawned enemy stands half a cell right of and below its cell's corner, so it covers the
    // cell and its neighbours to the right and below.
    for (const TSpawnCell& e : level.Data.EnemySpawns) {
      ASSERT_TRUE(e.Col >= 0 && e.Col <= 30 && e.Row >= 0 && e.Row <= 22) << e.Col << "," << e.Row;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) EXPECT_TRUE(TankPasses(s, e.Col + dx, e.Row + dy)) << e.Col + dx << "," << e.Row + dy;
    }
    const int pc = level.Data.PlayerSpawnCol, pr = level.Data.PlayerSpawnRow;
    ASSERT_TRUE(pc >= 0 && pc < 32 && pr >= 0 && pr < 24);
    EXPECT_TRUE(TankPasses(s, pc, pr));
  }
}

// Enemies can fight their way to the players: a path of cells from every enemy spawn to the
// player spawn that crosses nothing a shell cannot clear (brick falls; steel, water and the
// headquarters stay).
TEST_F(DemoLevelPlay, EveryEnemyCanReachThePlayers) {
  for (const ParsedLevel& level : ParseShippedLevels()) {
    SCOPED_TRACE(level.File);
    const Stack s = Stacks(level.Data);
    auto open = [&](int c, int r) {
      auto it = s.find({c, r});
      if (it == s.end()) return true;
      for (const std::string& path : it->second) {
        const Stored t = Load(path);
        if (!HasAttr(t.Attributes, taTankPass) && t.Life > 1000) return false;
      }
      return true;
    };
    std::array<std::array<bool, 32>, 24> seen{};
    std::queue<std::pair<int, int>> q;
    q.push({level.Data.PlayerSpawnCol, level.Data.PlayerSpawnRow});
    seen[level.Data.PlayerSpawnRow][level.Data.PlayerSpawnCol] = true;
    while (!q.empty()) {
      auto [c, r] = q.front();
      q.pop();
      const int step[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      for (auto [dx, dy] : step) {
        const int nc = c + dx, nr = r + dy;
        if (nc < 0 || nc >= 32 || nr < 0 || nr >= 24 || seen[nr][nc] || !open(nc, nr)) continue;
        seen[nr][nc] = true;
        q.push({nc, nr});
      }
    }
    for (const TSpawnCell& e : level.Data.EnemySpawns) EXPECT_TRUE(seen[e.Row][e.Col]) << e.Col << "," << e.Row;
  }
}

// The desert level lies on sand: its ground is sand wherever it is not paving or water.
TEST(DemoLevels, TheDesertLevelLiesOnSand) {
  int desert = 0;
  for (const ParsedLevel& level : ParseShippedLevels()) {
    if (level.Data.BackPictureName != "沙漠背景.BMP") continue;
    SCOPED_TRACE(level.File);
    ++desert;
    int sand = 0;
    for (const TCell& c : level.Data.Layers[0]) {
      const bool ok = c.TilePath.rfind("地面\\沙地\\", 0) == 0 || c.TilePath.rfind("地面\\石板\\", 0) == 0 ||
                      c.TilePath.rfind("水域\\", 0) == 0;
      EXPECT_TRUE(ok) << c.TilePath << " at " << c.Col << "," << c.Row;
      sand += c.TilePath.rfind("地面\\沙地\\", 0) == 0;
    }
    EXPECT_GT(sand, 32 * 24 / 4);
  }
  EXPECT_EQ(desert, 1);
}

TEST(DemoLevels, BackgroundsNamedByLevelsExistAndOneLevelUsesTheBuiltInOne) {
  bool someNamesNone = false;
  for (const ParsedLevel& level : ParseShippedLevels()) {
    SCOPED_TRACE(level.File);
    if (level.Data.BackPictureName.empty()) {
      someNamesNone = true;
      continue;
    }
    const image::Dib pic = image::LoadDibFile(kFolder + level.Data.BackPictureName);
    EXPECT_FALSE(pic.Empty());
  }
  EXPECT_TRUE(someNamesNone);
}

// ---- pictures ----

struct Shown {
  std::string File;
  std::vector<uint32_t> Px;
  int W = 0, H = 0;
  uint32_t At(int x, int y) const { return Px[size_t(y) * W + x]; }
};
Shown LoadShown(const std::string& file) {
  const image::Dib d = image::LoadDibFile(kFolder + file);
  return Shown{file, d.ToRGB(), d.Width(), d.Height()};
}

TEST(DemoScenePictures, BackdropCoversTheScreen) {
  const Shown p = LoadShown("背景1.BMP");
  EXPECT_GE(p.W, 1024);
  EXPECT_GE(p.H, 768);
}

// Pictures drawn with black as the transparent colour: black round their shapes, and nothing
// inside them that the 16-bit screen would turn into black.
TEST(DemoScenePictures, KeyedPicturesAreBlackAroundAndVisibleInside) {
  for (const char* file : {"标题.BMP", "胜利.BMP", "失败.BMP", "边框1.BMP"}) {
    const Shown p = LoadShown(file);
    SCOPED_TRACE(file);
    ASSERT_FALSE(p.Px.empty());
    for (auto [x, y] : {std::pair{0, 0}, {p.W - 1, 0}, {0, p.H - 1}, {p.W - 1, p.H - 1}}) EXPECT_EQ(p.At(x, y), 0u);
    const auto shape = std::count_if(p.Px.begin(), p.Px.end(), [](uint32_t c) { return c != 0; });
    EXPECT_GT(shape, static_cast<long>(p.Px.size() / 4));
    for (uint32_t c : p.Px) {
      if (c != 0) {
        ASSERT_TRUE(VisibleIn565(c)) << std::hex << c;
      }
    }
  }
}

// The game shows the backdrop in 16 bits per pixel (5-6-5, channels cut to their high bits). Its
// sky is a slow gradient: cut as painted, it would fall into bands a level apart, each darker
// than painted. Dithered, every block of 8 x 8 pixels keeps the painted colour on average.
TEST(DemoScenePictures, BackdropShowsItsPaintedColoursIn16Bits) {
  const Shown p = LoadShown("背景1.BMP");
  const demo::Picture painted = demo::MakeBackdrop();
  ASSERT_EQ(p.W, painted.Width);
  ASSERT_EQ(p.H, painted.Height);
  const auto shown = [](uint32_t c, int shift) {
    const int v = int(c >> shift) & 0xFF;
    return shift == 8 ? ((v >> 2) << 2) | (v >> 6) : ((v >> 3) << 3) | (v >> 5);
  };
  for (int shift : {16, 8, 0}) {
    SCOPED_TRACE(shift == 16 ? "red" : shift == 8 ? "green" : "blue");
    double worst = 0;
    for (int by = 0; by + 8 <= p.H; by += 8)
      for (int bx = 0; bx + 8 <= p.W; bx += 8) {
        double error = 0;
        for (int y = by; y < by + 8; ++y)
          for (int x = bx; x < bx + 8; ++x)
            error += shown(p.At(x, y), shift) - int((painted.Pixels[size_t(y) * p.W + x] >> shift) & 0xFF);
        worst = std::max(worst, std::fabs(error / 64));
      }
    EXPECT_LT(worst, 1.5);
  }
}

// The level-end scene writes both score lines in yellow across the middle of the turning result
// picture: from 26 pixels above its centre to 50 below, over 440 pixels, it is calm and dark.
TEST(DemoScenePictures, ResultPicturesKeepACalmBandUnderTheScores) {
  for (const char* file : {"胜利.BMP", "失败.BMP"}) {
    const Shown p = LoadShown(file);
    SCOPED_TRACE(file);
    ASSERT_GE(p.W, 440);
    const int cx = p.W / 2, cy = p.H / 2;
    double sum = 0, squares = 0;
    int n = 0, brightest = 0;
    for (int y = cy - 26; y <= cy + 50; ++y)
      for (int x = cx - 220; x < cx + 220; ++x) {
        const uint32_t c = p.At(x, y);
        const int luma = (299 * int((c >> 16) & 0xFF) + 587 * int((c >> 8) & 0xFF) + 114 * int(c & 0xFF)) / 1000;
        brightest = std::max(brightest, luma);
        sum += luma;
        squares += double(luma) * luma;
        ++n;
      }
    const double mean = sum / n, spread = std::sqrt(std::max(0.0, squares / n - mean * mean));
    EXPECT_LE(brightest, 110) << "yellow text reads only over a dark ground";
    EXPECT_LE(spread, 16) << "and a calm one";
  }
}

// The title tells how to start: a line of text below the subtitle plate.
TEST(DemoScenePictures, LogoCarriesALineBelowItsSubtitle) {
  const Shown p = LoadShown("标题.BMP");
  int left = p.W, right = -1;
  for (int y = 244; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x)
      if (p.At(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GE(right - left, 160);
}

TEST(DemoScenePictures, TurningPicturesStayOnTheScreen) {
  for (const char* file : {"标题.BMP", "胜利.BMP", "失败.BMP"}) {
    const Shown p = LoadShown(file);
    SCOPED_TRACE(file);
    EXPECT_LE(std::hypot(p.W, p.H), 768.0);
  }
}

TEST(DemoScenePictures, FrameSurroundsTheThreeDifficultyChoices) {
  const Shown p = LoadShown("边框1.BMP");
  // Drawn centred on the 1024 x 768 screen; the choices cover x 448..576, y 344..456.
  const int left = (1024 - p.W) / 2, top = (768 - p.H) / 2;
  EXPECT_LT(left, 448 - 8);
  EXPECT_GT(left + p.W, 576 + 8);
  EXPECT_LT(top, 344 - 8);
  EXPECT_GT(top + p.H, 456 + 8);
}

// A level background is repeated over the display: its right edge must run on into its left,
// its bottom into its top, no more abruptly than any two neighbouring columns or rows inside it.
TEST(DemoLevelBackgrounds, TileWithoutVisibleSeams) {
  for (const char* file : {"草地背景.BMP", "沙漠背景.BMP"}) {
    const Shown p = LoadShown(file);
    SCOPED_TRACE(file);
    ASSERT_GT(p.W, 2);
    ASSERT_GT(p.H, 2);
    auto diff = [](uint32_t a, uint32_t b) {
      int d = 0;
      for (int s = 0; s < 24; s += 8) d += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
      return d;
    };
    // Difference between column x and the next one (the last column's next is the first).
    auto columnStep = [&](int x) {
      long sum = 0;
      for (int y = 0; y < p.H; ++y) sum += diff(p.At(x, y), p.At((x + 1) % p.W, y));
      return sum;
    };
    auto rowStep = [&](int y) {
      long sum = 0;
      for (int x = 0; x < p.W; ++x) sum += diff(p.At(x, y), p.At(x, (y + 1) % p.H));
      return sum;
    };
    long maxColumn = 0, maxRow = 0;
    for (int x = 0; x + 1 < p.W; ++x) maxColumn = std::max(maxColumn, columnStep(x));
    for (int y = 0; y + 1 < p.H; ++y) maxRow = std::max(maxRow, rowStep(y));
    EXPECT_LE(columnStep(p.W - 1), maxColumn);
    EXPECT_LE(rowStep(p.H - 1), maxRow);
  }
}

// ---- help text ----

TEST(DemoHelpText, IsGbkWithALineForEveryControl) {
  const std::vector<uint8_t> raw = ReadFile(kFolder + "操作帮助.TXT");
  const std::string gbk(raw.begin(), raw.end());
  ASSERT_FALSE(gbk.empty());
  const std::string utf8 = text::GbkToUtf8(gbk);
  EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos) << "bytes that are not GBK";
  EXPECT_EQ(text::Utf8ToGbk(utf8), gbk);
  std::vector<std::string> lines;
  std::istringstream in(utf8);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (!l.empty()) lines.push_back(l);
  }
  struct Control {
    const char* Line;  // text that starts the line
    std::vector<const char*> Mentions;
  };
  const Control controls[] = {
      {"玩家1", {"方向键", "空格"}}, {"玩家1", {"回车", "P"}},
      {"玩家2", {"W", "Z", "A", "S", "Shift"}}, {"玩家2", {"Tab", "Esc"}},
      {"空格", {}}, {"鼠标右键", {}},
      {"F1：", {}}, {"F3：", {}}, {"F8：", {}}, {"F9：", {}}, {"F10：", {}}, {"F11：", {}}, {"F12：", {}},
      {"Alt+F4", {}},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.Line);
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      if (l.rfind(c.Line, 0) != 0) return false;
      return std::all_of(c.Mentions.begin(), c.Mentions.end(), [&](const char* m) { return l.find(m) != std::string::npos; });
    });
    EXPECT_TRUE(found);
  }
}

// ---- music ----

TEST(DemoMusic, IsAtLeastThirtySecondsAndLoopsWithoutAClick) {
  const std::vector<uint8_t> b = ReadFile(kFolder + "背景音乐.wav");
  ASSERT_GT(b.size(), 44u);
  auto u32 = [&](size_t o) { return uint32_t(b[o]) | uint32_t(b[o + 1]) << 8 | uint32_t(b[o + 2]) << 16 | uint32_t(b[o + 3]) << 24; };
  auto u16 = [&](size_t o) { return uint16_t(b[o] | b[o + 1] << 8); };
  ASSERT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  ASSERT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
  // walk the chunks
  size_t pos = 12, dataAt = 0, dataSize = 0;
  int channels = 0, rate = 0, bits = 0, format = 0;
  while (pos + 8 <= b.size()) {
    const std::string id(b.begin() + pos, b.begin() + pos + 4);
    const size_t size = u32(pos + 4);
    if (id == "fmt ") {
      format = u16(pos + 8);
      channels = u16(pos + 10);
      rate = int(u32(pos + 12));
      bits = u16(pos + 22);
    } else if (id == "data") {
      dataAt = pos + 8;
      dataSize = std::min(size, b.size() - dataAt);
    }
    pos += 8 + size + (size & 1);
  }
  ASSERT_EQ(format, 1);
  ASSERT_EQ(bits, 16);
  ASSERT_GT(channels, 0);
  ASSERT_GT(rate, 0);
  ASSERT_GT(dataAt, 0u);
  const size_t frames = dataSize / (2 * channels);
  EXPECT_GE(double(frames) / rate, 30.0);

  auto sample = [&](size_t frame, int ch) { return int16_t(u16(dataAt + 2 * (frame * channels + ch))); };
  for (int ch = 0; ch < channels; ++ch) {
    SCOPED_TRACE(ch);
    // The step from the last sample to the first must look like any step near the two ends.
    const int seam = std::abs(sample(0, ch) - sample(frames - 1, ch));
    int nearEnds = 0;
    double energy = 0;
    const size_t window = size_t(rate) / 20;
    for (size_t i = 0; i + 1 < window; ++i) {
      nearEnds = std::max(nearEnds, std::abs(sample(i + 1, ch) - sample(i, ch)));
      nearEnds = std::max(nearEnds, std::abs(sample(frames - 1 - i, ch) - sample(frames - 2 - i, ch)));
    }
    std::vector<int> steps;
    for (size_t i = 0; i + 1 < frames; ++i) steps.push_back(std::abs(sample(i + 1, ch) - sample(i, ch)));
    std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
    const int commonStep = steps[steps.size() * 99 / 100];
    for (size_t i = 0; i < frames; ++i) energy += double(sample(i, ch)) * sample(i, ch);
    EXPECT_LE(seam, nearEnds);
    EXPECT_LE(seam, commonStep) << "the seam is a step of the kind found all through the music";
    const double rms = std::sqrt(energy / frames);
    EXPECT_GT(rms, 1000.0) << "the music is audible";
    int peak = 0;
    for (size_t i = 0; i < frames; ++i) peak = std::max(peak, std::abs(int(sample(i, ch))));
    EXPECT_LT(peak, 32767) << "no clipping";
  }
}

}  // namespace
