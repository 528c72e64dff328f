// The tank base, shells and volleys, the player tank and its steering and corner slide.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/Bullet.h"
#include "game/MyTank.h"
#include "game/Terrain.h"
#include "tests/game/FormFixture.h"

namespace {

class Tanks : public FormFixture {
 protected:
  // A started form whose scene is the playing one, with no gems falling from the sky.
  TMainForm& Field(bool scripted = false) {
    TMainForm& f = Start(scripted);
    f.Scene = ScenePlaying;
    f.GemChance = 0;
    f.SpawnedCount = 1000000;  // no enemies spawn
    return f;
  }
  // A player tank past its blink-in, at (x, y), facing dir.
  TMyTank* ReadyTank(TMainForm& f, double x, double y, uint8_t dir = dirUp) {
    auto* t = new TMyTank(&f.SpriteEngine);
    t->State = tsNormal;
    t->Collidable = true;
    t->FrameCount = 2;
    t->PosX = x;
    t->PosY = y;
    t->Dir = dir;
    return t;
  }
  TTerrSprite* Wall(TMainForm& f, double x, double y, uint8_t attr = 0) {
    auto* w = new TTerrSprite(&f.SpriteEngine);
    w->PosX = x;
    w->PosY = y;
    w->BoxWidth = 32;
    w->BoxHeight = 32;
    w->Attr = attr;
    return w;
  }
  std::vector<TBullet*> ShellsOf(TMainForm& f, const TTank* owner) {
    std::vector<TBullet*> out;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i)
      if (auto* b = dynamic_cast<TBullet*>(f.SpriteEngine.ChildAt(i)); b && b->Owner() == owner)
        out.push_back(b);
    return out;
  }
  void Hold(TMainForm& f, std::initializer_list<int> states) {
    f.DXInput.States.Clear();
    for (int s : states) f.DXInput.States.Add(s);
  }
};

TEST_F(Tanks, TruncationAndDirectionHelpersFollowTheGameArithmetic) {
  struct SnapCase {
    double v;
    int32_t want;
  };
  for (const SnapCase& c : {SnapCase{95, 64}, {128, 128}, {-1, 0}, {-33, -32}, {31.99, 0},
                            {63.5, 32}, {-31.5, 0}, {-64, -64}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(SnapDown32(c.v), c.want);
  }
  struct DirCase {
    uint8_t in, out;
  };
  for (const DirCase& c : {DirCase{0, 1}, {1, 0}, {2, 3}, {3, 2}, {4, 0}, {5, 0}, {255, 0}})
    EXPECT_EQ(OppositeDir(c.in), c.out) << int(c.in);
  EXPECT_EQ(AddClamped(2147483000, 1000), 2147483647);
  EXPECT_EQ(AddClamped(-2147483000, -1000), -2147483647 - 1);
  // Angles index the turn tables modulo 256: -4 reads entry 252.
  EXPECT_DOUBLE_EQ(dx::TableCos(-4), dx::TableCos(252));
  EXPECT_DOUBLE_EQ(dx::TableSin(-4), dx::TableSin(252));
}

TEST_F(Tanks, NewPlayerTankBlinksInForSixtyOneStepsThenTakesItsPicture) {
  TMainForm& f = Field();
  auto* t = new TMyTank(&f.SpriteEngine);
  EXPECT_EQ(t->PosX, 200);
  EXPECT_EQ(t->PosY, 224);
  EXPECT_EQ(t->ZOrder(), 1);
  EXPECT_EQ(t->SpriteImage, f.ImageList.FindPicture("Blink"));
  EXPECT_EQ(t->Life, 1500);
  EXPECT_EQ(t->Dir, dirUp);
  EXPECT_EQ(t->MaxShots, 4);
  EXPECT_EQ(t->Speed, 300);
  EXPECT_EQ(t->BulletPower, 200);
  EXPECT_EQ(t->BulletSpeed, 500);
  EXPECT_EQ(t->ReloadTicks, 30);
  for (int step = 1; step <= 61; ++step) {
    f.SpriteEngine.MoveAll(16);
    ASSERT_EQ(t->State, tsBlinking) << step;
    ASSERT_FALSE(t->Collidable) << step;
  }
  f.SpriteEngine.MoveAll(16);  // the 62nd step: the base step finds Tick at 61
  EXPECT_EQ(t->State, tsNormal);
  EXPECT_TRUE(t->Collidable);
  EXPECT_EQ(t->SpriteImage, f.ImageList.FindPicture("MyTankUp"));
  EXPECT_EQ(t->FirstFrame, 0);
  EXPECT_EQ(t->FrameCount, 2);
}

TEST_F(Tanks, PlayerDefaultsGrowWithDifficulty) {
  TMainForm& f = Field();
  const struct {
    int difficulty;
    int32_t speed, bulletPower;
    double stepUp;  // pixels per move step of 16 with up held
  } table[] = {
      {0, 300, 200, 4.8},
      {1, 350, 250, 5.6},
      {2, 400, 300, 6.4},
      {3, 450, 350, 7.2},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.difficulty);
    f.Difficulty = row.difficulty;
    auto* t = new TMyTank(&f.SpriteEngine);
    EXPECT_EQ(t->Speed, row.speed);
    EXPECT_EQ(t->BulletPower, row.bulletPower);
    // Up held: the tank moves up by its step, picture unchanged.
    t->State = tsNormal;
    t->PosX = 500;
    t->PosY = 500;
    Hold(f, {dx::InputUp});
    dx::TPictureCollectionItem* before = t->SpriteImage;
    t->MoveSelf(16);
    EXPECT_NEAR(t->PosY, 500 - row.stepUp, 1e-9);
    EXPECT_EQ(t->SpriteImage, before);
    t->MarkDead();
  }
}

TEST_F(Tanks, HiddenPowerUpReadsTheKeyboardOnlyAtCreation) {
  TMainForm& f = Field();
  // The input states alone never grant it.
  for (int s = 0; s < dx::kInputStateCount; ++s) f.DXInput.States.Add(s);
  auto* plain = new TMyTank(&f.SpriteEngine);
  EXPECT_EQ(plain->Life, 1500);
  f.DXInput.States.Clear();
  // Two keys of the chord are not enough.
  backend_.osKeys = {dx::VK_LCONTROL, dx::VK_LMENU};
  EXPECT_EQ((new TMyTank(&f.SpriteEngine))->Life, 1500);
  backend_.osKeys.insert('K');
  auto* strong = new TMyTank(&f.SpriteEngine);
  EXPECT_EQ(strong->Life, 15000);
  EXPECT_EQ(strong->MaxShots, 30);
  EXPECT_EQ(strong->BulletSpeed, 1500);
  EXPECT_EQ(strong->BulletPower, 500);
  EXPECT_EQ(strong->BulletSize, 24);
  EXPECT_EQ(strong->Spread, 2);
  EXPECT_EQ(strong->ReloadTicks, 2);
  EXPECT_EQ(f.BaseEnemyCount, 100);
  EXPECT_EQ(f.SpawnInterval, 15);
  // Holding the chord later changes nothing for a tank already made.
  EXPECT_EQ(plain->Life, 1500);
}

TEST_F(Tanks, SteeringTakesTheFirstHeldKeyInPriorityOrderForBothPlayers) {
  TMainForm& f = Field();
  struct Case {
    std::vector<int> held;
    uint8_t dir;
    double dx, dy;
  };
  const double d = 300 * 0.016;
  const std::vector<Case> p1 = {
      {{dx::InputUp, dx::InputLeft}, dirUp, 0, -d},
      {{dx::InputDown, dx::InputRight}, dirDown, 0, d},
      {{dx::InputLeft, dx::InputRight}, dirLeft, -d, 0},
      {{dx::InputRight}, dirRight, d, 0},
      {{}, dirUp, 0, 0},
  };
  const std::vector<Case> p2 = {
      {{5, 7}, dirUp, 0, -d},
      {{6, 8}, dirDown, 0, d},
      {{7, 8}, dirLeft, -d, 0},
      {{8}, dirRight, d, 0},
      {{dx::InputUp}, dirUp, 0, 0},  // player 1's keys do not steer player 2
  };
  for (int player = 1; player <= 2; ++player) {
    for (const Case& c : player == 1 ? p1 : p2) {
      TMyTank* t = ReadyTank(f, 500, 400);
      if (player == 2) t->UsePlayer2Keys();
      f.DXInput.States.Clear();
      for (int s : c.held) f.DXInput.States.Add(s);
      const int hum = PlaysOf("Hum");
      t->MoveSelf(16);
      EXPECT_EQ(t->Dir, c.dir) << player;
      EXPECT_NEAR(t->PosX, 500 + c.dx, 1e-9) << player;
      EXPECT_NEAR(t->PosY, 400 + c.dy, 1e-9) << player;
      EXPECT_EQ(PlaysOf("Hum") - hum, c.dx != 0 || c.dy != 0 ? 1 : 0) << player;
      t->MarkDead();
    }
  }
}

TEST_F(Tanks, PlayerTankStaysOnTheScreenAndHumsAgainstTheEdge) {
  TMainForm& f = Field();
  TMyTank* t = ReadyTank(f, 0, 300, dirLeft);
  Hold(f, {dx::InputLeft});
  for (int i = 0; i < 3; ++i) {
    const int hum = PlaysOf("Hum");
    t->MoveSelf(16);
    EXPECT_EQ(t->PosX, 0);
    EXPECT_EQ(PlaysOf("Hum") - hum, 1);
  }
  t->PosX = 990;
  t->PosY = 740;
  Hold(f, {dx::InputRight});
  t->MoveSelf(16);
  EXPECT_EQ(t->PosX, 992);
  EXPECT_EQ(t->PosY, 736);
}

TEST_F(Tanks, GiveLifeKeysWorkOnlyWhenTheTankActsAndOffWins) {
  TMainForm& f = Field();
  TMyTank* t = ReadyTank(f, 300, 300);
  Hold(f, {dx::InputButton8});
  t->MoveSelf(16);
  EXPECT_EQ(t->GiveLife, 1);
  Hold(f, {dx::InputButton8, dx::InputButton10});
  t->MoveSelf(16);
  EXPECT_EQ(t->GiveLife, 0);
  // Player 2: on 10, off 12.
  t->UsePlayer2Keys();
  Hold(f, {dx::InputButton7});
  t->MoveSelf(16);
  EXPECT_EQ(t->GiveLife, 1);
  Hold(f, {dx::InputButton9});
  t->MoveSelf(16);
  EXPECT_EQ(t->GiveLife, 0);
  // Frozen or blinking in: the keys are not read at all.
  for (int32_t state : {tsFrozen, tsBlinking}) {
    auto* u = new TMyTank(&f.SpriteEngine);
    u->State = state;
    u->FreezeUntil = 1000;
    Hold(f, {dx::InputButton8, dx::InputButton1, dx::InputUp});
    const double y = u->PosY;
    u->MoveSelf(16);
    EXPECT_EQ(u->GiveLife, 0);
    EXPECT_EQ(u->PosY, y);
    EXPECT_EQ(u->ShotsAlive, 0);
  }
}

TEST_F(Tanks, TimersEndOnTheStepAfterTheirStrictLimit) {
  TMainForm& f = Field();
  TMyTank* t = ReadyTank(f, 300, 300);
  f.DXInput.States.Clear();
  // Frozen for 300: still frozen when Tick reaches 300, released at 301, moving at 302.
  t->State = tsFrozen;
  t->FreezeUntil = 300;
  t->Tick = 0;
  for (int i = 1; i <= 300; ++i) t->MoveSelf(16);
  EXPECT_EQ(t->State, tsFrozen);
  t->MoveSelf(16);
  EXPECT_EQ(t->State, tsNormal);
  EXPECT_EQ(t->FreezeUntil, 0);
  // Invulnerable: the damaged look returns at 400 or less, not at 401.
  for (int life : {400, 401}) {
    t->State = tsSuper;
    t->SuperUntil = 300;
    t->Tick = 0;
    t->Life = life;
    t->Collidable = false;
    t->FirstFrame = 3;
    for (int i = 1; i <= 300; ++i) t->MoveSelf(16);
    EXPECT_EQ(t->State, tsSuper);
    t->MoveSelf(16);
    EXPECT_EQ(t->State, tsNormal);
    EXPECT_TRUE(t->Collidable);
    EXPECT_EQ(t->FirstFrame, life <= 400 ? 1 : 0);
  }
  // Hidden: shown again once Tick passes HideUntil.
  t->Shown = false;
  t->HideUntil = 300;
  t->Tick = 0;
  for (int i = 1; i <= 300; ++i) t->MoveSelf(16);
  EXPECT_FALSE(t->Shown);
  t->MoveSelf(16);
  EXPECT_TRUE(t->Shown);
  EXPECT_EQ(t->HideUntil, 0);
}

TEST_F(Tanks, FrozenDuringBlinkInStaysBlinkAndUncollidable) {
  TMainForm& f = Field();
  auto* t = new TMyTank(&f.SpriteEngine);
  f.DXInput.States.Clear();
  for (int i = 0; i < 10; ++i) t->MoveSelf(16);
  t->State = tsFrozen;
  t->FreezeUntil = 300;
  t->Tick = 0;
  for (int i = 0; i < 400; ++i) t->MoveSelf(16);
  EXPECT_EQ(t->State, tsNormal);
  EXPECT_FALSE(t->Collidable);
  EXPECT_EQ(t->SpriteImage, f.ImageList.FindPicture("Blink"));
  // It drives through a wall, and a key turns it to its direction's picture.
  TTerrSprite* w = Wall(f, 288, 160);
  t->PosX = 288;
  t->PosY = 200;
  Hold(f, {dx::InputRight});
  t->MoveSelf(16);
  Hold(f, {dx::InputUp});
  for (int i = 0; i < 5; ++i) t->MoveSelf(16);
  EXPECT_LT(t->PosY, 192);  // overlaps the wall's cell: nothing stopped it
  EXPECT_EQ(t->SpriteImage, f.ImageList.FindPicture("MyTankUp"));
  (void)w;
}

TEST_F(Tanks, CornerSlideFollowsTheToleranceTable) {
  TMainForm& f = Field();
  struct Case {
    double x;
    double wantX;
  };
  // Moving up into a solid cell at (64, 96): y ends at 128 in every case.
  for (const Case& c : {Case{90, 96}, {70, 64}, {40, 32}, {50, 50}, {42, 42}, {86, 96}, {41.5, 32}}) {
    SCOPED_TRACE(c.x);
    TTerrSprite* w = Wall(f, 64, 96);
    TMyTank* t = ReadyTank(f, c.x, 124, dirUp);
    bool done = true;
    t->HandleCollision(w, done);
    EXPECT_FALSE(done);
    EXPECT_EQ(t->PosY, 128);
    EXPECT_EQ(t->PosX, c.wantX);
    t->MarkDead();
    w->MarkDead();
    f.SpriteEngine.FreeDead();
  }
  // Moving right into a cell at x 64 from 35: x becomes S(63) = 32.
  TTerrSprite* w = Wall(f, 64, 200);
  TMyTank* t = ReadyTank(f, 35, 200, dirRight);
  bool done = true;
  t->HandleCollision(w, done);
  EXPECT_EQ(t->PosX, 32);
  EXPECT_EQ(t->PosY, 200);
}

TEST_F(Tanks, PassableTerrainAllPassAndOtherSpritesNeverStopAPlayerTank) {
  TMainForm& f = Field();
  TTerrSprite* open = Wall(f, 64, 96, 1);
  TTerrSprite* solid = Wall(f, 64, 96, 0);
  TMyTank* other = ReadyTank(f, 70, 110);
  TMyTank* t = ReadyTank(f, 70, 124, dirUp);
  struct Case {
    dx::TSprite* o;
    bool allPass;
  };
  for (const Case& c : {Case{open, false}, {solid, true}, {other, false}}) {
    t->AllPass = c.allPass;
    bool done = true;
    t->HandleCollision(c.o, done);
    EXPECT_TRUE(done);
    EXPECT_EQ(t->PosX, 70);
    EXPECT_EQ(t->PosY, 124);
  }
  // A solid cell already marked dead is ignored too.
  t->AllPass = 0;
  solid->MarkDead();
  bool done = true;
  t->HandleCollision(solid, done);
  EXPECT_EQ(t->PosY, 124);
}

TEST_F(Tanks, OneScanAddsUpThePushesOfEveryCellItMeets) {
  TMainForm& f = Field();
  // Two cells side by side above the tank; moving up it meets both and ends below them.
  Wall(f, 64, 96);
  Wall(f, 96, 96);
  TMyTank* t = ReadyTank(f, 80, 130, dirUp);
  Hold(f, {dx::InputUp});
  t->MoveSelf(16);
  EXPECT_EQ(t->PosY, 128);
  EXPECT_EQ(t->PosX, 80);
}

TEST_F(Tanks, VolleysFanAboutTheDirectionAndCountAtOnce) {
  TMainForm& f = Field();
  struct Case {
    uint8_t dir;
    int spread;
    std::vector<double> angles;
  };
  const Case cases[] = {
      {dirUp, 0, {64}},
      {dirLeft, 2, {128, 132, 124, 136, 120}},
      {dirRight, 1, {0, 4, -4}},
      {dirDown, 3, {192, 196, 188, 200, 184, 204, 180}},
      {7, 0, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.dir));
    TMyTank* t = ReadyTank(f, 400, 300, c.dir);
    t->Spread = c.spread;
    t->MaxShots = 100;
    t->Tick = 30;
    t->FireVolley();
    std::vector<TBullet*> shells = ShellsOf(f, t);
    ASSERT_EQ(shells.size(), c.angles.size());
    EXPECT_EQ(t->ShotsAlive, int(c.angles.size()));
    EXPECT_EQ(t->LastShotTick, 30);
    for (size_t k = 0; k < shells.size(); ++k) {
      EXPECT_EQ(shells[k]->Angle, c.angles[k]) << k;
      EXPECT_EQ(shells[k]->Power, t->BulletPower);
      EXPECT_EQ(shells[k]->Speed, t->BulletSpeed);
      EXPECT_EQ(shells[k]->ZOrder(), 7);
      // Centred on the tank: 400 + 16 - 4.
      EXPECT_EQ(shells[k]->PosX, 412);
      EXPECT_EQ(shells[k]->PosY, 312);
    }
    t->MarkDead();
    f.SpriteEngine.FreeDead();
  }
}

TEST_F(Tanks, VolleyLimitsAndShellPicturesBySize) {
  TMainForm& f = Field();
  TMyTank* t = ReadyTank(f, 400, 300);
  // MaxShots 2 with one in flight and Spread 2: the volley fires and the count reaches 6.
  t->MaxShots = 2;
  t->ShotsAlive = 1;
  t->Spread = 2;
  t->Tick = 30;
  t->FireVolley();
  EXPECT_EQ(t->ShotsAlive, 6);
  t->Tick = 100;
  t->FireVolley();
  EXPECT_EQ(t->ShotsAlive, 6);  // waits until below 2 again
  t->ShotsAlive = 1;
  t->MarkDead();
  f.SpriteEngine.FreeDead();

  struct Case {
    int size;
    const char* picture;
    int box;
    double x;
  };
  for (const Case& c : {Case{8, "BulletSize8", 8, 412}, {16, "BulletSize16", 16, 408},
                        {24, "BulletSize24", 24, 404}, {12, "BulletSize8", 8, 412}}) {
    TMyTank* u = ReadyTank(f, 400, 300);
    u->BulletSize = c.size;
    u->Tick = 30;
    u->FireVolley();
    std::vector<TBullet*> s = ShellsOf(f, u);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]->SpriteImage, f.ImageList.FindPicture(c.picture));
    EXPECT_EQ(s[0]->BoxWidth, c.box);
    EXPECT_EQ(s[0]->FrameCount, 2);
    EXPECT_EQ(s[0]->PosX, c.x);
    u->MarkDead();
    f.SpriteEngine.FreeDead();
  }
}

TEST_F(Tanks, HeldFireShootsEveryReloadWhileBelowTheLimit) {
  TMainForm& f = Field();
  TMyTank* t = ReadyTank(f, 500, 700);
  t->Tick = 0;
  Hold(f, {dx::InputButton1});
  std::vector<int> fired;
  for (int step = 1; step <= 200; ++step) {
    const int before = t->ShotsAlive;
    t->MoveSelf(16);
    if (t->ShotsAlive > before) fired.push_back(t->Tick);
  }
  // Shells fly off the top in about 88 steps, so four fly at once at most.
  EXPECT_EQ(fired, (std::vector<int>{30, 60, 90, 120}));
  // ReloadTicks 0: a volley every step while below the limit.
  TMyTank* u = ReadyTank(f, 100, 700);
  u->ReloadTicks = 0;
  u->MaxShots = 3;
  for (int step = 0; step < 5; ++step) u->MoveSelf(16);
  EXPECT_EQ(u->ShotsAlive, 3);
}

TEST_F(Tanks, ShellsFlyStraightAndLeaveOnTheScreenEdgeRule) {
  TMainForm& f = Field();
  TMyTank* t = ReadyTank(f, 500, 300);
  t->Tick = 30;
  t->FireVolley();
  TBullet* b = ShellsOf(f, t)[0];
  const double y = b->PosY;
  b->MoveSelf(16);
  EXPECT_NEAR(b->PosY, y - 8, 1e-9);  // 500 x 0.016 per tick, upward
  EXPECT_NEAR(b->PosX, 512, 1e-9);
  // An 8 x 8 shell survives at x = 1031.5 and dies at 1032 (after its step).
  struct Case {
    double x, y;
    bool dies;
  };
  for (const Case& c : {Case{1031.5, 300, false}, {1032, 300, true}, {-8, 300, false},
                        {-8.01, 300, true}, {300, 775.9, false}, {300, 776, true},
                        {300, -8, false}, {300, -8.5, true}}) {
    auto* s = new TBullet(&f.SpriteEngine);
    s->Speed = 0;
    s->PosX = c.x;
    s->PosY = c.y;
    s->MoveSelf(16);
    EXPECT_EQ(s->DeadMarked(), c.dies) << c.x << "," << c.y;
  }
  // At angle -4 the shell goes right and a little down (table index 252).
  auto* s = new TBullet(&f.SpriteEngine);
  s->Angle = -4;
  s->PosX = 100;
  s->PosY = 100;
  s->MoveSelf(16);
  EXPECT_NEAR(s->PosX, 100 + 8 * std::cos(2 * M_PI * 252 / 256), 1e-9);
  EXPECT_NEAR(s->PosY, 100 - 8 * std::sin(2 * M_PI * 252 / 256), 1e-9);
  EXPECT_GT(s->PosY, 100);
}

TEST_F(Tanks, ShellsOfAFreedOwnerAreDetachedAndCountNothing) {
  TMainForm& f = Field();
  TMyTank* t = ReadyTank(f, 500, 300);
  t->Spread = 1;
  t->Tick = 30;
  t->FireVolley();
  std::vector<TBullet*> shells = ShellsOf(f, t);
  ASSERT_EQ(shells.size(), 3u);
  // The owner goes first (the dead list frees the last queued first), its shells after.
  for (TBullet* b : shells) b->MarkDead();
  t->MarkDead();
  f.SpriteEngine.FreeDead();
  EXPECT_EQ(f.SpriteEngine.ChildCount(), 0);

  // A freed owner's shells forget it and die; a dead tank fires nothing.
  TMyTank* u = ReadyTank(f, 500, 300);
  u->Tick = 30;
  u->FireVolley();
  TBullet* b = ShellsOf(f, u)[0];
  delete u;
  EXPECT_EQ(b->Owner(), nullptr);
  EXPECT_TRUE(b->DeadMarked());
  TMyTank* v = ReadyTank(f, 500, 300);
  v->Tick = 30;
  v->MarkDead();
  v->FireVolley();
  EXPECT_EQ(v->ShotsAlive, 0);
  f.SpriteEngine.FreeDead();
}

TEST_F(Tanks, OlderShellKillsATankThatThenFiresInTheSamePass) {
  TMainForm& f = Field();
  // An enemy-side shooter whose shell is older than the player tank it hits.
  TMyTank* shooter = ReadyTank(f, 0, 0, dirDown);
  shooter->Team = 10;
  shooter->UsePlayer2Keys();
  shooter->Tick = 30;
  shooter->FireVolley();
  TBullet* shell = ShellsOf(f, shooter)[0];
  shell->Speed = 0;
  shell->Power = 5000;
  shell->PosX = 500;
  shell->PosY = 500;
  TMyTank* victim = ReadyTank(f, 490, 490);
  // The victim has a shell of its own in flight, far away.
  victim->Tick = 30;
  victim->FireVolley();
  TBullet* own = ShellsOf(f, victim)[0];
  own->Speed = 0;
  own->PosX = 100;
  victim->Tick = 100;
  f.Player1Tank = victim;
  f.Player1Alive = 1;
  f.Lives1 = f.Lives2 = 0;
  f.DeathTotal = 5;  // the pair has no lives in hand: no respawn
  Hold(f, {dx::InputButton1});
  f.SpriteEngine.MoveAll(16);
  EXPECT_TRUE(shell->DeadMarked());
  EXPECT_TRUE(victim->DeadMarked());
  EXPECT_TRUE(own->DeadMarked());
  // Dead when its own step came: it fired nothing.
  EXPECT_EQ(ShellsOf(f, victim).size(), 1u);
  EXPECT_EQ(victim->ShotsAlive, 1);
  EXPECT_EQ(f.Player1Tank, nullptr);
  // The victim is queued after its shell and freed first; its shell must not reach it.
  f.SpriteEngine.FreeDead();
  EXPECT_EQ(shooter->ShotsAlive, 0);
  for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i) {
    dx::TSprite* s = f.SpriteEngine.ChildAt(i);
    EXPECT_TRUE(s == shooter || (dynamic_cast<TBullet*>(s) == nullptr && dynamic_cast<TTank*>(s) == nullptr));
  }
}

TEST_F(Tanks, FormForgetsSpritesTheEngineFrees) {
  TMainForm& f = Field();
  auto* a = new TMyTank(&f.SpriteEngine);
  auto* b = new TMyTank(&f.SpriteEngine);
  auto* bg = new dx::TBackgroundSprite(&f.SpriteEngine);
  f.Player1Tank = a;
  f.Player2Tank = b;
  f.BackgroundSprite = bg;
  a->MarkDead();
  f.SpriteEngine.FreeDead();
  EXPECT_EQ(f.Player1Tank, nullptr);
  EXPECT_EQ(f.Player2Tank, b);
  delete bg;
  EXPECT_EQ(f.BackgroundSprite, nullptr);
  f.SpriteEngine.ClearChildren();
  EXPECT_EQ(f.Player2Tank, nullptr);
}

}  // namespace
