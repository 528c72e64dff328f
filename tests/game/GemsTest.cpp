// Gems: their birth draws, the point that the strict overlap test must still find, who takes
// them and only once, each kind's effect at its limit, expiry, and freezing the other side.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/game/Actors.h"

namespace {

using Gems = ActorFixture;

// The gem makes three integer draws in its constructor: the kind in 0..18, then x in 0..1023, then
// y in 0..767. Each coordinate is snapped to the centre of its 32-pixel cell. For example, x 100
// lies in the cell starting at 96, so the gem goes to 96 + 16 = 112, and y 767 gives 736 + 16 =
// 752. The gem is a point with a 0 × 0 box, life 900 and z-order 9, and it plays GemBorn once.
TEST_F(Gems, AreBornOfAKindThenAnXThenAY) {
  const struct {
    double kindDraw, xDraw, yDraw;
    int kind;
    double x, y;
    const char* picture;
  } table[] = {
      {0.0, 0.0, 767.5 / 768, 0, 16, 752, "ScanBullet1"},
      {18.5 / 19, 1023.5 / 1024, 0.0, 18, 1008, 16, "GemClever"},
      {9.5 / 19, 100.5 / 1024, 300.5 / 768, 9, 112, 304, "GemBulletSize16"},
      {17.5 / 19, 31.5 / 1024, 32.5 / 768, 17, 16, 48, "Plane"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.picture);
    TMainForm& f = Field();
    script_.queue = {row.kindDraw, row.xDraw, row.yDraw};
    auto* g = new TGemSprite(&f.SpriteEngine);
    ASSERT_EQ(script_.draws.size(), 3u);
    const int ranges[] = {19, 1024, 768};
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(script_.draws[size_t(i)].integer);
      EXPECT_EQ(script_.draws[size_t(i)].range, ranges[i]);
    }
    EXPECT_EQ(g->Kind, row.kind);
    EXPECT_EQ(g->SpriteImage, f.ImageList.FindPicture(row.picture));
    EXPECT_EQ(g->PosX, row.x);
    EXPECT_EQ(g->PosY, row.y);
    EXPECT_EQ(g->BoxWidth, 0);
    EXPECT_EQ(g->BoxHeight, 0);
    EXPECT_EQ(g->ZOrder(), 9);
    EXPECT_EQ(g->Life, 900);
    EXPECT_EQ(g->FrameCount, 0);
    EXPECT_EQ(PlaysOf("GemBorn"), 1);
  }
}

TEST_F(Gems, APointStrictlyInsideATanksBoxIsTaken) {
  const struct {
    const char* what;
    double x, y;
    bool taken;
  } table[] = {
      {"the bottom-left cell's tank", 0, 736, true},
      {"the left edge on the point", 16, 736, false},
      {"the right edge on the point", -16, 736, false},
      {"the top edge on the point", 0, 752, false},
      {"the bottom edge on the point", 0, 720, false},
      {"15.5 truncates to 15: inside", 15.5, 736, true},
      {"16.9 truncates to 16: on the edge", 16.9, 736, false},
      {"one pixel inside the corner", 15, 721, true},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    TEnemyTank* t = StillEnemy(f, row.x, row.y);
    script_.queue = {0.0, 0.0, 767.5 / 768};
    auto* g = new TGemSprite(&f.SpriteEngine);
    ASSERT_EQ(g->PosX, 16);
    ASSERT_EQ(g->PosY, 752);
    f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(g->DeadMarked(), row.taken);
    EXPECT_EQ(t->Score, row.taken ? 1000 : 0);
    EXPECT_EQ(PlaysOf("吃宝"), row.taken ? 1 : 0);
  }
}

// Life falls by one each step, so it is 1 after 899 steps. On the 900th step the gem dies and an
// explosion with z-order 10 appears on the corner of its cell: (112 − 16, 304 − 16). After dead
// sprites are freed, only the explosion is left.
TEST_F(Gems, ExpireOnTheirNineHundredthStepWithAnExplosionOverTheirCell) {
  TMainForm& f = Field();
  script_.queue = {0.0, 100.5 / 1024, 300.5 / 768};
  auto* g = new TGemSprite(&f.SpriteEngine);
  for (int i = 0; i < 899; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_FALSE(g->DeadMarked());
  EXPECT_EQ(g->Life, 1);
  EXPECT_EQ(PlaysOf("短爆炸声0"), 0);
  f.SpriteEngine.MoveAll(16);
  EXPECT_TRUE(g->DeadMarked());
  EXPECT_EQ(PlaysOf("短爆炸声0"), 1);
  std::vector<TExplosion*> e = All<TExplosion>(f);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]->ZOrder(), 10);
  EXPECT_EQ(e[0]->PosX, 96);  // the cell (96, 288)
  EXPECT_EQ(e[0]->PosY, 288);
  f.SpriteEngine.FreeDead();
  EXPECT_EQ(f.SpriteEngine.SpriteCount(), 1);
}

// Any tank whose box covers the point (516, 316) takes the gem, even if it is frozen, hidden or
// already marked dead in this pass. A tank still blinking in, a plane, a shell, terrain and an
// explosion do not. A gem that is taken becomes uncollidable.
TEST_F(Gems, WhoTakesThem) {
  const struct {
    const char* what;
    std::function<dx::TSprite*(ActorFixture&, TMainForm&)> make;  // over the point (516, 316)
    bool taken;
  } table[] = {
      {"a player tank", [](ActorFixture& a, TMainForm& f) { return a.Player(f, 1, 500, 300); }, true},
      {"an enemy tank", [](ActorFixture& a, TMainForm& f) { return a.StillEnemy(f, 500, 300); }, true},
      {"the boss",
       [](ActorFixture& a, TMainForm& f) {
         TEnemyBoss* b = a.Boss(f, 500, 300);
         b->State = tsFrozen;
         b->FreezeUntil = 1 << 30;
         return b;
       },
       true},
      {"a hidden tank",
       [](ActorFixture& a, TMainForm& f) {
         TEnemyTank* e = a.StillEnemy(f, 500, 300);
         e->Shown = false;
         return e;
       },
       true},
      {"a tank destroyed earlier in the pass",
       [](ActorFixture& a, TMainForm& f) {
         TEnemyTank* e = a.StillEnemy(f, 500, 300);
         e->MarkDead();
         return e;
       },
       true},
      {"a tank still blinking in",
       [](ActorFixture&, TMainForm& f) {
         auto* e = new TEnemyTank(&f.SpriteEngine);
         e->PosX = 500;
         e->PosY = 300;
         return e;
       },
       false},
      {"a help plane",
       [](ActorFixture&, TMainForm& f) {
         auto* p = new THelpPlane(&f.SpriteEngine);
         p->PosX = 500;
         p->PosY = 300;
         p->Speed = 0;
         p->LastShotTick = 1000;
         return p;
       },
       false},
      {"a shell", [](ActorFixture& a, TMainForm& f) { return a.Shell(f, nullptr, 512, 312); }, false},
      {"terrain", [](ActorFixture& a, TMainForm& f) { return a.Cell(f, 500, 300, 0); }, false},
      {"an explosion",
       [](ActorFixture&, TMainForm& f) {
         auto* e = new TExplosionBig(&f.SpriteEngine);
         e->PosX = 500;
         e->PosY = 300;
         return e;
       },
       false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    dx::TSprite* taker = row.make(*this, f);
    auto* g = new TGemSprite(&f.SpriteEngine);
    g->PosX = 516;
    g->PosY = 316;
    f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(g->DeadMarked(), row.taken);
    EXPECT_EQ(g->Collidable, !row.taken);
    if (auto* t = dynamic_cast<TTank*>(taker)) {
      EXPECT_EQ(t->Score, row.taken ? 1000 : 0);
    }
    EXPECT_EQ(PlaysOf("吃宝"), row.taken ? 1 : 0);
  }
}

// Both tanks are reported as collisions, but only the first takes the gem. It gains 1000 points
// and its shell power goes from 100 to 150. The second tank keeps its score and power.
TEST_F(Gems, TwoTakersAtOnceOnlyTheFirstReportedTakesIt) {
  TMainForm& f = Field();
  TEnemyTank* first = StillEnemy(f, 500, 300);
  TMyTank* second = Player(f, 1, 505, 305);
  auto* g = new TGemSprite(&f.SpriteEngine);
  g->Kind = 6;  // AddBulletPower
  g->PosX = 520;
  g->PosY = 320;
  const int32_t power = second->BulletPower;
  f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(f.SpriteEngine.CollisionCount(), 2);  // both reported
  EXPECT_EQ(first->Score, 1000);
  EXPECT_EQ(first->BulletPower, 150);
  EXPECT_EQ(second->Score, 0);
  EXPECT_EQ(second->BulletPower, power);
  EXPECT_EQ(PlaysOf("吃宝"), 1);
}

// Each row sets up the tank with before, lets the gem be taken, then checks the result with check.
class GemKinds : public ActorFixture {
 protected:
  // The taker: player 1's tank at (500, 300), past its blink-in; the gem lies on its centre.
  struct Row {
    const char* what;
    int kind;
    std::function<void(GemKinds&, TMainForm&, TTank&)> before;
    std::function<void(GemKinds&, TMainForm&, TTank&)> check;
  };
};

// Most kinds raise a statistic to a cap: shell speed to 4000, power by 50 to 1000, MaxShots to 60,
// life by 100 to 2000, speed to 1000, and ReloadTicks down to 0. Kind 4 moves shell speed to 550
// from above, and from 300 it goes to 500. The timed kinds set a limit of 300 and reset Tick and
// LastShotTick. The plane gem draws once: 0.99 × 4 = 3, so 7 + 3 = 10 planes are sent.
TEST_F(GemKinds, EachKindsEffectAtItsLimit) {
  using F = TMainForm;
  using T = TTank;
  using G = GemKinds;
  const auto nothing = [](G&, F&, T&) {};
  const Row rows[] = {
      {"ScanBullet1", 0, [](G&, F&, T& t) { t.Spread = 2; }, [](G&, F&, T& t) { EXPECT_EQ(t.Spread, 0); }},
      {"ScanBullet3", 1, nothing, [](G&, F&, T& t) { EXPECT_EQ(t.Spread, 1); }},
      {"ScanBullet5", 2, nothing, [](G&, F&, T& t) { EXPECT_EQ(t.Spread, 2); }},
      {"AddBulletSpeed near its limit", 3, [](G&, F&, T& t) { t.BulletSpeed = 3980; },
       [](G&, F&, T& t) { EXPECT_EQ(t.BulletSpeed, 4000); }},
      {"AddBulletSpeed at its limit", 3, [](G&, F&, T& t) { t.BulletSpeed = 4000; },
       [](G&, F&, T& t) { EXPECT_EQ(t.BulletSpeed, 4000); }},
      {"SubBulletSpeed below 550: a slow shell gets faster", 4, [](G&, F&, T& t) { t.BulletSpeed = 300; },
       [](G&, F&, T& t) { EXPECT_EQ(t.BulletSpeed, 500); }},
      {"SubBulletSpeed above 550", 4, [](G&, F&, T& t) { t.BulletSpeed = 600; },
       [](G&, F&, T& t) { EXPECT_EQ(t.BulletSpeed, 550); }},
      {"AddShotSpeed at 0", 5, [](G&, F&, T& t) { t.ReloadTicks = 0; },
       [](G&, F&, T& t) { EXPECT_EQ(t.ReloadTicks, 0); }},
      {"AddShotSpeed at 1", 5, [](G&, F&, T& t) { t.ReloadTicks = 1; },
       [](G&, F&, T& t) { EXPECT_EQ(t.ReloadTicks, 0); }},
      {"AddBulletPower at 980", 6, [](G&, F&, T& t) { t.BulletPower = 980; },
       [](G&, F&, T& t) { EXPECT_EQ(t.BulletPower, 1000); }},
      {"AddBulletPower at 1000", 6, [](G&, F&, T& t) { t.BulletPower = 1000; },
       [](G&, F&, T& t) { EXPECT_EQ(t.BulletPower, 1000); }},
      {"AddBullets at 59", 7, [](G&, F&, T& t) { t.MaxShots = 59; },
       [](G&, F&, T& t) { EXPECT_EQ(t.MaxShots, 60); }},
      {"AddBullets at 60", 7, [](G&, F&, T& t) { t.MaxShots = 60; },
       [](G&, F&, T& t) { EXPECT_EQ(t.MaxShots, 60); }},
      {"GemBulletSize8", 8, [](G&, F&, T& t) { t.BulletSize = 24; },
       [](G&, F&, T& t) { EXPECT_EQ(t.BulletSize, 8); }},
      {"GemBulletSize16", 9, nothing, [](G&, F&, T& t) { EXPECT_EQ(t.BulletSize, 16); }},
      {"GemBulletSize24", 10, nothing, [](G&, F&, T& t) { EXPECT_EQ(t.BulletSize, 24); }},
      {"AddTankLife at 1950", 11, [](G&, F&, T& t) { t.Life = 1950; },
       [](G&, F&, T& t) { EXPECT_EQ(t.Life, 2000); }},
      {"AddTankLife at 2000", 11, [](G&, F&, T& t) { t.Life = 2000; },
       [](G&, F&, T& t) { EXPECT_EQ(t.Life, 2000); }},
      {"AddTankLife on a damaged tank at 320", 11,
       [](G&, F&, T& t) {
         t.Life = 320;
         t.FirstFrame = 1;
       },
       [](G&, F&, T& t) {
         // At life 420 the damaged frame is cleared (FirstFrame back to 0). At 350, in the next
         // row, it stays at 1.
         EXPECT_EQ(t.Life, 420);
         EXPECT_EQ(t.FirstFrame, 0);
         EXPECT_EQ(t.FrameCount, 2);
       }},
      {"AddTankLife at 250 stays damaged", 11,
       [](G&, F&, T& t) {
         t.Life = 250;
         t.FirstFrame = 1;
       },
       [](G&, F&, T& t) {
         EXPECT_EQ(t.Life, 350);
         EXPECT_EQ(t.FirstFrame, 1);
       }},
      {"AddTankSpeed at 950", 12, [](G&, F&, T& t) { t.Speed = 950; },
       [](G&, F&, T& t) { EXPECT_EQ(t.Speed, 1000); }},
      {"AddTankSpeed at 1000", 12, [](G&, F&, T& t) { t.Speed = 1000; },
       [](G&, F&, T& t) { EXPECT_EQ(t.Speed, 1000); }},
      {"HideTank", 13,
       [](G&, F&, T& t) {
         t.Tick = 77;
         t.LastShotTick = 70;
       },
       [](G&, F&, T& t) {
         EXPECT_EQ(t.HideUntil, 300);
         EXPECT_EQ(t.Tick, 0);
         EXPECT_EQ(t.LastShotTick, 0);
         EXPECT_FALSE(t.Shown);
       }},
      {"SuperTank", 14,
       [](G&, F&, T& t) {
         t.Tick = 77;
         t.LastShotTick = 70;
       },
       [](G&, F&, T& t) {
         EXPECT_EQ(t.SuperUntil, 300);
         EXPECT_EQ(t.Tick, 0);
         EXPECT_EQ(t.LastShotTick, 0);
         EXPECT_EQ(t.State, tsSuper);
         EXPECT_EQ(t.FirstFrame, 3);
         EXPECT_EQ(t.FrameCount, 2);
       }},
      {"StopTank freezes the other side only", 15,
       [](G& g, F& f, T&) {
         g.Enemy(f, 100, 100);
         g.Boss(f, 200, 100);
         g.Player(f, 2, 300, 100);
       },
       [](G& g, F& f, T& t) {
         EXPECT_EQ(t.State, tsNormal);
         EXPECT_EQ(f.Player2Tank->State, tsNormal);
         for (TEnemyTank* e : g.All<TEnemyTank>(f)) EXPECT_EQ(e->State, tsFrozen);
         for (TEnemyBoss* b : g.All<TEnemyBoss>(f)) {
           EXPECT_EQ(b->State, tsFrozen);
           EXPECT_EQ(b->FreezeUntil, 300);
         }
       }},
      {"AllPass", 16, nothing,
       [](G&, F&, T& t) {
         EXPECT_EQ(t.AllPass, 1);
         EXPECT_EQ(t.ZOrder(), 9);
       }},
      {"Plane sends 7 + a draw of 0..3 planes for the taker's side", 17,
       [](G& g, F&, T&) { g.script_.queue = {0.99}; },
       [](G& g, F& f, T& t) {
         std::vector<THelpPlane*> planes = g.All<THelpPlane>(f);
         EXPECT_EQ(planes.size(), 10u);
         for (THelpPlane* p : planes) EXPECT_EQ(p->Team, t.Team);
         EXPECT_EQ(g.PlaysOf("飞机声"), 1);
         ASSERT_EQ(g.script_.draws.size(), 1u);
         EXPECT_EQ(g.script_.draws[0].range, 4);
       }},
      {"GemClever", 18, [](G&, F&, T& t) { t.LastShotTick = 70; },
       [](G&, F&, T& t) {
         EXPECT_EQ(t.Clever, 1);
         EXPECT_EQ(t.LastShotTick, 0);
       }},
      {"the 1000 points stop at the top of the range", 0, [](G&, F&, T& t) { t.Score = INT_MAX - 10; },
       [](G&, F&, T& t) { EXPECT_EQ(t.Score, INT_MAX); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    TMyTank* t = Player(f, 1, 500, 300);
    auto* g = new TGemSprite(&f.SpriteEngine);
    g->Kind = uint8_t(row.kind);
    g->PosX = 516;
    g->PosY = 316;
    row.before(*this, f, *t);
    // Only the draws made while the gem is taken are counted. Draws made during setup are cleared
    // here.
    script_.draws.clear();
    const int32_t score = t->Score;
    g->MoveSelf(16);  // the gem's own step: its scan finds the tank
    ASSERT_TRUE(g->DeadMarked());
    EXPECT_FALSE(g->Collidable);
    EXPECT_EQ(PlaysOf("吃宝"), 1);
    // The 1000-point check is skipped near INT_MAX; the last row checks that the score stops at
    // INT_MAX.
    if (score < INT_MAX - 1000) {
      EXPECT_EQ(t->Score, score + 1000);
    }
    row.check(*this, f, *t);
  }
}

// A draw of 0 sends 7 planes for the enemy's team 10. CollisionCount stays 1 and every plane still
// has Tick 0, so the new planes were neither scanned nor moved in the pass that made them. The
// middle plane, index 3, is at x 0, as in the formation for seven.
TEST_F(GemKinds, AnEnemysPlaneGemSendsEnemyPlanesThatAreNotScannedNorMovedInThatPass) {
  TMainForm& f = Field();
  TEnemyTank* e = StillEnemy(f, 500, 300);
  auto* g = new TGemSprite(&f.SpriteEngine);
  g->Kind = 17;
  g->PosX = 516;
  g->PosY = 316;
  script_.queue = {0.0};
  script_.draws.clear();
  f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(f.SpriteEngine.CollisionCount(), 1);
  std::vector<THelpPlane*> planes = All<THelpPlane>(f);
  ASSERT_EQ(planes.size(), 7u);
  for (THelpPlane* p : planes) {
    EXPECT_EQ(p->Team, 10);
    EXPECT_EQ(p->Tick, 0);
  }
  EXPECT_EQ(planes[3]->PosX, 0);
  EXPECT_EQ(e->Score, 1000);
}

using Freeze = ActorFixture;

// A second freeze 100 ticks after the first adds 300 more, giving FreezeUntil 600. It also resets
// Tick and LastShotTick, so the tank stays frozen for 600 more steps. Step 601 releases it without
// a move. The next step moves it down 300 × 0.016 = 4.8 pixels.
TEST_F(Freeze, StacksToSixHundredAfterASecondFreeze) {
  TMainForm& f = Field();
  TEnemyTank* e = Enemy(f, 500, 300);
  e->LastShotTick = 1 << 20;
  Queue(2000, 0.5);
  f.FreezeOtherTeams(0);
  EXPECT_EQ(e->FreezeUntil, 300);
  for (int i = 0; i < 100; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(e->Tick, 100);
  f.FreezeOtherTeams(0);
  EXPECT_EQ(e->FreezeUntil, 600);
  EXPECT_EQ(e->Tick, 0);
  EXPECT_EQ(e->LastShotTick, 0);
  for (int i = 0; i < 600; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(e->State, tsFrozen);
  EXPECT_EQ(e->PosY, 300);
  EXPECT_TRUE(script_.draws.empty());  // a frozen tank draws nothing
  f.SpriteEngine.MoveAll(16);  // Tick 601: released, but it neither moves nor fires yet
  EXPECT_EQ(e->State, tsNormal);
  EXPECT_EQ(e->FreezeUntil, 0);
  EXPECT_EQ(e->PosY, 300);
  f.SpriteEngine.MoveAll(16);
  EXPECT_DOUBLE_EQ(e->PosY, 304.8);
}

// Every TTank of another team is frozen, including planes, the boss, an invulnerable tank and one
// still blinking in. FreezeUntil grows by 300 from its old value, 7 + 300 = 307, and Tick and
// LastShotTick are reset. Tanks of team 0 keep all three values.
TEST_F(Freeze, TakesEveryTankOfTheOtherSideWhateverItsState) {
  TMainForm& f = Field();
  const struct {
    const char* what;
    std::function<TTank*()> make;
    bool frozen;
  } table[] = {
      {"an enemy", [&] { return Enemy(f, 100, 100); }, true},
      {"an enemy blinking in", [&] { auto* e = new TEnemyTank(&f.SpriteEngine); e->Team = 10; return e; }, true},
      {"an invulnerable enemy", [&] { TEnemyTank* e = Enemy(f, 100, 100); e->State = tsSuper; return e; }, true},
      {"the boss", [&] { return Boss(f, 100, 100); }, true},
      {"an enemy plane", [&] { auto* p = new THelpPlane(&f.SpriteEngine); p->Team = 10; return p; }, true},
      {"player 1", [&] { return Player(f, 1, 100, 100); }, false},
      {"the players' plane", [&] { return new THelpPlane(&f.SpriteEngine); }, false},
  };
  std::vector<TTank*> tanks;
  for (const auto& row : table) {
    TTank* t = row.make();
    t->Tick = 50;
    t->LastShotTick = 40;
    t->FreezeUntil = 7;
    tanks.push_back(t);
  }
  f.FreezeOtherTeams(0);
  for (size_t i = 0; i < tanks.size(); ++i) {
    SCOPED_TRACE(table[i].what);
    EXPECT_EQ(tanks[i]->State == tsFrozen, table[i].frozen);
    EXPECT_EQ(tanks[i]->FreezeUntil, table[i].frozen ? 307 : 7);
    EXPECT_EQ(tanks[i]->Tick, table[i].frozen ? 0 : 50);
    EXPECT_EQ(tanks[i]->LastShotTick, table[i].frozen ? 0 : 40);
  }
  // Freezing the players' side from an enemy's gem.
  f.FreezeOtherTeams(10);
  // Player 1's FreezeUntil was also 7, so freezing from team 10 makes it 307.
  EXPECT_EQ(f.Player1Tank->State, tsFrozen);
  EXPECT_EQ(f.Player1Tank->FreezeUntil, 307);
}

}  // namespace
