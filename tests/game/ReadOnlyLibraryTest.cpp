// The game plays from a tile library it may not write: every cell's tile loads with its pass
// bits and life, and the library is not changed by a byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "game/Terrain.h"
#include "tests/game/FormFixture.h"
#include "tests/game/LevelBytes.h"
#include "tilelib/uMyTile.h"

namespace {

// Reads a whole file as raw bytes, so the library can be compared byte for byte before and after
// the level loads.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ReadOnlyLibrary : public FormFixture {
 protected:
  // The library path is set before any tile is saved, so SaveTile writes into this file.
  void SetUp() override {
    FormFixture::SetUp();
    TileLibFile = progDir_ + "图库.TIL";
    uMyTile::SetBeep([this] { ++beeps_; });
  }
  void TearDown() override {
    uMyTile::SetBeep(nullptr);
    TileLibFile.clear();
    FormFixture::TearDown();
  }
  // Saves one 32x32 tile of a single colour with the given pass bits and life; a failed save stops
  // only this helper.
  void SaveTile(const std::string& path, uint32_t rgb, uint8_t attr, int32_t life) {
    TTile t;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) t.Bitmap.SetPixelRGB(x, y, rgb);
    t.Attributes = attr;
    t.Life = life;
    t.Path = path;
    ASSERT_TRUE(t.SaveToLibrary(false));
  }
  int beeps_ = 0;
};

TEST_F(ReadOnlyLibrary, TheLevelBuildsEveryCellFromIt) {
  SaveTile("T\\G\\0000", 0xFF0000, 1, 111);
  SaveTile("T\\G\\0001", 0x00FF00, 2, 222);
  LevelBytes b;
  b.Header().Text("");
  // A count of two cells, then two zero counts.
  b.I32(2).Cell(3, 4, "T\\G\\0000").Cell(5, 6, "T\\G\\0001");
  b.I32(0);
  b.I32(0);
  WriteFile(progDir_ + "MAP001.map", b.b);
  // The library turns read-only only after both tiles are written, just before the game opens it.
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
  EXPECT_EQ(beeps_, 0) << "a tile failed to load";
  // A pixel of the second tile's colour shows its picture loaded too, not only its pass bits and
  // life.
  EXPECT_EQ(f.DXImageList.FindPicture("T\\G\\0001")->PicturePixel(5, 5), 0x00FF00u);
  EXPECT_EQ(Bytes(TileLibFile), before);
}

}  // namespace
