// The playing tick's timed and random events (wind, formations, gems, spawns, the boss, partner
// revival) and the level result at the end of every tick.
#include <gtest/gtest.h>

#include <vector>

#include "game/EnemyBoss.h"
#include "game/EnemyTank.h"
#include "game/Gem.h"
#include "game/HelpPlane.h"
#include "game/MyTank.h"
#include "tests/game/FormFixture.h"

namespace {

class Playing : public FormFixture {
 protected:
  TMainForm& Field() {
    TMainForm& f = Start();
    f.Scene = ScenePlaying;
    f.Tick = 0;
    f.SpawnedCount = 3;
    f.EnemySpawns = {TSpawnCell{2, 1}, TSpawnCell{15, 1}, TSpawnCell{28, 1}};
    f.PlayerSpawnCol = 12;
    f.PlayerSpawnRow = 22;
    return f;
  }
  template <class T>
  int CountOf(TMainForm& f) {
    int n = 0;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      n += dynamic_cast<T*>(f.SpriteEngine.ChildAt(i)) != nullptr;
    return n;
  }
};

TEST_F(Playing, EnemiesComeEverySpawnIntervalAndTheBossWithTheLast) {
  TMainForm& f = Field();
  f.GemChance = 0;
  std::vector<int> enemyTicks, bossTicks;
  for (int i = 0; i < 1600; ++i) {
    const int enemies = CountOf<TEnemyTank>(f), bosses = CountOf<TEnemyBoss>(f);
    const int before = f.SpawnedCount;
    f.RunTick();
    if (CountOf<TEnemyBoss>(f) > bosses) bossTicks.push_back(f.Tick);
    if (CountOf<TEnemyTank>(f) > enemies) enemyTicks.push_back(f.Tick);
    ASSERT_LE(f.SpawnedCount - before, 2);
  }
  std::vector<int> want;
  for (int t = 89; t <= 1439; t += 90) want.push_back(t);
  EXPECT_EQ(enemyTicks, want);
  EXPECT_EQ(bossTicks, std::vector<int>{1439});
  EXPECT_EQ(f.SpawnedCount, 20);
  // Spawned tanks stand half a picture right of and below their cell's corner.
  for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
    if (auto* b = dynamic_cast<TEnemyBoss*>(f.SpriteEngine.ChildAt(i))) {
      EXPECT_EQ(b->Team, 10);
      EXPECT_EQ(b->ZOrder(), 1);
    }
}

// The spawn cell and the kind come from draws over all three cells and all four kinds: the
// draws of each row fall at either edge of a cell's share, so every cell and every kind is
// reached and a range one short loses a row.
TEST_F(Playing, SpawnedEnemyTakesARandomCellAndKind) {
  const TSpawnCell cells[3] = {{2, 1}, {15, 4}, {28, 7}};
  const struct {
    double cellDraw, kindDraw;
    int cell, kind;
  } table[] = {
      {0.0, 0.0, 0, 0},     {0.333, 0.249, 0, 0}, {0.34, 0.25, 1, 1},
      {0.666, 0.74, 1, 2}, {0.67, 0.76, 2, 3},   {0.999, 0.999, 2, 3},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(testing::Message() << "cell draw " << row.cellDraw << ", kind draw " << row.kindDraw);
    TMainForm& f = Start(true);
    f.Scene = ScenePlaying;
    f.SpawnedCount = 3;
    f.EnemySpawns = {cells[0], cells[1], cells[2]};
    f.Tick = 88;
    // Draws in order: wind, gem, spawn cell, kind.
    script_.queue = {0.9, 0.9, row.cellDraw, row.kindDraw};
    f.RunTick();
    TEnemyTank* e = nullptr;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (auto* t = dynamic_cast<TEnemyTank*>(f.SpriteEngine.ChildAt(i))) e = t;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->PosX, cells[row.cell].Col * 32 + 16);
    EXPECT_EQ(e->PosY, cells[row.cell].Row * 32 + 16);
    EXPECT_EQ(e->Kind, row.kind);
    EXPECT_EQ(e->FrameCount, 3);
    EXPECT_EQ(e->FrameSpeed, 0.01);
    EXPECT_EQ(e->Team, 10);
    EXPECT_EQ(f.SpawnedCount, 4);
    form_.reset();
  }
}

TEST_F(Playing, FormationsComeOnTheirTicks) {
  TMainForm& f = Field();
  f.GemChance = 0;
  f.SpawnedCount = 1000;
  struct Case {
    int tick;
    int enemyPlanes, playerPlanes;
  };
  for (const Case& c : {Case{17999, 7, 0}, {26999, 0, 9}, {53999, 7, 9}, {18000, 0, 0}}) {
    f.SpriteEngine.ClearChildren();
    f.Tick = c.tick - 1;
    const int sounds = PlaysOf("飞机声");
    f.RunTick();
    int enemy = 0, mine = 0;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (auto* p = dynamic_cast<THelpPlane*>(f.SpriteEngine.ChildAt(i))) (p->Team == 10 ? enemy : mine)++;
    EXPECT_EQ(enemy, c.enemyPlanes) << c.tick;
    EXPECT_EQ(mine, c.playerPlanes) << c.tick;
    EXPECT_EQ(PlaysOf("飞机声") - sounds, (c.enemyPlanes > 0) + (c.playerPlanes > 0)) << c.tick;
  }
}

TEST_F(Playing, NoMoreThanAHundredGemsALevel) {
  TMainForm& f = Field();
  f.SpawnedCount = 1000;
  f.GemChance = 2;  // a gem on every tick while the count allows
  f.GemLife = 5;    // they expire fast, so the limit is the count, not the field
  for (int i = 0; i < 400; ++i) f.RunTick();
  EXPECT_EQ(f.GemCount, 100);
  for (int i = 0; i < 20; ++i) f.RunTick();
  EXPECT_EQ(CountOf<TGemSprite>(f), 0);
}

TEST_F(Playing, WindFlipsWithItsOwnChance) {
  TMainForm& f = Start(true);
  f.Scene = ScenePlaying;
  f.SpawnedCount = 1000;
  f.WindDir = 0;
  script_.queue = {0.004, 0.9};  // wind, gem
  f.RunTick();
  EXPECT_EQ(f.WindDir, 1);
  script_.queue = {0.005, 0.9};
  f.RunTick();
  EXPECT_EQ(f.WindDir, 1);
}

TEST_F(Playing, PartnerRevivalUsesTheOfferAndThePairRule) {
  TMainForm& f = Field();
  f.GemChance = 0;
  f.SpawnedCount = 1000;
  TMyTank* two = f.ReEnterPlayer(2);
  f.Player1Alive = 0;
  f.Saved1.Score = 4321;
  two->GiveLife = 1;
  f.Lives1 = f.Lives2 = 5;
  f.DeathTotal = 11;
  f.Deaths2 = 3;
  f.RunTick();
  ASSERT_NE(f.Player1Tank, nullptr);
  EXPECT_EQ(f.Player1Tank->Score, 4321);
  EXPECT_EQ(f.Player1Tank->PosX, 12 * 32);
  EXPECT_EQ(f.Player1Tank->PosY, 22 * 32);
  EXPECT_EQ(f.Player1Alive, 1);
  EXPECT_EQ(f.Deaths2, 4);
  EXPECT_EQ(two->GiveLife, 0);
  EXPECT_EQ(f.Player1Tank->GiveLife, 0);
  // Player 2 without a tank, player 1 offering: player 2 comes back with its own keys.
  f.Player2Tank->MarkDead();
  f.SpriteEngine.FreeDead();
  f.Player2Alive = 0;
  f.Player1Tank->GiveLife = 1;
  f.RunTick();
  ASSERT_NE(f.Player2Tank, nullptr);
  EXPECT_EQ(f.Player2Tank->KeyFire, 9);
  EXPECT_EQ(f.Deaths1, 1);
  // Past the pair's lives: no revival, whatever the offer.
  f.Player2Tank->MarkDead();
  f.SpriteEngine.FreeDead();
  f.Player2Alive = 0;
  f.Player1Tank->GiveLife = 1;
  f.DeathTotal = 12;
  f.RunTick();
  EXPECT_EQ(f.Player2Tank, nullptr);
  EXPECT_EQ(f.Player1Tank->GiveLife, 1);
}

TEST_F(Playing, WonLevelSavesTheTanksAndPausesHalfASecond) {
  TMainForm& f = Field();
  f.GemChance = 0;
  f.SpawnedCount = 1000;
  TMyTank* one = f.ReEnterPlayer(1);
  one->Score = 900;
  one->Life = 1234;
  one->Spread = 2;
  one->BulletSize = 16;
  f.Player2Alive = 1;  // flagged alive without a tank: nothing saved for it
  f.Saved2.Score = 77;
  f.KilledCount = f.Quota();
  const size_t sleeps = backend_.clock.sleeps.size();
  f.RunTick();
  EXPECT_EQ(f.LevelWon, 1);
  EXPECT_EQ(f.PendingScene, SceneLevelEnd);
  EXPECT_EQ(f.KilledCount, 0);
  EXPECT_EQ(f.Saved1.Score, 900);
  EXPECT_EQ(f.Saved1.Life, 1234);
  EXPECT_EQ(f.Saved1.Spread, 2);
  EXPECT_EQ(f.Saved1.BulletSize, 16);
  EXPECT_EQ(f.Saved2.Score, 77);
  ASSERT_EQ(backend_.clock.sleeps.size(), sleeps + 1);
  EXPECT_EQ(backend_.clock.sleeps.back(), 500u);
  // The next tick runs the scene once more without drawing sprites, then switches.
  f.RunTick();
  EXPECT_EQ(f.Scene, SceneLevelEnd);
  EXPECT_EQ(f.SpriteEngine.ChildCount(), 0);
  EXPECT_EQ(f.Player1Tank, nullptr);
}

TEST_F(Playing, WonAndLostOnOneTickEndsLost) {
  TMainForm& f = Field();
  f.GemChance = 0;
  f.SpawnedCount = 1000;
  f.KilledCount = f.Quota();
  f.Lives1 = 1;
  f.Lives2 = 2;
  f.DeathTotal = 5;
  f.Deaths1 = 2;
  f.Deaths2 = 3;
  f.Player1Alive = f.Player2Alive = 0;
  const int sounds = PlaysOf("SceneMov");
  f.RunTick();
  EXPECT_EQ(f.LevelWon, 0);
  EXPECT_EQ(f.PendingScene, SceneLevelEnd);
  EXPECT_EQ(PlaysOf("SceneMov") - sounds, 2);
  EXPECT_EQ(backend_.clock.sleeps.back(), 500u);
  EXPECT_EQ(f.DeathTotal, 0);
  EXPECT_EQ(f.Deaths1, 0);
  EXPECT_EQ(f.Deaths2, 0);
  EXPECT_EQ(f.Lives1, f.StartLives);
  EXPECT_EQ(f.Lives2, f.StartLives);
}

TEST_F(Playing, LevelResultHoldsInEveryScene) {
  TMainForm& f = Field();
  f.Scene = SceneTitle;
  f.KilledCount = 1000;
  f.RunTick();
  EXPECT_EQ(f.LevelWon, 1);
  EXPECT_EQ(f.PendingScene, SceneLevelEnd);
}

}  // namespace
