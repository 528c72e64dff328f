// Enemy tanks, the boss and help planes: the kinds' statistics, the blink-in, blocking and
// turning, the push against solid cells, the boss's chase and aim, and the formations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/game/Actors.h"

namespace {

using EnemyKinds = ActorFixture;

// Each row sets the difficulty before the tank exists and the kind while it blinks in. Until the
// blink-in ends, the tank shows only the blink picture and the shared starting values (speed 200,
// life 400). At difficulty 3, life, speed and shell power are each 150 higher than at difficulty
// 0, and shell speed is 300 higher. For kind 1, life goes from 200 to 350 and shell speed from 800
// to 1100. Shell size does not change.
TEST_F(EnemyKinds, TakeTheirStatisticsAndPictureWhenTheBlinkInEnds) {
  const struct {
    int kind, difficulty;
    int32_t life;
    double speed;
    int32_t power;
    double bulletSpeed;
    int32_t bulletSize;
    const char* picture;
  } table[] = {
      {0, 0, 300, 300, 100, 500, 8, "Tank1Down"},  {1, 0, 200, 600, 150, 800, 8, "Tank2Down"},
      {2, 0, 300, 400, 200, 500, 16, "Tank3Down"}, {3, 0, 600, 200, 300, 300, 24, "Tank4Down"},
      {0, 3, 450, 450, 250, 800, 8, "Tank1Down"},  {1, 3, 350, 750, 300, 1100, 8, "Tank2Down"},
      {2, 3, 450, 550, 350, 800, 16, "Tank3Down"}, {3, 3, 750, 350, 450, 600, 24, "Tank4Down"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE("kind " + std::to_string(row.kind) + " at difficulty " + std::to_string(row.difficulty));
    TMainForm& f = Field();
    f.Difficulty = row.difficulty;
    auto* e = new TEnemyTank(&f.SpriteEngine);
    e->Team = 10;
    e->Kind = row.kind;
    EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture("Blink"));
    EXPECT_EQ(e->FrameCount, 3);
    EXPECT_EQ(e->Speed, 200);
    EXPECT_EQ(e->Life, 400);
    // Sixty steps of 16 ms leave it blinking and uncollidable, with the starting life kept. The
    // switch happens on the 61st step, so the blink-in lasts exactly 60 ticks.
    for (int i = 0; i < 60; ++i) f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(e->State, tsBlinking);
    EXPECT_FALSE(e->Collidable);
    EXPECT_EQ(e->Life, 400);
    f.SpriteEngine.MoveAll(16);  // Tick 61
    EXPECT_EQ(e->State, tsNormal);
    EXPECT_TRUE(e->Collidable);
    EXPECT_EQ(e->FrameCount, 2);
    EXPECT_EQ(e->FirstFrame, 0);
    EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture(row.picture));
    EXPECT_EQ(e->Life, row.life);
    EXPECT_EQ(e->Speed, row.speed);
    EXPECT_EQ(e->BulletPower, row.power);
    EXPECT_EQ(e->BulletSpeed, row.bulletSpeed);
    EXPECT_EQ(e->BulletSize, row.bulletSize);
    EXPECT_EQ(e->PosY, 224);  // no move on the tick the blink-in ends
    // No random draw is made during the blink-in or on the tick it ends, so the tank cannot turn
    // then.
    EXPECT_TRUE(script_.draws.empty());
  }
}

// Kinds 4 and -1 are ignored completely: kind, life and picture all stay those of kind 2. With a
// direction outside 0..3, SetKind still copies kind 3's statistics but leaves the picture alone.
TEST_F(EnemyKinds, SetKindOutsideTheRangeOrWithAStrangeDirection) {
  TMainForm& f = Field();
  TEnemyTank* e = Enemy(f, 100, 100, 2, dirLeft);
  ASSERT_EQ(e->SpriteImage, f.ImageList.FindPicture("Tank3Left"));
  for (int k : {4, -1}) {
    e->SetKind(k);
    EXPECT_EQ(e->Kind, 2);
    EXPECT_EQ(e->Life, 300);
    EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture("Tank3Left"));
  }
  // A direction outside 0..3 keeps the picture but the statistics still change.
  e->Dir = 7;
  e->SetKind(3);
  EXPECT_EQ(e->Kind, 3);
  EXPECT_EQ(e->Life, 600);
  EXPECT_EQ(e->BulletSize, 24);
  EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture("Tank3Left"));
  // The picture follows each direction, "UP" found whatever its case.
  const char* words[] = {"Left", "Right", "UP", "Down"};
  // The words array is indexed by direction, so direction values 0 to 3 mean left, right, up and
  // down. The same order is used wherever the tests build a picture name from Dir.
  for (uint8_t d = 0; d < 4; ++d) {
    e->Dir = d;
    e->UpdateImage();
    EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture(std::string("Tank4") + words[d]));
  }
}

// A freeze that lands during the blink-in replaces it. When the freeze lifts, the sprite becomes
// normal and collidable, but it keeps the blink picture and the starting statistics. The enemy
// never takes kind 3's values, and the boss keeps 2000 life and size 16.
TEST_F(EnemyKinds, FrozenWhileBlinkingInNeverGetTheirKind) {
  for (bool boss : {false, true}) {
    SCOPED_TRACE(boss ? "boss" : "enemy tank");
    TMainForm& f = Field();
    TTank* t = boss ? static_cast<TTank*>(new TEnemyBoss(&f.SpriteEngine))
                    : static_cast<TTank*>(new TEnemyTank(&f.SpriteEngine));
    t->Team = 10;
    if (!boss) static_cast<TEnemyTank*>(t)->Kind = 3;
    for (int i = 0; i < 10; ++i) f.SpriteEngine.MoveAll(16);
    // FreezeOtherTeams(0) freezes every tank whose team is not 0. The enemy here has team 10, and
    // the boss has team 10 from its constructor.
    f.FreezeOtherTeams(0);
    EXPECT_EQ(t->State, tsFrozen);
    // Freezing resets Tick to 0 and sets FreezeUntil to 300. After 300 steps Tick equals 300 and
    // the sprite stays frozen; the next step releases it.
    for (int i = 0; i < 300; ++i) f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(t->State, tsFrozen);  // Tick 300 is not past 300
    f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(t->State, tsNormal);
    EXPECT_TRUE(t->Collidable);
    EXPECT_EQ(t->SpriteImage, f.ImageList.FindPicture("Blink"));
    EXPECT_EQ(t->Life, boss ? 2000 : 400);
    EXPECT_EQ(t->BulletSize, boss ? 16 : 8);
    if (!boss) {
      EXPECT_EQ(t->Speed, 200);
      EXPECT_EQ(t->BulletPower, 100);
      EXPECT_EQ(t->BulletSpeed, 500);
    }
  }
}

using EnemyMove = ActorFixture;

// Each case runs one 16 ms step. The first scripted draw is the chance draw made on every step; a
// second draw is used only if the tank turns. A clamp to the screen edge adds 10 to BlockCount,
// and each solid contact adds 1. Reaching 50 turns the tank and resets the count. A step with
// neither clamp nor contact sets the count back to 0.
TEST_F(EnemyMove, BlockCountGrowsWithContactsAndClampsAndTurnsAtFifty) {
  struct Case {
    const char* what;
    double x, y;
    uint8_t dir;
    int32_t blockBefore;
    uint8_t allPass;
    std::function<void(ActorFixture&, TMainForm&)> around;  // sprites placed round the tank
    std::deque<double> draws;                               // the chance draw, then any turn
    int32_t blockAfter;
    uint8_t dirAfter;
  };
  const auto none = [](ActorFixture&, TMainForm&) {};
  // A chance draw of 0.01 turns the tank only in the case where a contact was also counted. With
  // no contact the same draw leaves it heading down, with one draw made.
  const Case cases[] = {
      {"free and unclamped: 0, also after the chance draw", 500, 300, dirDown, 30, 0, none, {0.01}, 0,
       dirDown},
      {"clamped on the left edge: 10 more", 0, 300, dirLeft, 0, 0, none, {0.5}, 10, dirLeft},
      {"the fifth clamped tick turns", 0, 300, dirLeft, 40, 0, none, {0.5, 0.8}, 0, dirDown},
      {"clamped at the bottom edge", 500, 736, dirDown, 20, 0, none, {0.5}, 30, dirDown},
      {"passable terrain only keeps the count", 500, 300, dirDown, 7, 0,
       [](ActorFixture& a, TMainForm& f) {
         // Cells with attributes 1 and 3 have bit 0 set. Tanks pass through them, so they add
         // nothing and BlockCount stays at 7.
         a.Cell(f, 490, 310, 1);
         a.Cell(f, 520, 310, 3);
       },
       {0.5}, 7, dirDown},
      {"a solid cell and a tank add one each", 500, 300, dirDown, 3, 0,
       [](ActorFixture& a, TMainForm& f) {
         // One solid cell plus one enemy tank, each touching, take the count from 3 to 5.
         a.Cell(f, 500, 330, 0);
         a.StillEnemy(f, 510, 300);
       },
       {0.5}, 5, dirDown},
      {"a shell and a passable cell: one", 500, 300, dirDown, 0, 0,
       [](ActorFixture& a, TMainForm& f) {
         // The shell counts 1 and the passable cell 0, so a count of 0 becomes 1.
         a.Cell(f, 500, 310, 1);
         a.Shell(f, nullptr, 510, 310);
       },
       {0.5}, 1, dirDown},
      {"the chance draw and one contact turn at once", 500, 300, dirDown, 0, 0,
       [](ActorFixture& a, TMainForm& f) { a.StillEnemy(f, 510, 300); },
       {0.01, 0.0}, 0, dirLeft},
      {"AllPass ignores contacts", 500, 300, dirDown, 30, 1,
       [](ActorFixture& a, TMainForm& f) { a.Cell(f, 500, 330, 0); }, {0.5}, 0, dirDown},
      {"AllPass still counts clamps", 0, 300, dirLeft, 30, 1,
       [](ActorFixture& a, TMainForm& f) { a.Cell(f, 0, 300, 0); }, {0.5}, 40, dirLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& f = Field();
    TEnemyTank* e = Enemy(f, c.x, c.y, 0, c.dir);
    e->BlockCount = c.blockBefore;
    e->AllPass = c.allPass;
    e->LastShotTick = 1000;  // no shells in the way
    c.around(*this, f);
    // The case's draws replace the queue. Comparing the number of draws used afterwards shows
    // whether a turn draw was taken.
    script_.queue = c.draws;
    f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(e->BlockCount, c.blockAfter);
    EXPECT_EQ(e->Dir, c.dirAfter);
    EXPECT_EQ(script_.draws.size(), c.draws.size());
    // The turn case draws 0.8: 0.8 × 4 = 3.2 truncates to 3, which is down, so the picture becomes
    // Tank1Down. The AllPass cases show that AllPass drops contacts but still counts clamps: 30
    // becomes 40 on the left edge.
    if (c.dirAfter != c.dir) {
      const char* words[] = {"Left", "Right", "UP", "Down"};
      EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture(std::string("Tank1") + words[c.dirAfter]));
    }
  }
}

// Two clamped steps on the left edge give 10 + 10 = 20. After the tank is moved to x 100, one free
// step resets the count to 0. Kind 0 moves at speed 300, which is 300 × 0.016 = 4.8 pixels per 16
// ms step, so the tank goes from 100 to 95.2.
TEST_F(EnemyMove, AFreeTickBetweenClampedTicksStartsTheCountAgain) {
  TMainForm& f = Field();
  TEnemyTank* e = Enemy(f, 0, 300, 0, dirLeft);
  e->LastShotTick = 1000;
  Queue(10, 0.5);
  f.SpriteEngine.MoveAll(16);
  f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(e->BlockCount, 20);
  e->PosX = 100;
  f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(e->BlockCount, 0);
  EXPECT_DOUBLE_EQ(e->PosX, 95.2);
}

// A solid cell pushes the tank out along its direction and snaps the other axis to the 32-pixel
// grid. If the tank is less than 10 pixels past a grid line it goes back to that line; otherwise
// it goes on to the next. So x 73.9, which is 9.9 past 64, becomes 64, while 74 becomes 96. Moving
// right from (40, 50), y is 18 past 32, so it snaps to 64 and x becomes 64 − 32 = 32.
TEST_F(EnemyMove, SolidCellsPushBackAndSnapToTheGrid) {
  const struct {
    const char* what;
    uint8_t dir;
    double x, y;      // the tank's corner when the scan reports the cell
    double cx, cy;    // the cell's corner
    uint8_t attr;
    double wantX, wantY;
    bool doneCleared;
  } table[] = {
      {"up, 9.9 past the grid line: back to it", dirUp, 73.9, 150, 64, 128, 0, 64, 160, true},
      {"up, exactly 10 past: on to the next line", dirUp, 74, 150, 64, 128, 0, 96, 160, true},
      {"down into a cell whose top is at 160", dirDown, 64, 130, 64, 160, 0, 64, 128, true},
      {"left", dirLeft, 90, 40.5, 64, 32, 0, 96, 32, true},
      {"right", dirRight, 40, 50, 64, 32, 0, 32, 64, true},
      {"a cell shells pass is still solid for tanks", dirUp, 64, 150, 64, 128, 2, 64, 160, true},
      {"a direction outside 0..3 only clears the flag", 9, 73.9, 150, 64, 128, 0, 73.9, 150, true},
      {"a cell tanks pass", dirUp, 73.9, 150, 64, 128, 1, 73.9, 150, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    TEnemyTank* e = Enemy(f, row.x, row.y, 0, row.dir);
    TTerrSprite* cell = Cell(f, row.cx, row.cy, row.attr);
    bool done = true;
    e->HandleCollision(cell, done);
    EXPECT_DOUBLE_EQ(e->PosX, row.wantX);
    EXPECT_DOUBLE_EQ(e->PosY, row.wantY);
    // When a solid cell is met, the done flag passed in is cleared. A cell tanks can pass through
    // leaves done set and the position unchanged.
    EXPECT_EQ(done, !row.doneCleared);
    // HandleCollision alone lowers BlockCount by one for a cell with bit 0 set, and leaves it
    // unchanged for a solid cell.
    EXPECT_EQ(e->BlockCount, row.attr & 1 ? -1 : 0);
  }
}

// A cell marked dead and a sprite that is not terrain are both ignored. Once AllPass is set, even
// a live solid cell is ignored, so done stays set and the tank does not move.
TEST_F(EnemyMove, IgnoresDeadCellsOtherSpritesAndEverythingWithAllPass) {
  TMainForm& f = Field();
  TEnemyTank* e = Enemy(f, 73.9, 150, 0, dirUp);
  TTerrSprite* dead = Cell(f, 64, 128, 0);
  dead->MarkDead();
  TTerrSprite* solid = Cell(f, 64, 128, 0);
  TEnemyTank* other = StillEnemy(f, 64, 128);
  bool done = true;
  e->HandleCollision(dead, done);
  e->HandleCollision(other, done);
  e->AllPass = 1;
  e->HandleCollision(solid, done);
  EXPECT_TRUE(done);
  EXPECT_DOUBLE_EQ(e->PosX, 73.9);
  EXPECT_DOUBLE_EQ(e->PosY, 150);
}

// TurnRandomly keeps drawing integers in 0..3 until one differs from the current direction. From
// up (2): 0.5 × 4 = 2 and 0.6 × 4 = 2.4 both give 2 again. Then 0.3 × 4 = 1.2 gives right, after
// three draws. From left, 0.1 gives left again and 0.9 gives down.
TEST_F(EnemyMove, TurnRandomlyDrawsUntilTheDirectionChanges) {
  const struct {
    uint8_t dir;
    std::deque<double> draws;
    uint8_t want;
    size_t drawn;
  } table[] = {
      {dirUp, {0.5, 0.6, 0.3}, dirRight, 3},
      {dirLeft, {0.1, 0.9}, dirDown, 2},
      {dirDown, {0.0}, dirLeft, 1},
  };
  for (const auto& row : table) {
    TMainForm& f = Field();
    TEnemyTank* e = Enemy(f, 100, 100, 0, row.dir);
    script_.queue = row.draws;
    e->TurnRandomly();
    EXPECT_EQ(e->Dir, row.want);
    EXPECT_EQ(script_.draws.size(), row.drawn);
    for (const auto& d : script_.draws) {
      EXPECT_TRUE(d.integer);
      EXPECT_EQ(d.range, 4);
    }
  }
}

// ClampToScreen keeps x in 0..992 and y in 0..736. It returns true if either coordinate was moved,
// and both can be moved in one call, as (−1, 900) shows. Values exactly on a bound are left as
// they are and do not count as clamped.
TEST_F(EnemyMove, ClampToScreenTestsEachBoundInTurn) {
  const struct {
    double x, y, wantX, wantY;
    bool clamped;
  } table[] = {
      {-0.5, 100, 0, 100, true},  {992, 736, 992, 736, false}, {992.5, 100, 992, 100, true},
      {100, -3, 100, 0, true},    {100, 800, 100, 736, true},  {-1, 900, 0, 736, true},
      {0, 0, 0, 0, false},
  };
  for (const auto& row : table) {
    TMainForm& f = Field();
    TEnemyTank* e = Enemy(f, row.x, row.y);
    EXPECT_EQ(e->ClampToScreen(), row.clamped) << row.x << "," << row.y;
    EXPECT_EQ(e->PosX, row.wantX);
    EXPECT_EQ(e->PosY, row.wantY);
  }
}

// The tank turns normal on tick 61, which is a step without a move, and fires on tick 62. After
// that it fires every 30 ticks, so the second shell appears on tick 92 and not on tick 91.
TEST_F(EnemyMove, FiresOnItsFirstActiveTickThenEveryThirtyWhileFewerThanTwoFly) {
  TMainForm& f = Field();
  auto* e = new TEnemyTank(&f.SpriteEngine);
  e->Team = 10;
  e->Kind = 2;
  e->Dir = dirDown;
  e->PosX = 500;
  e->PosY = 100;
  for (int i = 0; i < 61; ++i) f.SpriteEngine.MoveAll(16);
  ASSERT_EQ(e->State, tsNormal);
  Queue(100, 0.5);  // no chance turns
  f.SpriteEngine.MoveAll(16);  // Tick 62
  std::vector<TBullet*> shells = All<TBullet>(f);
  ASSERT_EQ(shells.size(), 1u);
  EXPECT_EQ(shells[0]->SpriteImage, f.ImageList.FindPicture("BulletSize16"));
  EXPECT_EQ(shells[0]->BoxWidth, 16);
  EXPECT_EQ(shells[0]->ZOrder(), 7);
  EXPECT_EQ(shells[0]->Angle, 192);
  EXPECT_EQ(shells[0]->Power, 200);
  // The shell is centred across the tank: the tank's x, plus half the tank's 32-pixel width, minus
  // half the 16-pixel shell.
  EXPECT_DOUBLE_EQ(shells[0]->PosX, 500 + 16 - 8);
  EXPECT_EQ(e->ShotsAlive, 1);
  const struct {
    int tick, shells;
  } after[] = {{91, 1}, {92, 2}, {122, 2}, {123, 2}};
  // Tick 122 is thirty ticks after the second shot, but ShotsAlive is still 2, so no third shell
  // is fired on tick 122 or 123.
  for (const auto& a : after) {
    while (e->Tick < a.tick) f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(ShellsOf(f, e), a.shells) << a.tick;
    EXPECT_EQ(e->ShotsAlive, a.shells) << a.tick;
  }
}

using TheBoss = ActorFixture;

// The angle uses 256 units per full turn, counter-clockwise from the right, with positive dy
// pointing up: up is 64, left is 128 and down is 192. The results come out as whole degrees scaled
// by 256/360. A point 0.57° below the horizontal gives 0, while one 1.72° below gives 359°, which
// is 255.2889. A zero offset gives 0.
TEST_F(TheBoss, AimAngleFollowsTheTableOfThe6283Turn) {
  const struct {
    const char* what;
    double dx, dy, angle;
  } table[] = {
      {"straight right", 100, 0, 0},
      {"straight up", 0, 100, 64},
      {"straight left", -100, 0, 128},
      {"straight down", 0, -100, 192},
      {"up and left at 45 degrees", -100, 100, 96},
      {"down and right at 45 degrees", 100, -100, 224},
      {"0.57 degrees below the horizontal", 100, -1, 0},
      {"1.72 degrees below the horizontal", 100, -3, 359 * 256.0 / 360},
      {"on top of the shell", 0, 0, 0},
  };
  for (const auto& row : table) {
    EXPECT_NEAR(BossAimAngle(row.dx, row.dy), row.angle, 1e-9) << row.what;
  }
  EXPECT_NEAR(BossAimAngle(100, -3), 255.2889, 1e-4);
}

// With Spread 2 the boss fires a volley of five shells, and all five share one angle. With Speed
// 250 each axis moves 0.25, so the boss reaches (480.25, 368.25) before it aims. For example,
// aiming at (780, 368.25) gives dx 299.75 and dy 0, which is angle 0.
TEST_F(TheBoss, AimsEveryShellOfAVolleyAtTheTarget) {
  // The boss steps 0.25 toward the target before it fires, so the targets straight along an
  // axis stand a quarter pixel off it.
  const struct {
    const char* what;
    double tx, ty;  // the target's corner; the boss stands at (480, 368)
    double angle;
  } table[] = {
      {"right", 780, 368.25, 0},       {"above", 480.25, 68, 64},
      {"left", 180, 368.25, 128},      {"below", 480.25, 668, 192},
      {"up and left", 280, 168, 96},   {"down and right", 680, 568, 224},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    TMyTank* target = Player(f, 1, row.tx, row.ty);
    TEnemyBoss* b = Boss(f, 480, 368);
    b->Speed = 250;
    b->Spread = 2;
    b->LastShotTick = -100;
    f.SpriteEngine.MoveAll(16);
    std::vector<TBullet*> shells = All<TBullet>(f);
    ASSERT_EQ(shells.size(), 5u);
    for (TBullet* s : shells) {
      EXPECT_EQ(s->Angle, row.angle);
      EXPECT_EQ(s->SpriteImage, f.ImageList.FindPicture("BulletSize16"));
      EXPECT_EQ(s->Power, 200);
      EXPECT_EQ(s->ZOrder(), 7);
      EXPECT_DOUBLE_EQ(s->PosX, b->PosX + 8);
    }
    EXPECT_EQ(b->ShotsAlive, 5);
    // Target() returns the tank the boss chased and aimed at in this step.
    EXPECT_EQ(b->Target(), target);
  }
}

// The boss chases player 1's tank if it exists. Otherwise it chases player 2's tank, and the
// Player1Alive flag alone does not count as a tank. With no tank at all it stays where it is and
// fires a single shell straight down (192). At the default speed 300 each axis moves 0.3.
TEST_F(TheBoss, ChasesPlayerOneElsePlayerTwoElseStandsAndFiresDown) {
  const struct {
    const char* what;
    bool one, two, oneFlagOnly;
    double dx, dy, angle;
  } table[] = {
      {"player 1's tank, below and right", true, true, false, 0.3, 0.3, 224},
      {"player 2's tank when player 1 has none", false, true, false, -0.3, -0.3, 96},
      {"player 1 flagged alive without a tank", false, true, true, -0.3, -0.3, 96},
      {"no tank at all", false, false, false, 0, 0, 192},
      {"no tank, player 1 flagged alive", false, false, true, 0, 0, 192},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    if (row.one) Player(f, 1, 680, 568);
    if (row.two) Player(f, 2, 280, 168);
    if (row.oneFlagOnly) f.Player1Alive = 1;
    TEnemyBoss* b = Boss(f, 480, 368);
    b->LastShotTick = -100;
    f.SpriteEngine.MoveAll(16);
    EXPECT_DOUBLE_EQ(b->PosX, 480 + row.dx);
    EXPECT_DOUBLE_EQ(b->PosY, 368 + row.dy);
    std::vector<TBullet*> shells = All<TBullet>(f);
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0]->Angle, row.angle);
  }
}

// When its position equals the target's, the boss steps +0.3 on each axis. On the next step it is
// past the target and steps back, so it swings between the two points. Next to the far corner with
// the target beyond it, the clamp holds the boss at (992, 736).
TEST_F(TheBoss, OnEqualPositionsStepsTowardLargerValuesThenBack) {
  TMainForm& f = Field();
  Player(f, 1, 300, 200);
  TEnemyBoss* b = Boss(f, 300, 200);
  b->LastShotTick = 1000;
  const double want[][2] = {{300.3, 200.3}, {300, 200}, {300.3, 200.3}};
  for (const auto& w : want) {
    f.SpriteEngine.MoveAll(16);
    EXPECT_NEAR(b->PosX, w[0], 1e-9);
    EXPECT_NEAR(b->PosY, w[1], 1e-9);
  }
  // Kept on the screen by the clamp's bounds.
  b->PosX = 992;
  b->PosY = 736;
  f.Player1Tank->PosX = 1000;
  f.Player1Tank->PosY = 760;
  f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(b->PosX, 992);
  EXPECT_EQ(b->PosY, 736);
}

// The boss starts with the blink picture and the statistics checked below. It stays uncollidable
// for 60 steps. On the 61st it shows its own picture with two frames and fires nothing on that
// step.
TEST_F(TheBoss, BlinksInForSixtyTicksThenShowsItsPicture) {
  TMainForm& f = Field();
  auto* b = new TEnemyBoss(&f.SpriteEngine);
  EXPECT_EQ(b->Team, 10);
  EXPECT_EQ(b->ZOrder(), 9);
  EXPECT_EQ(b->Life, 2000);
  EXPECT_EQ(b->Speed, 300);
  EXPECT_EQ(b->BulletPower, 200);
  EXPECT_EQ(b->BulletSize, 16);
  EXPECT_EQ(b->MaxShots, 2);
  for (int i = 0; i < 60; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_FALSE(b->Collidable);
  f.SpriteEngine.MoveAll(16);
  EXPECT_TRUE(b->Collidable);
  EXPECT_EQ(b->SpriteImage, f.ImageList.FindPicture("EnemyBoss"));
  EXPECT_EQ(b->FrameCount, 2);
  EXPECT_TRUE(All<TBullet>(f).empty());
}

using HelpPlanes = ActorFixture;

// The planes are spaced evenly down the screen: spacing = 720 / n, truncated, and the first plane
// sits half a spacing down. For 7 planes that is 720 / 7 = 102, so y starts at 51. The middle
// plane, index n / 2, is at x 0, and each step away from it is 96 further left. For an even n, the
// planes after the middle one start two steps back, at −192. Zero or negative n makes no planes,
// and every plane gets the team it was called with.
TEST_F(HelpPlanes, FormationsForEachNumberOfPlanes) {
  const struct {
    int n;
    std::vector<double> ys, xs;
  } table[] = {
      {0, {}, {}},
      {7, {51, 153, 255, 357, 459, 561, 663}, {-288, -192, -96, 0, -96, -192, -288}},
      {8, {45, 135, 225, 315, 405, 495, 585, 675}, {-384, -288, -192, -96, 0, -192, -288, -384}},
      {9, {40, 120, 200, 280, 360, 440, 520, 600, 680}, {-384, -288, -192, -96, 0, -96, -192, -288, -384}},
      {10,
       {36, 108, 180, 252, 324, 396, 468, 540, 612, 684},
       {-480, -384, -288, -192, -96, 0, -192, -288, -384, -480}},
  };
  for (const auto& row : table) {
    for (int team : {0, 10}) {
      SCOPED_TRACE("n = " + std::to_string(row.n) + ", team " + std::to_string(team));
      TMainForm& f = Field();
      f.CallHelpPlanes(team, row.n);
      std::vector<THelpPlane*> planes = All<THelpPlane>(f);
      ASSERT_EQ(planes.size(), row.ys.size());
      for (size_t i = 0; i < planes.size(); ++i) {
        EXPECT_EQ(planes[i]->PosY, row.ys[i]) << i;
        EXPECT_EQ(planes[i]->PosX, row.xs[i]) << i;
        EXPECT_EQ(planes[i]->Team, team);
      }
      EXPECT_EQ(f.SpriteEngine.SpriteCount(), row.n);
      EXPECT_EQ(PlaysOf("飞机声"), 0);  // the callers play it
    }
  }
  TMainForm& f = Field();
  f.CallHelpPlanes(0, -3);
  EXPECT_EQ(f.SpriteEngine.SpriteCount(), 0);
}

// A new plane starts at (0, 100), heading right, with team 0, a 48 × 32 box, four frames and
// z-order 19.
TEST_F(HelpPlanes, StartNormalUncollidableAndAboveEverything) {
  TMainForm& f = Field();
  auto* p = new THelpPlane(&f.SpriteEngine);
  EXPECT_EQ(p->State, tsNormal);
  EXPECT_FALSE(p->Collidable);
  EXPECT_EQ(p->ZOrder(), 19);
  EXPECT_EQ(p->SpriteImage, f.ImageList.FindPicture("HelpPlane"));
  EXPECT_EQ(p->BoxWidth, 48);
  EXPECT_EQ(p->BoxHeight, 32);
  EXPECT_EQ(p->FrameCount, 4);
  EXPECT_EQ(p->Dir, dirRight);
  EXPECT_EQ(p->PosX, 0);
  EXPECT_EQ(p->PosY, 100);
  EXPECT_EQ(p->Team, 0);
  for (int i = 0; i < 100; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_FALSE(p->Collidable);  // never made collidable
}

// The plane moves 8 pixels per step (72 after nine steps) and fires its first volley on tick 10,
// when x is 80. There are five missiles at angles 0, 4, −4, 8 and −8. Each is centred on the
// plane: 80 + 24 − 20 across and 100 + 16 − 3 down.
TEST_F(HelpPlanes, FireFansOfMissilesFromTheirTenthTick) {
  TMainForm& f = Field();
  auto* p = new THelpPlane(&f.SpriteEngine);
  p->Team = 10;
  for (int i = 0; i < 9; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_TRUE(All<TBullet>(f).empty());
  EXPECT_EQ(p->PosX, 72);
  f.SpriteEngine.MoveAll(16);
  std::vector<TBullet*> m = All<TBullet>(f);
  ASSERT_EQ(m.size(), 5u);
  const double angles[] = {0, 4, -4, 8, -8};
  for (size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(m[i]->Angle, angles[i]);
    EXPECT_EQ(m[i]->SpriteImage, f.ImageList.FindPicture("Mission"));
    EXPECT_EQ(m[i]->BoxWidth, 40);
    EXPECT_EQ(m[i]->BoxHeight, 6);
    EXPECT_EQ(m[i]->ZOrder(), 1);
    EXPECT_EQ(m[i]->Power, 800);
    EXPECT_EQ(m[i]->Speed, 800);
    EXPECT_DOUBLE_EQ(m[i]->PosX, 80 + 24 - 20);
    EXPECT_DOUBLE_EQ(m[i]->PosY, 100 + 16 - 3);
  }
  EXPECT_EQ(p->ShotsAlive, 5);
  // Frozen by the other side it flies and fires on; only its reload restarts.
  f.FreezeOtherTeams(0);
  EXPECT_EQ(p->State, tsFrozen);
  const double x = p->PosX;
  for (int i = 0; i < 9; ++i) f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(p->PosX, x + 72);
  EXPECT_EQ(ShellsOf(f, p), 5);
  f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(ShellsOf(f, p), 10);
}

// At 1016 the plane stays. At 1016.5 the plane and all five of its missiles are marked dead in the
// same step. Setting LastShotTick to Tick + 1 stops a second volley.
TEST_F(HelpPlanes, LeaveOncePastTheRightEdgeTakingTheirMissiles) {
  const struct {
    double start;
    bool gone;
  } table[] = {{1016, false}, {1016.5, true}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.start);
    TMainForm& f = Field();
    auto* p = new THelpPlane(&f.SpriteEngine);
    p->PosX = 500;
    p->LastShotTick = -10;
    f.SpriteEngine.MoveAll(16);
    ASSERT_EQ(p->ShotsAlive, 5);
    p->PosX = row.start;
    p->LastShotTick = p->Tick + 1;
    f.SpriteEngine.MoveAll(16);
    EXPECT_EQ(p->DeadMarked(), row.gone);
    for (TBullet* m : All<TBullet>(f)) EXPECT_EQ(m->DeadMarked(), row.gone);
    f.SpriteEngine.FreeDead();  // the plane goes before its missiles
    // If the plane stays, the plane and its five missiles make 6 sprites; if it leaves, none
    // remain.
    EXPECT_EQ(f.SpriteEngine.SpriteCount(), row.gone ? 0 : 6);
  }
}

}  // namespace
