// Terrain, explosions and snow: their start values, lifetimes, drift, replacement and the random
// draws they make, in order.
#include <gtest/gtest.h>

#include "game/Explosions.h"
#include "game/Terrain.h"
#include "tests/game/FormFixture.h"

namespace {

using Sprites = FormFixture;

// A bare terrain sprite must keep its constructor values through five move passes of 16: FramePos
// stays 0 and no random draw is made, so terrain never animates and never advances the scripted
// generator.
TEST_F(Sprites, TerrainStartsWithItsDefaultsAndNeverAnimates) {
  TMainForm& f = Start(true);
  auto* t = new TTerrSprite(&f.SpriteEngine);
  EXPECT_EQ(t->Attr, 3);
  EXPECT_EQ(t->Life, 1000);
  EXPECT_EQ(t->PosX, 100);
  EXPECT_EQ(t->PosY, 100);
  EXPECT_TRUE(t->Collidable);
  for (int i = 0; i < 5; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(t->FramePos, 0);
  EXPECT_TRUE(script_.draws.empty());
}

// Counts MoveAll passes until the sprite marks itself dead. The cap of 1000 stops the loop for a
// sprite that never dies; the returned 1000 then fails the caller's comparison.
template <class T>
int TicksUntilDead(TMainForm& f, T* e) {
  int ticks = 0;
  while (!e->DeadMarked() && ticks < 1000) {
    f.SpriteEngine.MoveAll(16);
    ++ticks;
  }
  return ticks;
}

TEST_F(Sprites, ExplosionsLiveTheirTicksFromARandomFrame) {
  TMainForm& f = Start(true);
  struct Case {
    const char* what;
    std::function<TExplosionBase*()> make;
    const char* picture;
    int box, frames, life;
  };
  const Case cases[] = {
      {"small", [&] { return new TExplosion(&f.SpriteEngine); }, "Explosion", 32, 4, 15},
      {"big", [&] { return new TExplosionBig(&f.SpriteEngine); }, "BigExplosion", 64, 6, 60},
      {"red", [&] { return new TExplosionRed(&f.SpriteEngine); }, "ExplosionRed", 32, 5, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script_.draws.clear();
    // The single queued draw of 0.99 is scaled to an integer range of the frame count, so the
    // start frame is the last one. For example, 0.99 × 4 = 3.96 gives frame 3 for the small
    // explosion, and 0.99 × 6 = 5.94 gives frame 5 for the big one.
    script_.queue = {0.99};
    TExplosionBase* e = c.make();
    // Construction makes exactly one draw, an integer one over the frame count, and nothing else.
    ASSERT_EQ(script_.draws.size(), 1u);
    EXPECT_TRUE(script_.draws[0].integer);
    EXPECT_EQ(script_.draws[0].range, c.frames);
    EXPECT_EQ(e->FramePos, c.frames - 1);  // the draw picks the frame
    EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture(c.picture));
    EXPECT_EQ(e->BoxWidth, c.box);
    EXPECT_EQ(e->BoxHeight, c.box);
    EXPECT_EQ(e->FrameCount, c.frames);
    EXPECT_TRUE(e->FrameLoop);
    EXPECT_DOUBLE_EQ(e->FrameSpeed, 0.015);
    EXPECT_EQ(e->Life, c.life);
    // Seen in its tick of birth and L further ticks: marked dead by the (L + 1)-th move.
    EXPECT_EQ(TicksUntilDead(f, e), c.life + 1);
    // The loop wrapped round instead of stopping on the last frame.
    EXPECT_GE(e->FramePos, 0);
    EXPECT_LT(e->FramePos, c.frames);
    // Freeing after each case leaves the engine empty, so the count check after the loop covers
    // all three kinds.
    f.SpriteEngine.FreeDead();
  }
  EXPECT_EQ(f.SpriteEngine.SpriteCount(), 0);
}

TEST_F(Sprites, SnowFlakeDrawsItsPictureAndDepthInOrder) {
  TMainForm& f = Start(true);
  const struct {
    std::deque<double> draws;
    const char* picture;
    double x, y, depth;
  } table[] = {
      {{0.29, 0.5, 0.5, 0.0}, "Snow0", 512, 384, 2},
      {{0.3, 0.7, 0.0, 0.999, 0.999}, "snow2", 0, 767, 7},
      {{0.5, 0.71, 0.25, 0.25, 0.5}, "Snow1", 256, 192, 5},
  };
  for (const auto& row : table) {
    // Each queue holds exactly the draws one flake makes, checked by the empty queue afterwards. A
    // first draw of 0.29 settles the picture as Snow0. A first draw of 0.3 or 0.5 needs a second
    // draw, where 0.7 gives snow2 and 0.71 gives Snow1. The next draws give x = draw × 1024 and y
    // = draw × 768, then depth = 2 + an integer draw of 6. For example, 0.999 gives y 767 and
    // depth 7.
    script_.queue = row.draws;
    TScrollBackground2* s = MakeSnowFlake(f, true);
    EXPECT_TRUE(script_.queue.empty()) << row.picture;
    EXPECT_EQ(s->SpriteImage, f.ImageList.FindPicture(row.picture)) << row.picture;
    EXPECT_EQ(s->PosX, row.x);
    EXPECT_EQ(s->PosY, row.y);
    EXPECT_EQ(s->Depth, row.depth);
    EXPECT_EQ(s->ZOrder(), 8);
    EXPECT_EQ(s->MapWidth(), 1);
    EXPECT_EQ(s->MapHeight(), 1);
    EXPECT_FALSE(s->Collidable);
    EXPECT_FALSE(s->Tiled);
  }
}

// The traced rows show drift of depth / 3 with the wind and a fall of 8 / depth per pass. Depth 6
// with wind right moves +2, depth 2 with wind left moves −2/3. Landing exactly on 1024 or 768
// keeps the flake, while passing either bound, or going below 0, replaces it.
TEST_F(Sprites, SnowDriftsWithTheWindAndIsReplacedOnTheTopRow) {
  TMainForm& f = Start(true);
  const struct {
    const char* what;
    uint8_t wind;
    double x, y, depth;
    bool replaced;
    double x1, y1;  // after one tick, when kept
  } table[] = {
      {"wind right, depth 6", 1, 100, 100, 6, false, 102, 100 + 8.0 / 6},
      {"wind left, depth 3", 0, 100, 100, 3, false, 99, 100 + 8.0 / 3},
      {"lands exactly on the bottom edge", 0, 500, 764, 2, false, 500 - 2.0 / 3, 768},
      {"lands exactly on the right edge", 1, 1022, 10, 6, false, 1024, 10 + 8.0 / 6},
      {"falls past the bottom", 0, 500, 767, 2, true, 0, 0},
      {"drifts past the left edge", 0, 0.5, 10, 3, true, 0, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    // Starting each row from an empty engine makes the old flake child 0 and any replacement child
    // 1.
    f.SpriteEngine.ClearChildren();
    f.WindDir = row.wind;
    script_.queue.clear();
    auto* s = new TScrollBackground2(&f.SpriteEngine);
    s->SpriteImage = f.ImageList.FindPicture("Snow0");
    s->ResizeMap(1, 1);
    s->PosX = row.x;
    s->PosY = row.y;
    s->Depth = row.depth;
    script_.draws.clear();
    // If a replacement is made, 0.9 then 0.2 pick Snow2, 0.5 × 1024 gives x 512, and 0.5 × 6 = 3
    // gives depth 5. It starts on the top row, so no y draw is taken.
    script_.queue = {0.9, 0.2, 0.5, 0.5};  // "Snow2", x 512, depth 2 + 3
    f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(s->DeadMarked(), row.replaced);
    if (!row.replaced) {
      EXPECT_DOUBLE_EQ(s->PosX, row.x1);
      EXPECT_DOUBLE_EQ(s->PosY, row.y1);
      EXPECT_TRUE(script_.draws.empty());
      EXPECT_EQ(f.SpriteEngine.SpriteCount(), 1);
      continue;
    }
    ASSERT_EQ(f.SpriteEngine.SpriteCount(), 2);
    // The old flake stays as child 0, marked dead, until FreeDead; the new one is appended after
    // it.
    auto* n = dynamic_cast<TScrollBackground2*>(f.SpriteEngine.ChildAt(1));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->SpriteImage, f.ImageList.FindPicture("Snow2"));
    EXPECT_EQ(n->PosX, 512);
    EXPECT_EQ(n->PosY, 0);
    EXPECT_EQ(n->Depth, 5);
    // The draws: two reals for the picture, then integers of W and 6.
    ASSERT_EQ(script_.draws.size(), 4u);
    EXPECT_FALSE(script_.draws[0].integer);
    EXPECT_FALSE(script_.draws[1].integer);
    EXPECT_EQ(script_.draws[2].range, 1024);
    EXPECT_EQ(script_.draws[3].range, 6);
    f.SpriteEngine.FreeDead();
    EXPECT_EQ(f.SpriteEngine.SpriteCount(), 1);
  }
}

TEST_F(Sprites, EnteringThePlayingSceneMakesOneHundredFlakesOverTheWholeDisplay) {
  TMainForm& f = Start();
  backend_.PressKey(dx::VK_SPACE);
  f.RunTick();
  ASSERT_EQ(f.Scene, ScenePlaying);
  ASSERT_EQ(f.SpriteEngine.SpriteCount(), 100);
  bool lowerHalf = false;
  for (int i = 0; i < 100; ++i) {
    auto* s = dynamic_cast<TScrollBackground2*>(f.SpriteEngine.ChildAt(i));
    ASSERT_NE(s, nullptr);
    EXPECT_GE(s->Depth, 2);
    EXPECT_LE(s->Depth, 7);
    // A flake below 384 shows the start-up draws place flakes over the full height, not only near
    // the top.
    if (s->PosY >= 384) lowerHalf = true;
  }
  EXPECT_TRUE(lowerHalf);
  // The flakes stay a hundred while they fall (gems may come meanwhile).
  for (int i = 0; i < 300; ++i) f.RunTick();
  int flakes = 0;
  for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
    if (dynamic_cast<TScrollBackground2*>(f.SpriteEngine.ChildAt(i)) != nullptr) ++flakes;
  EXPECT_EQ(flakes, 100);
}

}  // namespace
