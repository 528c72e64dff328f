// Building a level from its file and the tile library: one terrain sprite per cell with the
// tile's pass bits and life, one picture per distinct path, the background picture and the
// names it refuses, bad files and libraries that cost tiles told in the window and on the report,
// a library it may not write, the start tanks, the loading screen and its pacing, and the timer
// and the vertical-blank wait on every way out of the build.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "game/EnemyTank.h"
#include "game/MyTank.h"
#include "game/Terrain.h"
#include "platform/dx/Types.h"
#include "platform/image/Dib.h"
#include "platform/text/Text.h"
#include "tests/game/FormFixture.h"
#include "tests/game/LevelBytes.h"
#include "tilelib/uMySTG.h"
#include "tilelib/utPublic.h"
#include "tilelib/uMyTile.h"
#include "tools/demo/DemoContent.h"

namespace {

struct CellSpec {
  int32_t col, row;
  std::string path;  // as stored in the level file (ASCII here, so GBK as well)
};
using Layers = std::array<std::vector<CellSpec>, 3>;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t In565(uint32_t rgb) { return dx::RGB565ToRGB(dx::ColorTo565(dx::RGBToColor(rgb))); }

class LevelBuild : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    TileLibFile = progDir_ + "图库.TIL";
    uMyTile::SetBeep([this] {
      ++tileBeeps_;
      if (onTileBeep_) onTileBeep_();
    });
  }
  void TearDown() override {
    uMyTile::SetBeep(nullptr);
    TileLibFile.clear();
    FormFixture::TearDown();
  }

  // One tile of one colour in the test's library.
  void SaveTile(const std::string& path, uint32_t rgb, uint8_t attr, int32_t life) {
    TTile t;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) t.Bitmap.SetPixelRGB(x, y, rgb);
    t.Attributes = attr;
    t.Life = life;
    t.Path = path;
    ASSERT_TRUE(t.SaveToLibrary(false));
  }
  // MAP001.map with the background name (raw bytes) and the three layers.
  void WriteLevel(const std::string& background, const Layers& layers) {
    LevelBytes b;
    b.Header().Text(background);
    for (const auto& layer : layers) {
      b.I32(int32_t(layer.size()));
      for (const CellSpec& c : layer) b.Cell(c.col, c.row, c.path);
    }
    WriteFile(progDir_ + "MAP001.map", b.b);
  }
  // Start-up, then the playing scene's enter step loads and builds MAP001.map.
  TMainForm& Build() {
    TMainForm& f = Start();
    f.SnowOn = 0;
    f.SwitchScene(ScenePlaying);
    return f;
  }
  static std::vector<TTerrSprite*> Terrain(TMainForm& f) {
    std::vector<TTerrSprite*> out;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (auto* t = dynamic_cast<TTerrSprite*>(f.SpriteEngine.ChildAt(i))) out.push_back(t);
    return out;
  }
  static std::vector<TEnemyTank*> Enemies(TMainForm& f) {
    std::vector<TEnemyTank*> out;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (auto* t = dynamic_cast<TEnemyTank*>(f.SpriteEngine.ChildAt(i))) out.push_back(t);
    return out;
  }
  static void SavePng(const dx::TDirectDrawSurface& s, const std::string& name) {
    if (const std::string path = testsupport::LookPath(name); !path.empty()) s.SaveToFile(path);
  }

  int tileBeeps_ = 0;
  std::function<void()> onTileBeep_;
};

TEST_F(LevelBuild, EachCellBecomesTerrainWithItsOwnTileReadAndPathsShareOnePicture) {
  SaveTile("T\\G\\0000", kRed, 1, 111);
  SaveTile("T\\G\\0001", kGreen, 2, 222);
  WriteLevel("", {{{{20, 12, "T\\G\\0000"}, {1, 0, "T\\G\\0001"}},
                   {{2, 3, "t\\g\\0000"}},  // another case: the first path's picture
                   {{4, 5, "T\\G\\0000"}}}});
  backend_.mouse = {900, 700};
  TMainForm& f = Build();

  EXPECT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(f.LoadTotal, 4 + 3);
  EXPECT_EQ(f.LoadDone, 4 + 3);
  EXPECT_EQ(f.SpawnedCount, 3);
  EXPECT_EQ(tileBeeps_, 0);
  // The built-in three, the background item, one per distinct path.
  ASSERT_EQ(f.DXImageList.Count(), 3 + 1 + 2);
  const std::vector<TTerrSprite*> t = Terrain(f);
  ASSERT_EQ(t.size(), 4u);
  const struct {
    int x, y, z;
    uint8_t attr;
    int32_t life;
    int picture;  // index in the level picture list
  } want[] = {{640, 384, 0, 1, 111, 4}, {32, 0, 0, 2, 222, 5}, {64, 96, 3, 1, 111, 4}, {128, 160, 5, 1, 111, 4}};
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i]->PosX, want[i].x);
    EXPECT_EQ(t[i]->PosY, want[i].y);
    EXPECT_EQ(t[i]->ZOrder(), want[i].z);
    EXPECT_EQ(t[i]->Attr, want[i].attr);  // read again from the library, not from the last cell
    EXPECT_EQ(t[i]->Life, want[i].life);
    EXPECT_EQ(t[i]->SpriteImage, f.DXImageList.PictureAt(want[i].picture));
    EXPECT_EQ(t[i]->BoxWidth, 32);
    EXPECT_EQ(t[i]->BoxHeight, 32);
  }
  dx::TPictureCollectionItem* red = f.DXImageList.PictureAt(4);
  EXPECT_EQ(red->Name, "T\\G\\0000");
  EXPECT_EQ(red->PatternWidth, 32);
  EXPECT_EQ(red->PatternHeight, 32);
  EXPECT_EQ(red->PatternTotal(), 1);
  EXPECT_TRUE(red->Transparent);
  EXPECT_EQ(red->TransparentColor, dx::clBlack);
  EXPECT_EQ(red->PicturePixel(5, 5), kRed);
  EXPECT_EQ(f.DXImageList.PictureAt(5)->PicturePixel(5, 5), kGreen);

  // No level picture: "Back0" tiled under everything; the background item stays empty.
  ASSERT_NE(f.BackgroundSprite, nullptr);
  EXPECT_EQ(f.BackgroundSprite->SpriteImage, f.DXImageList.FindPicture("Back0"));
  EXPECT_TRUE(f.BackgroundSprite->Tiled);
  EXPECT_EQ(f.BackgroundSprite->ZOrder(), -1);
  EXPECT_EQ(f.BackgroundSprite->MapWidth(), 1);
  EXPECT_EQ(f.BackgroundSprite->MapHeight(), 1);
  EXPECT_EQ(f.DXImageList.PictureAt(3)->Name, "");
  EXPECT_FALSE(f.DXImageList.PictureAt(3)->HasPicture());

  // The reopened display draws the new pictures: the first tick shows the red cell and "Back0"
  // repeated over the display.
  EXPECT_TRUE(f.DXTimer.Enabled());
  EXPECT_TRUE(backend_.waitVBlank);
  EXPECT_TRUE(Step());
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  EXPECT_EQ(s.PixelRGB(650, 394), In565(kRed));
  dx::TPictureCollectionItem* back0 = f.DXImageList.FindPicture("Back0");
  EXPECT_EQ(s.PixelRGB(600, 400), s.PixelRGB(600 + back0->Width(), 400 + back0->Height()));
  EXPECT_EQ(s.PixelRGB(600, 400), s.PixelRGB(600 + 3 * back0->Width(), 400 - 5 * back0->Height()));
}

TEST_F(LevelBuild, MissingTilesTakeTheRecordAsItStands) {
  SaveTile("T\\G\\0000", kRed, 1, 111);
  // A stream that holds bytes but no bitmap fails like a missing one.
  const std::string junk = "no bitmap in here at all";
  ASSERT_TRUE(StgWriteStream2(TileLibFile, "T", "G", "0002", junk.data(), int32_t(junk.size()), false));
  WriteLevel("", {{{{0, 0, "T\\G\\0099"},   // missing before any read: a new record's values
                    {1, 0, "T\\G\\0000"},
                    {2, 0, "T\\G\\0098"},   // missing: the last tile read, picture included
                    {3, 0, ""},             // empty path: fails without a beep
                    {4, 0, "T\\G\\0099"},   // the first cell's picture, the record's values
                    {5, 0, "T\\G\\0002"}},  // not a bitmap
                   {},
                   {}}});
  TMainForm& f = Build();
  EXPECT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(tileBeeps_, 4);
  const std::vector<TTerrSprite*> t = Terrain(f);
  ASSERT_EQ(t.size(), 6u);
  const struct {
    uint8_t attr;
    int32_t life;
    uint32_t colour;
    int picture;
  } want[] = {{0, 2000, 0x000000, 4}, {1, 111, kRed, 5}, {1, 111, kRed, 6},
              {1, 111, kRed, 7},      {1, 111, 0x000000, 4}, {1, 111, kRed, 8}};
  ASSERT_EQ(f.DXImageList.Count(), 9);
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[i]->Attr, want[i].attr);
    EXPECT_EQ(t[i]->Life, want[i].life);
    EXPECT_EQ(t[i]->SpriteImage, f.DXImageList.PictureAt(want[i].picture));
    EXPECT_EQ(t[i]->SpriteImage->PicturePixel(9, 9), want[i].colour);
    EXPECT_EQ(t[i]->SpriteImage->Width(), 32);
  }
  EXPECT_EQ(f.DXImageList.PictureAt(6)->Name, "T\\G\\0098");
  EXPECT_EQ(f.DXImageList.PictureAt(7)->Name, "");
}

TEST_F(LevelBuild, TilePathsAreLookedUpAmongTheTilePicturesOnly) {
  WriteBmp(progDir_ + "bg.bmp", 64, 64, kBlue, kBlue);
  const std::vector<std::string> paths = {"EnemyPos", "playerpos", "Back0", "LOWEREST", ""};
  std::vector<CellSpec> cells;
  for (size_t i = 0; i < paths.size(); ++i) cells.push_back({int32_t(i), 0, paths[i]});
  WriteLevel("bg.bmp", {cells, {}, {}});
  TMainForm& f = Build();
  EXPECT_EQ(f.DXImageList.PictureAt(3)->Name, "Lowerest");
  ASSERT_EQ(f.DXImageList.Count(), 4 + int(paths.size()));
  const std::vector<TTerrSprite*> t = Terrain(f);
  ASSERT_EQ(t.size(), paths.size());
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(t[i]->SpriteImage, f.DXImageList.PictureAt(4 + int(i)));
    EXPECT_EQ(t[i]->SpriteImage->Name, paths[i]);
    EXPECT_EQ(t[i]->SpriteImage->PicturePixel(0, 0), 0u);  // a new record's black picture
  }
  EXPECT_EQ(tileBeeps_, 4);  // one-part paths name no stream; the empty one beeps not
}

TEST_F(LevelBuild, BackgroundNameIsAFileBelowTheProgramFolderOrNothing) {
  WriteBmp(progDir_ + "bg.bmp", 64, 48, kBlue, kBlue);
  std::filesystem::create_directories(progDir_ + "sub");
  WriteBmp(progDir_ + "sub/bg.bmp", 64, 48, kBlue, kBlue);
  WriteBmp(progDir_ + "草地.bmp", 64, 48, kBlue, kBlue);
  WriteBmp(progDir_ + "bg\x01.bmp", 64, 48, kBlue, kBlue);
  WriteBmp(*root_ / "outside.bmp", 64, 48, kBlue, kBlue);
  WriteText(progDir_ + "junk.bmp", "BM but nothing a bitmap reader would take");
  const std::string outside = *root_ / "outside.bmp";
  const struct {
    const char* what;
    std::string name;  // bytes of the level file
    bool own;          // the level's own picture ("Lowerest"), else "Back0"
  } rows[] = {
      {"empty", "", false},
      {"missing", "nothere.bmp", false},
      {"present", "bg.bmp", true},
      {"other letter case", "BG.BMP", true},
      {"backslash is a folder separator", "sub\\bg.bmp", true},
      {"slash as well", "sub/bg.bmp", true},
      {"GBK name", text::Utf8ToGbk("草地.bmp"), true},
      {"parent folder", "../outside.bmp", false},
      {"parent folder with backslashes", "..\\outside.bmp", false},
      {"parent folder inside", "sub\\..\\bg.bmp", false},
      {"absolute", outside, false},
      {"absolute with a backslash", "\\" + outside.substr(1), false},
      {"drive prefix", "C:\\bg.bmp", false},
      {"drive-relative", "c:bg.bmp", false},
      {"NUL inside", std::string("bg.bmp\0.txt", 11), false},
      {"control character", "bg\x01.bmp", false},
      {"a folder", "sub", false},
      {"not a bitmap", "junk.bmp", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    backend_ = dx::HeadlessBackend();
    WriteLevel(row.name, {});
    TMainForm& f = Build();
    dx::TPictureCollectionItem* item = f.DXImageList.PictureAt(3);
    ASSERT_NE(f.BackgroundSprite, nullptr);
    if (row.own) {
      EXPECT_EQ(f.BackgroundSprite->SpriteImage, item);
      EXPECT_EQ(item->Name, "Lowerest");
      EXPECT_EQ(item->PicturePixel(10, 10), kBlue);
    } else {
      EXPECT_EQ(f.BackgroundSprite->SpriteImage, f.DXImageList.FindPicture("Back0"));
      EXPECT_EQ(item->Name, "");
      EXPECT_FALSE(item->HasPicture());
    }
    EXPECT_TRUE(f.DXTimer.Enabled());
    form_.reset();
  }
}

// The demo's first level on a background of one pixel: the colour fills the display around the
// terrain in every quarter of the screen, as the level's own larger picture would.
TEST_F(LevelBuild, AOnePixelBackgroundFillsTheDisplay) {
  ASSERT_TRUE(demo::WriteAll(progDir_));
  ASSERT_TRUE(demo::WritePictures(cwdDir_));
  TileLibFile = progDir_ + "图库.TIL";  // the writer leaves the library globals cleared
  const uint32_t sand = 0xD8A858;
  WriteBmp(progDir_ + "草地背景.BMP", 1, 1, sand, sand);
  TMainForm& f = Build();
  ASSERT_NE(f.BackgroundSprite, nullptr);
  ASSERT_EQ(f.BackgroundSprite->SpriteImage->PictureWidth(), 1);
  for (int i = 0; i < 30; ++i) f.RunTick();
  EXPECT_EQ(tileBeeps_, 0);
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  SavePng(s, "level-1x1-background.png");
  int quarters[4] = {};
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.PixelRGB(x, y) == In565(sand)) ++quarters[(y >= s.Height() / 2) * 2 + (x >= s.Width() / 2)];
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    EXPECT_GT(quarters[q], s.Width() * s.Height() / 4 / 10);
  }
}

// Bad files keep their behaviour (an empty level, the beeps) and are told: the reason on the
// report (standard error in the game), a short line in the window naming the file, drawn in every
// tick until the next level is built, which drops it.
TEST_F(LevelBuild, BadFilesAreToldOnTheReportAndInTheWindowUntilTheNextBuild) {
  SaveTile("T\\G\\0000", kRed, 3, 100);
  const auto withCells = [](LevelBytes b) {
    b.Text("").I32(2).Cell(1, 1, "T\\G\\0000").Cell(2, 1, "T\\G\\0000").I32(0).I32(0);
    return b.b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;  // empty: no MAP001.map at all
    bool library;
    std::string line;
    std::string reason;  // a part of the report's line
    int beeps, tileBeeps;
  } rows[] = {
      {"missing level file", {}, true, "地图文件 MAP001.map 不存在", "MAP001.map is missing", 0, 0},
      {"bad signature", LevelBytes().Raw("Pelmar的Marvolet地图version 1.0").I32(0).b, true,
       "MAP001.map 不是地图文件", "is not a level file", 0, 0},
      {"ends after the spawn cells", LevelBytes().Header().U8(0).b, true, "地图文件 MAP001.map 不完整",
       "is cut short", 1, 0},
      {"ends inside a layer", LevelBytes().Header().Text("").I32(3).Cell(1, 1, "x").b, true,
       "地图文件 MAP001.map 不完整", "is cut short", 1, 0},
      {"a huge count", LevelBytes().Header().Text("").I32(0x7FFFFFFF).I32(0).b, true,
       "地图文件 MAP001.map 不完整", "is cut short", 1, 0},
      {"missing tile library", withCells(LevelBytes().Header()), false, "图库文件 图库.TIL 不存在",
       "tile library", 0, 2},
  };
  const auto lineShown = [](const dx::TDirectDrawSurface& s) {
    int n = 0;
    for (int y = 60; y < 84; ++y)
      for (int x = 0; x < s.Width(); ++x) n += s.PixelRGB(x, y) == In565(0xFF6060);
    return n;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    backend_ = dx::HeadlessBackend();
    tileBeeps_ = 0;
    std::filesystem::remove(progDir_ + "MAP001.map");
    if (!row.bytes.empty()) WriteFile(progDir_ + "MAP001.map", row.bytes);
    if (!row.library) std::filesystem::rename(TileLibFile, progDir_ + "elsewhere.TIL");
    TMainForm& f = Start();
    f.SnowOn = 0;
    reports_.clear();  // start-up's own: no scene pictures, no music
    f.RunTick();  // the title
    backend_.PressKey(dx::VK_SPACE);
    f.RunTick();  // Space: the level loads in this tick
    backend_.ReleaseKey(dx::VK_SPACE);
    EXPECT_EQ(f.Scene, ScenePlaying);
    EXPECT_EQ(f.FileProblem, row.line);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_NE(reports_[0].find(row.reason), std::string::npos) << reports_[0];
    EXPECT_EQ(backend_.beeps, row.beeps);
    EXPECT_EQ(tileBeeps_, row.tileBeeps);
    for (int i = 0; i < 3; ++i) f.RunTick();
    EXPECT_GT(lineShown(f.DXDraw.Surface()), 40);
    if (row.what == rows[0].what) SavePng(f.DXDraw.Surface(), "bad-file-line.png");
    if (row.what == rows[5].what) SavePng(f.DXDraw.Surface(), "bad-library-line.png");
    // Mended, the next load builds the level and the line goes.
    if (!row.library) std::filesystem::rename(progDir_ + "elsewhere.TIL", TileLibFile);
    WriteFile(progDir_ + "MAP001.map", withCells(LevelBytes().Header()));
    f.SwitchScene(ScenePlaying);
    f.RunTick();
    EXPECT_EQ(f.FileProblem, "");
    EXPECT_EQ(lineShown(f.DXDraw.Surface()), 0);
    EXPECT_EQ(reports_.size(), 1u);
    form_.reset();
  }
}

// A library that exists but gives cells no tile is told like a missing one: a line in the
// window and the reason on the report, once per build, while the level plays with the tiles
// that loaded. A library cut to half, 200 changed bytes and a garbled tile are damage; another
// process's hold, or a second open of this one, is told as such, also when other cells of the
// same build fail for damage (the hold goes away by itself); tiles the level names but an
// intact library lacks are told as missing. Mended, the next build loads every tile and drops
// the line.
TEST_F(LevelBuild, ALibraryThatGivesCellsNoTileIsToldWithTheReason) {
  std::vector<CellSpec> cells[2];
  for (int i = 0; i < 24; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "%02d%02d", i / 8, i % 8);
    const std::string path = std::string("T\\G\\") + name;
    SaveTile(path, 0x102030u + uint32_t(i) * 0x050709u, 3, 100 + i);
    cells[0].push_back({i % 32, i / 32, path});
    cells[1].push_back({i % 32, 10 + i / 32, path});
  }
  WriteLevel("", {cells[0], cells[1], {{5, 20, "T\\G\\9999"}}});
  const int tiled = 49;
  const std::vector<uint8_t> intact = Bytes(TileLibFile);
  const auto cutToHalf = [&] {
    std::filesystem::resize_file(TileLibFile, intact.size() / 2);
  };
  const auto change200Bytes = [&] {
    std::vector<uint8_t> b = intact;
    uint32_t x = 12345;
    for (int i = 0; i < 200; ++i) {
      x = x * 1103515245u + 12345u;
      b[(x >> 8) % b.size()] ^= 0x5A;
    }
    WriteFile(TileLibFile, b);
  };
  const auto garbleOneTile = [&] {
    const std::string junk(3000, 'x');
    ASSERT_TRUE(StgWriteStream2(TileLibFile, "T", "G", "0105", junk.data(),
                                int32_t(junk.size()), false));
  };
  struct Hold {
    pid_t child = -1;
    int fd = -1;
  } hold;
  const auto holdInChild = [&] {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    hold.child = fork();
    ASSERT_GE(hold.child, 0);
    if (hold.child == 0) {
      const int fd = open(TileLibFile.c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(ready[1], "k", 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
  };
  const auto holdOnSecondFd = [&] {
    hold.fd = open(TileLibFile.c_str(), O_RDONLY);
    ASSERT_GE(hold.fd, 0);
    ASSERT_EQ(flock(hold.fd, LOCK_EX), 0);
  };
  const auto release = [&] {
    if (hold.child > 0) {
      kill(hold.child, SIGTERM);
      waitpid(hold.child, nullptr, 0);
    }
    if (hold.fd >= 0) close(hold.fd);
    hold = Hold{};
    onTileBeep_ = nullptr;
  };
  // Some cells fail for damage and others for the hold, in either order: the garbled tile's
  // first cell takes the hold, or the first held cell lets it go.
  const auto damagedThenHeld = [&] {
    garbleOneTile();
    onTileBeep_ = [&] {
      if (hold.fd < 0) holdOnSecondFd();
    };
  };
  const auto heldThenDamaged = [&] {
    garbleOneTile();
    holdOnSecondFd();
    onTileBeep_ = [&] {
      if (hold.fd >= 0) close(hold.fd);
      hold.fd = -1;
    };
  };
  const auto nothing = [] {};
  const std::string damaged = "图库文件 图库.TIL 已损坏：", held = "图库文件 图库.TIL 正被其它程序使用：";
  const std::string lacks = "图库文件 图库.TIL 缺少图片：";
  const struct {
    const char* what;
    std::function<void()> fault;
    std::string line;    // the line up to its count of cells
    std::string reason;  // a part of the report
    int failed;          // cells without a tile; -1: some, not all
  } rows[] = {
      {"cut to half", cutToHalf, damaged, "is damaged", -1},
      {"200 changed bytes", change200Bytes, damaged, "is damaged", -1},
      {"one garbled tile", garbleOneTile, damaged, "0105: the tile's stream holds no readable picture", 3},
      {"held by another process", holdInChild, held, "is open in another program", tiled},
      {"held by a second open", holdOnSecondFd, held, "is open in another program", tiled},
      {"damaged, then held", damagedThenHeld, held, "is open in another program", 36},
      {"held, then damaged", heldThenDamaged, held, "is open in another program", 4},
      {"a tile the library lacks", nothing, lacks, "9999: " + std::string(kStgNoSuchElement), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(TileLibFile, intact);
    row.fault();
    backend_ = dx::HeadlessBackend();
    tileBeeps_ = 0;
    TMainForm& f = Start();
    f.SnowOn = 0;
    reports_.clear();
    f.SwitchScene(ScenePlaying);
    release();
    EXPECT_EQ(f.Scene, ScenePlaying);
    const int failed = tileBeeps_;
    if (row.failed >= 0) {
      EXPECT_EQ(failed, row.failed);
    } else {
      EXPECT_GT(failed, 1);
    }
    EXPECT_EQ(f.FileProblem, row.line + std::to_string(failed) + " 个地图格没有图片");
    ASSERT_EQ(reports_.size(), 1u);
    std::printf("%s: %s\n  %s\n", row.what, f.FileProblem.c_str(), reports_[0].c_str());
    EXPECT_NE(reports_[0].find("tile library " + TileLibFile), std::string::npos) << reports_[0];
    EXPECT_NE(reports_[0].find(row.reason), std::string::npos) << reports_[0];
    EXPECT_NE(reports_[0].find(std::to_string(failed) + " of the level's 49 tiled cells"),
              std::string::npos) << reports_[0];
    EXPECT_EQ(Terrain(f).size(), size_t(tiled));  // the level plays with what loaded
    if (row.what == rows[0].what) SavePng(f.DXDraw.Surface(), "damaged-library-line.png");
    // Mended: every tile the library has loads and the line goes.
    WriteFile(TileLibFile, intact);
    tileBeeps_ = 0;
    reports_.clear();
    f.SwitchScene(ScenePlaying);
    EXPECT_EQ(tileBeeps_, 1);  // the tile it never had
    EXPECT_EQ(f.FileProblem, lacks + "1 个地图格没有图片");
    form_.reset();
  }
}

// The line reads over a moving playfield: the demo level with one of its tiles garbled, snow
// and tanks moving under the line. Around the line every pixel is the line's colour, its
// shadow or darkened, in every frame.
TEST_F(LevelBuild, TheLibraryLineReadsOverAMovingPlayfield) {
  ASSERT_TRUE(demo::WriteAll(progDir_));
  ASSERT_TRUE(demo::WritePictures(cwdDir_));
  TileLibFile = progDir_ + "图库.TIL";
  TMainForm& f = Start();
  f.SwitchScene(ScenePlaying);
  ASSERT_EQ(f.FileProblem, "");
  // The path of the level's most used tile.
  std::map<std::string, int> uses;
  for (const TLayer* l : {f.Layer1.get(), f.Layer2.get(), f.Layer3.get()})
    for (const auto& cell : l->Cells) ++uses[cell->TilePath];
  const std::string path =
      std::max_element(uses.begin(), uses.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  const std::string junk(3000, 'x');
  ASSERT_TRUE(StgWriteStream2(TileLibFile, GetToken(path, "\\", 1), GetToken(path, "\\", 2),
                              GetToken(path, "\\", 3), junk.data(), int32_t(junk.size()), false));
  f.SwitchScene(ScenePlaying);
  ASSERT_EQ(f.FileProblem, "图库文件 图库.TIL 已损坏：" + std::to_string(uses[path]) + " 个地图格没有图片");
  backend_.mouse = {1000, 740};
  dx::TDirectDrawSurface scratch(8, 8);
  dx::TCanvas c(&scratch);
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  const int tw = c.TextWidth(f.FileProblem), th = c.TextHeight(f.FileProblem);
  const int x = (f.W() - tw) / 2, y = 64;
  const uint32_t red = In565(0xFF6060);
  for (int frame = 1; frame <= 90; ++frame) {
    ASSERT_TRUE(Step());
    if (frame % 30 != 0) continue;
    SCOPED_TRACE(frame);
    const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
    int lit = 0, bright = 0;
    for (int py = y - 3; py < y + th + 3; ++py)
      for (int px = x - 8; px < x + tw + 9; ++px) {
        const uint32_t p = s.PixelRGB(px, py);
        lit += p == red;
        bright += p != red && ((p >> 16) > 0x38 || ((p >> 8) & 0xFF) > 0x38 || (p & 0xFF) > 0x38);
      }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(bright, 0);
    if (frame == 90) SavePng(s, "library-line-over-playfield.png");
  }
}

// The game plays from a library it may not write, and changes it by no byte.
TEST_F(LevelBuild, AReadOnlyLibraryGivesEveryCellItsTileAndStaysAsItWas) {
  SaveTile("T\\G\\0000", 0xFF0000, 1, 111);
  SaveTile("T\\G\\0001", 0x00FF00, 2, 222);
  LevelBytes b;
  b.Header().Text("");
  b.I32(2).Cell(3, 4, "T\\G\\0000").Cell(5, 6, "T\\G\\0001");
  b.I32(0);
  b.I32(0);
  WriteFile(progDir_ + "MAP001.map", b.b);
  ASSERT_EQ(chmod(TileLibFile.c_str(), 0444), 0);
  const std::vector<uint8_t> before = Bytes(TileLibFile);

  TMainForm& f = Start();
  f.SnowOn = 0;
  f.SwitchScene(ScenePlaying);

  std::vector<TTerrSprite*> terrain;
  for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
    if (auto* t = dynamic_cast<TTerrSprite*>(f.SpriteEngine.ChildAt(i))) terrain.push_back(t);
  ASSERT_EQ(terrain.size(), 2u);
  EXPECT_EQ(terrain[0]->Attr, 1);
  EXPECT_EQ(terrain[0]->Life, 111);
  EXPECT_EQ(terrain[1]->Attr, 2);
  EXPECT_EQ(terrain[1]->Life, 222);
  EXPECT_EQ(tileBeeps_, 0) << "a tile failed to load";
  EXPECT_EQ(f.DXImageList.FindPicture("T\\G\\0001")->PicturePixel(5, 5), 0x00FF00u);
  EXPECT_EQ(Bytes(TileLibFile), before);
}

TEST_F(LevelBuild, StartTanksCarryTheWinnersValuesPlusTwoHundredLife) {
  WriteLevel("", {});
  TMainForm& f = Start();
  f.SnowOn = 0;
  f.LevelWon = 1;
  f.Player1Alive = 1;  // had a tank at the win
  f.Player2Alive = 0;  // had none: the constructor's values
  f.Saved1 = TSavedTank{123456, 450, 1950, 1, 7, 900, 321, 12, 2, 5};
  f.Saved2 = TSavedTank{99, 999, 999, 1, 9, 999, 999, 99, 9, 9};
  f.SwitchScene(ScenePlaying);
  ASSERT_NE(f.Player1Tank, nullptr);
  ASSERT_NE(f.Player2Tank, nullptr);
  const TMyTank& one = *f.Player1Tank;
  EXPECT_EQ(one.Score, 123456);
  EXPECT_EQ(one.Speed, 450);
  EXPECT_EQ(one.Life, 2150);  // above MaxLife: no upper limit here
  EXPECT_EQ(one.AllPass, 1);
  EXPECT_EQ(one.MaxShots, 7);
  EXPECT_EQ(one.BulletSpeed, 900);
  EXPECT_EQ(one.BulletPower, 321);
  EXPECT_EQ(one.BulletSize, 12);
  EXPECT_EQ(one.Spread, 2);
  EXPECT_EQ(one.ReloadTicks, 5);
  EXPECT_EQ(one.RankLevel, 2);
  const TMyTank& two = *f.Player2Tank;  // a player tank's own values at difficulty 0
  EXPECT_EQ(two.Score, 0);
  EXPECT_EQ(two.Life, 1500);
  EXPECT_EQ(two.MaxShots, 4);
  EXPECT_EQ(two.Speed, 300);
  EXPECT_EQ(f.Player2Alive, 1);
  for (const TMyTank* t : {&one, &two}) {
    EXPECT_EQ(t->Team, 0);
    EXPECT_EQ(t->PosX, 7 * 32);
    EXPECT_EQ(t->PosY, 8 * 32);
    EXPECT_EQ(t->ZOrder(), 1);
    EXPECT_EQ(t->FrameCount, 2);
    EXPECT_TRUE(t->FrameLoop);
    EXPECT_EQ(t->FrameSpeed, 0.01);
  }
  EXPECT_EQ(std::vector<int>({two.KeyFire, two.KeyUp, two.KeyDown, two.KeyLeft, two.KeyRight,
                              two.KeyGiveOn, two.KeyGiveOff}),
            std::vector<int>({9, 5, 6, 7, 8, 10, 12}));
  EXPECT_EQ(one.KeyFire, 4);

  // Three kind-0 enemies exactly on the corners of the spawn cells (1,2) (3,4) (5,6).
  const std::vector<TEnemyTank*> e = Enemies(f);
  ASSERT_EQ(e.size(), 3u);
  for (size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i]->Kind, 0);
    EXPECT_EQ(e[i]->Team, 10);
    EXPECT_EQ(e[i]->PosX, (1 + 2 * int(i)) * 32);
    EXPECT_EQ(e[i]->PosY, (2 + 2 * int(i)) * 32);
    EXPECT_EQ(e[i]->ZOrder(), 1);
    EXPECT_EQ(e[i]->FrameCount, e[i]->SpriteImage->PatternTotal());
    EXPECT_EQ(e[i]->FrameSpeed, 0.015);
  }
  EXPECT_EQ(f.SpawnedCount, 3);
}

TEST_F(LevelBuild, APlayerPastItsLivesWithoutATankGetsNone) {
  WriteLevel("", {});
  TMainForm& f = Start();
  f.Lives1 = f.Lives2 = 5;
  f.Deaths1 = 6;
  f.Player1Alive = 1;  // still has a tank: keeps one
  f.Deaths2 = 6;
  f.Player2Alive = 0;
  f.SwitchScene(ScenePlaying);
  EXPECT_NE(f.Player1Tank, nullptr);
  EXPECT_EQ(f.Player2Tank, nullptr);
  EXPECT_EQ(f.Player2Alive, 0);
}

// ---- the loading screen ----

class LoadingScreen : public LevelBuild {
 protected:
  // Whether a pixel of the colour lies in the counter text's box.
  static bool InText(const dx::TDirectDrawSurface& s, uint32_t rgb) {
    for (int y = 384 - 6; y < 384 + 10; ++y)
      for (int x = 204; x < 404; ++x)
        if (s.PixelRGB(x, y) == In565(rgb)) return true;
    return false;
  }
};

TEST_F(LoadingScreen, ShowsNPlusThreeStepsAndTheLastFrameFullAndRed) {
  SaveTile("T\\G\\0000", kRed, 3, 100);
  WriteLevel("", {{{{0, 0, "T\\G\\0000"}, {1, 0, "T\\G\\0000"}}, {{2, 0, "T\\G\\0000"}}, {}}});
  backend_.refreshPeriodMs = 0;  // every frame shows
  TMainForm& f = Build();
  EXPECT_EQ(f.LoadTotal, 3 + 3);
  EXPECT_EQ(backend_.presents, 3 + 3);
  // The last frame stays on the back surface until the first tick of the level.
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  const int W = f.W(), mid = f.H() / 2;
  const uint32_t white = In565(0xFFFFFF);
  EXPECT_EQ(s.PixelRGB(104, mid), In565(kRed));
  EXPECT_EQ(s.PixelRGB(W - 96, mid), In565(kRed));     // the bar reaches x = W - 95 ...
  EXPECT_EQ(s.PixelRGB(W - 96, mid - 16), In565(kRed));
  EXPECT_EQ(s.PixelRGB(W - 96, mid + 15), In565(kRed));
  EXPECT_NE(s.PixelRGB(W - 95, mid), In565(kRed));     // ... exclusive
  EXPECT_NE(s.PixelRGB(W - 96, mid + 16), In565(kRed));
  // The outline: 8 pixels of white pen centred on its edges, the inside not filled.
  EXPECT_EQ(s.PixelRGB(96, mid), white);
  EXPECT_EQ(s.PixelRGB(103, mid), white);
  EXPECT_EQ(s.PixelRGB(W - 89, mid), white);
  EXPECT_EQ(s.PixelRGB(W - 82, mid), white);
  EXPECT_EQ(s.PixelRGB(W - 90, mid), 0u);
  EXPECT_EQ(s.PixelRGB(500, mid - 24), white);
  EXPECT_EQ(s.PixelRGB(500, mid + 23), white);
  EXPECT_NE(s.PixelRGB(500, mid + 24), white);
  EXPECT_NE(s.PixelRGB(500, mid - 25), white);
  EXPECT_TRUE(InText(s, 0xFFFF00));  // step 6: yellow
}

TEST_F(LoadingScreen, CounterIsYellowForThirtyOneStepsAndWhiteForTwentyNine) {
  TMainForm& f = Start();
  backend_.refreshPeriodMs = 0;
  f.LoadTotal = 1000;
  const struct {
    int32_t done;
    bool yellow;
  } rows[] = {{0, true}, {30, true}, {31, false}, {59, false}, {60, true}, {90, true}, {91, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.done);
    f.LoadDone = row.done;
    f.DrawLoadProgress();
    EXPECT_EQ(InText(f.DXDraw.Surface(), 0xFFFF00), row.yellow);
    EXPECT_EQ(InText(f.DXDraw.Surface(), 0xFFFFFF), !row.yellow);
  }
}

TEST_F(LoadingScreen, FramesComeAtMostOncePerRefreshAndTheLastAlways) {
  TMainForm& f = Start();
  backend_.refreshPeriodMs = 17;
  f.LoadTotal = 10;
  const uint16_t marker = dx::ColorTo565(dx::RGBToColor(0x00FF00));
  const struct {
    uint32_t advance;
    int32_t done;
    bool shown;
  } steps[] = {
      {0, 1, true},    // the first frame of a build
      {0, 2, false},   // within the refresh: neither drawn nor presented
      {16, 3, false},
      {1, 4, true},    // one refresh after the last shown frame
      {5, 5, false},
      {0, 10, true},   // the last frame always shows
  };
  int presents = backend_.presents;
  for (const auto& st : steps) {
    SCOPED_TRACE(st.done);
    backend_.clock.Advance(st.advance);
    f.LoadDone = st.done;
    f.DXDraw.Surface().Fill(dx::RGBToColor(0x00FF00));
    f.DrawLoadProgress();
    if (st.shown) ++presents;
    EXPECT_EQ(backend_.presents, presents);
    EXPECT_EQ(f.DXDraw.Surface().Pixel565(1000, 10) == marker, !st.shown);
  }
}

TEST_F(LoadingScreen, AStillClockShowsTheFirstAndTheLastFrameOnly) {
  SaveTile("T\\G\\0000", kRed, 3, 100);
  std::vector<CellSpec> cells;
  for (int i = 0; i < 40; ++i) cells.push_back({i % 32, i / 32, "T\\G\\0000"});
  WriteLevel("", {cells, cells, {}});
  TMainForm& f = Build();
  EXPECT_EQ(f.LoadTotal, 83);
  EXPECT_EQ(backend_.presents, 2);
  EXPECT_EQ(f.DXDraw.Surface().PixelRGB(f.W() - 96, f.H() / 2), In565(kRed));
}

TEST_F(LoadingScreen, EventsArePumpedButWaitForTheMessageLoop) {
  WriteLevel("", {{{{0, 0, ""}}, {}, {}}});
  TMainForm& f = Start();
  f.PanelOn = 0;
  dx::Event click;
  click.kind = dx::Event::MouseDown;
  click.button = dx::mbRight;
  click.x = 500;
  click.y = 360;
  backend_.PushEvent(click);
  dx::Event f10;
  f10.kind = dx::Event::KeyDown;
  f10.key = dx::VK_F10;
  backend_.PushEvent(f10);
  f.SwitchScene(ScenePlaying);
  EXPECT_GE(backend_.pumps, 2);
  EXPECT_EQ(backend_.events.size(), 2u);
  EXPECT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(f.PanelOn, 0);
  f.Application.ProcessMessages();  // the loop hands them on afterwards
  EXPECT_EQ(f.Scene, SceneDifficulty);
  EXPECT_EQ(f.PanelOn, 1);
}

TEST_F(LoadingScreen, TimerAndVerticalBlankComeBackOnEveryWayOut) {
  SaveTile("T\\G\\0000", kRed, 3, 100);
  WriteLevel("", {{{{0, 0, "T\\G\\0000"}, {1, 0, "T\\G\\0042"}}, {}, {}}});
  TMainForm& f = Start();
  bool timerDuring = true, vblankDuring = true;
  onTileBeep_ = [&] {  // the missing tile beeps in the middle of the build
    timerDuring = f.DXTimer.Enabled();
    vblankDuring = backend_.waitVBlank;
  };
  f.SwitchScene(ScenePlaying);
  EXPECT_EQ(tileBeeps_, 1);
  EXPECT_FALSE(timerDuring);
  EXPECT_FALSE(vblankDuring);
  EXPECT_TRUE(f.DXTimer.Enabled());
  EXPECT_TRUE(backend_.waitVBlank);

  // The display cannot be reopened at the end of the build: the error reaches the tick's top
  // level, and the timer and the wait are back all the same.
  f.SwitchScene(SceneTitle);
  backend_.failOpenDisplay = true;
  backend_.PressKey(dx::VK_SPACE);
  reports_.clear();
  f.RunTick();
  ASSERT_EQ(reports_.size(), 2u);  // the missing tile is told first
  EXPECT_NE(reports_[0].find("lacks tiles"), std::string::npos) << reports_[0];
  EXPECT_EQ(reports_[1], "Display mode cannot be changed (1024x768 16bit)");
  EXPECT_TRUE(f.DXTimer.Enabled());
  EXPECT_TRUE(backend_.waitVBlank);
}

// The demo content's largest level, as it loads: a frame half-way and the last one.
TEST_F(LoadingScreen, DemoLevelThree) {
  ASSERT_TRUE(demo::WriteAll(progDir_));
  ASSERT_TRUE(demo::WritePictures(cwdDir_));
  TileLibFile = progDir_ + "图库.TIL";  // the writer leaves the library globals cleared
  std::filesystem::copy_file(progDir_ + "MAP003.map", progDir_ + "MAP001.map",
                             std::filesystem::copy_options::overwrite_existing);
  TMainForm& f = Build();
  const std::vector<TTerrSprite*> t = Terrain(f);
  EXPECT_EQ(f.LoadTotal, int32_t(t.size()) + 3);
  EXPECT_EQ(tileBeeps_, 0);
  EXPECT_EQ(f.BackgroundSprite->SpriteImage, f.DXImageList.FindPicture("Back0"));  // it names none
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  EXPECT_EQ(s.PixelRGB(f.W() - 96, f.H() / 2), In565(kRed));
  SavePng(s, "loading-last.png");
  f.LoadDone = f.LoadTotal / 2;
  backend_.clock.Advance(100);
  f.DrawLoadProgress();
  // Half-way the bar is half red and half blue and ends in the middle.
  const uint32_t bar = s.PixelRGB(300, f.H() / 2);
  EXPECT_GT(bar >> 16, 0x70u);
  EXPECT_GT(bar & 0xFF, 0x70u);
  EXPECT_NE(s.PixelRGB(600, f.H() / 2), bar);
  SavePng(s, "loading-half.png");
  // The first tick of the level.
  EXPECT_TRUE(Step());
  SavePng(s, "level-three.png");
}

}  // namespace
