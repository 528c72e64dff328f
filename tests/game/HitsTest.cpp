// Shell hits: each case of the handler, the clever turn, destruction with its explosions and
// their draws, kills counted once, deaths and the respawn with its refusals, and the mends (a
// missing owner is a dead owner, no signed overflow, alive flags without a tank).
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "tests/game/Actors.h"

namespace {

// Calls TBullet::HandleCollision directly, or lets SpriteEngine.MoveAll find the hits, on sprites
// built by the fixture's Field, Player, StillEnemy, Boss, Cell and Shell helpers. It then reads
// back dead marks, lives, scores, played sounds, explosion sprites and the form's death and
// respawn counters. Table tests call Field() for each row and keep their expectations in local
// structs; Setup carries what a row's builder made back to the shared checking loop. Random draws
// come from the fixture's script_, which a test can fill to fix explosion frames and places. Rows
// end with FreeDead so marked sprites are released before the next row.
class Hits : public ActorFixture {
 protected:
  // What one case puts on the field: the shell, the sprite its scan reports and the tank whose
  // score the hit may raise.
  struct Setup {
    TBullet* shell;
    dx::TSprite* other;
    // The loop reads this tank's Score before and after the hit and compares the difference with
    // the row's scoreGain.
    TTank* scorer;
  };
};

TEST_F(Hits, EachCaseOfTheHandler) {
  // Player 1's shell of power 100 at (500, 300), unless a case makes another.
  struct Case {
    const char* what;
    std::function<Setup(Hits&, TMainForm&, TMyTank* p1)> make;
    bool shellDead, otherDead;
    int32_t otherLife;  // INT_MIN: not looked at
    int32_t scoreGain;
    // How many times "kan!!" was played during the hit.
    int kan;
    int smallExplosions;  // at Z 9, at (explX, explY)
    double explX, explY;
    // The value HandleCollision must leave in its done flag, which the loop resets to false first.
    bool done;
    int32_t killed;
    // Exact TExplosionRed sprites expected; in the shown rows only a destroyed tank makes them,
    // five at a time.
    int redExplosions;
  };
  // Builds player 1's shell at (500, 300) and names player 1 as scorer, so most rows only choose
  // what is hit. In the shown rows the scorer's gain equals the shell's power, for example 100,
  // 200 or 800.
  const auto p1Shell = [](Hits& h, TMainForm& f, TMyTank* p1, dx::TSprite* other, int32_t power = 100) {
    return Setup{h.Shell(f, p1, 500, 300, power), other, p1};
  };
  const Case cases[] = {
      {"terrain shells pass",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, h.Cell(f, 496, 296, 2)); },
       false, false, 1000, 0, 0, 0, 0, 0, false, 0, 0},
      {"terrain only tanks pass: solid for shells",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, h.Cell(f, 496, 296, 1)); },
       true, false, 900, 0, 1, 1, 488, 288, true, 0, 0},
      {"solid terrain",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, h.Cell(f, 496, 296, 0)); },
       true, false, 900, 0, 1, 1, 488, 288, true, 0, 0},
      {"terrain of life 100 hit with power 100 is destroyed",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, h.Cell(f, 496, 296, 0, 100)); },
       true, true, 0, 0, 1, 1, 488, 288, true, 0, 0},
      {"a hidden enemy lets the shell through",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         // Shown is switched off after creation, so this enemy differs from the "an enemy" row
         // only in visibility.
         TEnemyTank* e = h.StillEnemy(f, 490, 290);
         e->Shown = false;
         return p1Shell(h, f, p1, e);
       },
       false, false, 1000, 0, 0, 0, 0, 0, false, 0, 0},
      {"the owner itself",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, p1); },
       false, false, 1500, 0, 0, 0, 0, 0, false, 0, 0},
      {"the partner's tank",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, h.Player(f, 2, 490, 290)); },
       false, false, 1500, 0, 0, 0, 0, 0, false, 0, 0},
      {"an enemy",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, h.StillEnemy(f, 490, 290)); },
       true, false, 900, 100, 1, 1, 484, 284, true, 0, 0},
      {"an invulnerable enemy keeps its life, the shooter still scores",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         TEnemyTank* e = h.StillEnemy(f, 490, 290);
         // Under tsSuper the life stays at 1000 while the shooter still gains the shell's power of
         // 200.
         e->State = tsSuper;
         return p1Shell(h, f, p1, e, 200);
       },
       true, false, 1000, 200, 1, 1, 484, 284, true, 0, 0},
      {"an enemy destroyed",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, h.StillEnemy(f, 490, 290, 100)); },
       true, true, 0, 100, 1, 1, 484, 284, true, 1, 5},
      {"the boss destroyed",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         TEnemyBoss* b = h.Boss(f, 490, 290);
         // With life 50 and power 100 the boss ends at -50: the life is not clamped at zero.
         b->Life = 50;
         return p1Shell(h, f, p1, b);
       },
       true, true, -50, 100, 1, 1, 484, 284, true, 1, 5},
      {"an enemy's shell: both go, no explosion",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         // The enemy stands far away at (100, 600) so that only its shell, placed 2 pixels from
         // player 1's, takes part in the hit.
         TEnemyTank* e = h.StillEnemy(f, 100, 600);
         return p1Shell(h, f, p1, h.Shell(f, e, 502, 302));
       },
       true, true, INT_MIN, 0, 1, 0, 0, 0, true, 0, 0},
      {"a shell of the own side",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         TMyTank* p2 = h.Player(f, 2, 100, 600);
         return p1Shell(h, f, p1, h.Shell(f, p2, 502, 302));
       },
       false, false, INT_MIN, 0, 0, 0, 0, 0, false, 0, 0},
      {"a gem",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, new TGemSprite(&f.SpriteEngine)); },
       false, false, INT_MIN, 0, 0, 0, 0, 0, false, 0, 0},
      {"an explosion",
       [&](Hits& h, TMainForm& f, TMyTank* p1) { return p1Shell(h, f, p1, new TExplosionBig(&f.SpriteEngine)); },
       false, false, INT_MIN, 0, 0, 0, 0, 0, false, 0, 0},
      {"an enemy already marked dead",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         TEnemyTank* e = h.StillEnemy(f, 490, 290);
         e->MarkDead();
         return p1Shell(h, f, p1, e);
       },
       false, true, 1000, 0, 0, 0, 0, 0, false, 0, 0},
      {"the owner marked dead: the shell goes quietly",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         Setup s = p1Shell(h, f, p1, h.StillEnemy(f, 490, 290));
         p1->MarkDead();
         return s;
       },
       true, false, 1000, 0, 0, 0, 0, 0, false, 0, 0},
      {"an ownerless shell acts as one of a dead owner",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         // A null owner, with p1 still named as scorer so the loop can show that no score is
         // given.
         return Setup{h.Shell(f, nullptr, 500, 300), h.StillEnemy(f, 490, 290), p1};
       },
       true, false, 1000, 0, 0, 0, 0, 0, false, 0, 0},
      {"an enemy shell whose owner was freed",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         TEnemyTank* e = h.StillEnemy(f, 100, 600);
         TBullet* theirs = h.Shell(f, e, 502, 302);
         // Deleting the owner clears Owner() on its shell, and the row expects the shell to be
         // marked dead as well.
         delete e;  // detaches its shells
         EXPECT_EQ(theirs->Owner(), nullptr);
         return p1Shell(h, f, p1, theirs);
       },
       false, true, INT_MIN, 0, 0, 0, 0, 0, false, 0, 0},
      {"an enemy's shell hits player 1",
       [&](Hits& h, TMainForm& f, TMyTank* p1) {
         TEnemyTank* e = h.StillEnemy(f, 100, 600);
         // Player 1 is moved onto the shell; its 1500 life drops by the power of 100 to 1400, and
         // the enemy shooter gains 100.
         p1->PosX = 490;
         p1->PosY = 290;
         return Setup{h.Shell(f, e, 500, 300), p1, e};
       },
       true, false, 1400, 100, 1, 1, 484, 284, true, 0, 0},
      {"a help plane's missile on terrain: explosion, no sound",
       [&](Hits& h, TMainForm& f, TMyTank*) {
         auto* plane = new THelpPlane(&f.SpriteEngine);
         // A plane's missile of power 800 takes the cell from 1000 to 200 and makes one small
         // explosion, but no "kan!!" is played.
         return Setup{h.Shell(f, plane, 500, 300, 800), h.Cell(f, 496, 296, 0), plane};
       },
       true, false, 200, 0, 0, 1, 488, 288, true, 0, 0},
      {"the players' help plane hits an enemy: it scores, silently",
       [&](Hits& h, TMainForm& f, TMyTank*) {
         auto* plane = new THelpPlane(&f.SpriteEngine);
         return Setup{h.Shell(f, plane, 500, 300, 800), h.StillEnemy(f, 490, 290), plane};
       },
       true, false, 200, 800, 0, 1, 484, 284, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TMainForm& f = Field();
    TMyTank* p1 = Player(f, 1, 100, 100);
    const Setup s = c.make(*this, f, p1);
    // Captured after make(), so any score a builder sets up is not counted as gained by the hit.
    const int32_t scoreBefore = s.scorer->Score;
    // Sprite count taken before the hit; the check further down requires that the hit adds only
    // the expected explosions.
    const int before = f.SpriteEngine.SpriteCount();
    bool done = false;
    s.shell->HandleCollision(s.other, done);
    EXPECT_EQ(s.shell->DeadMarked(), c.shellDead);
    EXPECT_EQ(s.other->DeadMarked(), c.otherDead);
    // INT_MIN marks rows whose target has no Life worth checking, such as shells, gems and
    // explosions.
    if (c.otherLife != INT_MIN) {
      // Only tanks and terrain cells carry the Life checked here; any other target passes both
      // casts without a check.
      if (auto* t = dynamic_cast<TTank*>(s.other)) {
        EXPECT_EQ(t->Life, c.otherLife);
      }
      if (auto* t = dynamic_cast<TTerrSprite*>(s.other)) {
        EXPECT_EQ(t->Life, c.otherLife);
      }
    }
    EXPECT_EQ(s.scorer->Score - scoreBefore, c.scoreGain);
    // When player 1 scores, the saved copy in Saved1 must follow the tank's new score.
    if (s.scorer == f.Player1Tank && c.scoreGain != 0) {
      EXPECT_EQ(f.Saved1.Score, s.scorer->Score);
    }
    EXPECT_EQ(PlaysOf("kan!!"), c.kan);
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(f.KilledCount, c.killed);
    // An exact typeid match keeps only plain TExplosion sprites and drops any derived kind that
    // All<TExplosion> also returns.
    const std::vector<TExplosion*> small = [&] {
      std::vector<TExplosion*> v;
      for (TExplosion* e : All<TExplosion>(f))
        if (typeid(*e) == typeid(TExplosion)) v.push_back(e);
      return v;
    }();
    // ASSERT rather than EXPECT, so the position checks below never run against a wrong set of
    // sprites.
    ASSERT_EQ(int(small.size()), c.smallExplosions);
    for (TExplosion* e : small) {
      EXPECT_EQ(e->ZOrder(), 9);
      EXPECT_EQ(e->PosX, c.explX);
      EXPECT_EQ(e->PosY, c.explY);
    }
    EXPECT_EQ(CountExactly<TExplosionRed>(f), c.redExplosions);
    // Red explosions are drawn at Z 10, above the small hit explosion at Z 9.
    for (TExplosionRed* e : All<TExplosionRed>(f)) EXPECT_EQ(e->ZOrder(), 10);
    EXPECT_EQ(f.SpriteEngine.SpriteCount(), before + c.smallExplosions + c.redExplosions);
    // Releases the shell, the target and any explosions marked dead, so the next row starts
    // without them.
    f.SpriteEngine.FreeDead();
  }
}

// Power 100 lowers the life first, and the damaged frame is chosen from the life that is left. So
// 500 becomes 400 and shows frame 1, 450 becomes 350 and shows 1, while 501 becomes 401 and 1000
// becomes 900, both keeping frame 0.
TEST_F(Hits, DamagedLookAtFourHundredOrLess) {
  const struct {
    int32_t life;
    int firstFrame;
  } table[] = {{500, 1}, {501, 0}, {1000, 0}, {450, 1}};
  for (const auto& row : table) {
    TMainForm& f = Field();
    TMyTank* p1 = Player(f, 1, 100, 100);
    TEnemyTank* e = StillEnemy(f, 490, 290, row.life);
    bool done = false;
    Shell(f, p1, 500, 300)->HandleCollision(e, done);
    EXPECT_EQ(e->FirstFrame, row.firstFrame) << row.life;
  }
}

TEST_F(Hits, ACleverEnemyTurnsAgainstAPlayersSideShooter) {
  // Indexed by direction value, so the picture check relies on dirLeft, dirRight, dirUp and
  // dirDown being 0 to 3 in that order.
  const char* words[] = {"Left", "Right", "UP", "Down"};
  const struct {
    const char* what;
    bool clever, invulnerable, byPlane;
    uint8_t shooterDir, want;
  } table[] = {
      {"shooter facing right: the enemy faces left", true, false, false, dirRight, dirLeft},
      {"shooter facing up: down", true, false, false, dirUp, dirDown},
      {"shooter facing down: up", true, false, false, dirDown, dirUp},
      {"also when the hit does no damage", true, true, false, dirLeft, dirRight},
      {"a plane of the players' side flies right: left", true, false, true, dirRight, dirLeft},
      {"not clever: no turn", false, false, false, dirRight, dirDown},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    TTank* shooter = row.byPlane ? static_cast<TTank*>(new THelpPlane(&f.SpriteEngine))
                                 : static_cast<TTank*>(Player(f, 1, 100, 100));
    shooter->Dir = row.shooterDir;
    // Life 5000 keeps the enemy alive through the hit, so only its turn is observed.
    TEnemyTank* e = StillEnemy(f, 490, 290, 5000);
    e->Kind = 1;
    // The enemy starts facing down, so a row that expects dirDown shows that no turn happened.
    e->Dir = dirDown;
    e->UpdateImage();
    e->Clever = row.clever;
    if (row.invulnerable) e->State = tsSuper;
    bool done = false;
    Shell(f, shooter, 500, 300)->HandleCollision(e, done);
    EXPECT_EQ(e->Dir, row.want);
    // The turn also swaps the picture: a Kind 1 enemy turned left must show "Tank2Left".
    EXPECT_EQ(e->SpriteImage, f.ImageList.FindPicture(std::string("Tank2") + words[row.want]));
  }
}

// Once the first hit is handled, none of the three targets may set done, mark either shell, lower
// a life (1000 for the enemy, 2000 for the boss) or play a sound.
TEST_F(Hits, EnemyShellsNeverHurtEnemiesNorShellsOfTheirSide) {
  TMainForm& f = Field();
  TEnemyTank* a = StillEnemy(f, 100, 100);
  TEnemyTank* b = StillEnemy(f, 490, 290);
  TEnemyBoss* boss = Boss(f, 490, 290);
  TBullet* s = Shell(f, a, 500, 300);
  TBullet* other = Shell(f, b, 502, 302);
  for (dx::TSprite* target : std::vector<dx::TSprite*>{b, boss, other}) {
    bool done = false;
    s->HandleCollision(target, done);
    EXPECT_FALSE(done);
  }
  EXPECT_FALSE(s->DeadMarked());
  EXPECT_FALSE(other->DeadMarked());
  EXPECT_EQ(b->Life, 1000);
  EXPECT_EQ(boss->Life, 2000);
  EXPECT_EQ(PlaysOf("kan!!"), 0);
}

TEST_F(Hits, AShellOverTwoSolidCellsWearsDownOnlyTheFirst) {
  TMainForm& f = Field();
  TMyTank* p1 = Player(f, 1, 100, 100);
  TTerrSprite* first = Cell(f, 480, 288, 0);
  TTerrSprite* second = Cell(f, 508, 288, 0);
  TBullet* s = Shell(f, p1, 505, 300);
  // One pass moves the 8-pixel-wide shell over both cells. The scan reports both, but the first
  // hit marks the shell dead, and the second cell keeps its 1000 life.
  f.SpriteEngine.MoveAll(16);
  EXPECT_EQ(f.SpriteEngine.CollisionCount(), 2);  // both reported
  EXPECT_EQ(first->Life, 900);
  EXPECT_EQ(second->Life, 1000);
  EXPECT_TRUE(s->DeadMarked());
  EXPECT_EQ(PlaysOf("kan!!"), 1);
}

// Both shells overlap an enemy of life 100 in the same pass. Player 1's shell kills it; player 2's
// shell then finds it already marked and does nothing.
TEST_F(Hits, AKillByTwoShellsInOnePassCountsOnce) {
  TMainForm& f = Field();
  TMyTank* p1 = Player(f, 1, 100, 100);
  TMyTank* p2 = Player(f, 2, 100, 200);
  TEnemyTank* e = StillEnemy(f, 490, 290, 100);
  TBullet* a = Shell(f, p1, 500, 300);
  TBullet* b = Shell(f, p2, 504, 304);
  f.SpriteEngine.MoveAll(16);
  EXPECT_TRUE(e->DeadMarked());
  EXPECT_EQ(f.KilledCount, 1);
  EXPECT_EQ(CountExactly<TExplosionRed>(f), 5);
  EXPECT_TRUE(a->DeadMarked());
  EXPECT_FALSE(b->DeadMarked());  // it found the enemy already dead and flies on
  EXPECT_EQ(p1->Score, 100);
  EXPECT_EQ(p2->Score, 0);
  EXPECT_EQ(PlaysOf("kan!!"), 1);
  f.SpriteEngine.FreeDead();
  // Freeing a shell lowers its owner's ShotsAlive, so only player 2's flying shell is still
  // counted.
  EXPECT_EQ(p1->ShotsAlive, 0);
  EXPECT_EQ(p2->ShotsAlive, 1);
}

TEST_F(Hits, DestructionDrawsEachExplosionsFrameBeforeItsPlace) {
  const struct {
    const char* what;
    bool player;
    int shellSize;
    int frames;  // of the five scattered explosions
  } table[] = {
      {"an enemy, 8-pixel shell", false, 8, 5},
      {"an enemy, 24-pixel shell", false, 24, 5},
      {"player 1, 16-pixel shell", true, 16, 6},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    // A spawn cell is set so that player 1's death in the third row can respawn.
    f.PlayerSpawnCol = 3;
    f.PlayerSpawnRow = 4;
    TTank* shooter;
    TTank* victim;
    if (row.player) {
      shooter = StillEnemy(f, 100, 600);
      victim = Player(f, 1, 490, 290);
      victim->Life = 100;
    } else {
      shooter = Player(f, 1, 100, 100);
      victim = StillEnemy(f, 490, 290, 100);
    }
    TBullet* s = Shell(f, shooter, 500, 300);
    const std::string picture = "BulletSize" + std::to_string(row.shellSize);
    s->SpriteImage = f.ImageList.FindPicture(picture);
    s->BoxWidth = s->BoxHeight = row.shellSize;
    script_.draws.clear();
    // Each scattered explosion takes three draws: its frame (0.99), x (0.5) and y (0.25 + 0.1 *
    // i). The last queued 0.0 feeds the small hit explosion.
    for (int i = 0; i < 5; ++i) script_.queue.insert(script_.queue.end(), {0.99, 0.5, 0.25 + 0.1 * i});
    script_.queue.push_back(0.0);
    bool done = false;
    s->HandleCollision(victim, done);
    ASSERT_TRUE(victim->DeadMarked());
    // 5 explosions × 3 draws + 1 = 16. Each record's range is the span the draw was taken over:
    // the frame count, then twice the shell size for each coordinate.
    ASSERT_EQ(script_.draws.size(), 16u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(script_.draws[3 * i].range, row.frames) << i;
      EXPECT_EQ(script_.draws[3 * i + 1].range, 2 * row.shellSize) << i;
      EXPECT_EQ(script_.draws[3 * i + 2].range, 2 * row.shellSize) << i;
    }
    EXPECT_EQ(script_.draws[15].range, 4);  // the small hit explosion comes last
    std::vector<TExplosionBase*> scattered;
    for (TExplosionBase* e : All<TExplosionBase>(f))
      if (typeid(*e) != typeid(TExplosion)) scattered.push_back(e);
    ASSERT_EQ(scattered.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      TExplosionBase* e = scattered[size_t(i)];
      EXPECT_EQ(e->ZOrder(), 10);
      // A draw of 0.99 over 5 frames lands on the last frame, FramePos 4; over 6 frames it lands
      // on 5.
      EXPECT_EQ(e->FramePos, row.frames - 1);
      // Worked for an 8-pixel shell: 500 + int(0.5 * 16) - 16 = 492, and for i = 0, 300 + int(0.25
      // * 16) - 16 = 288.
      EXPECT_EQ(e->PosX, 500 + int(0.5 * 2 * row.shellSize) - 16);
      EXPECT_EQ(e->PosY, 300 + int((0.25 + 0.1 * i) * 2 * row.shellSize) - 16);
      // A destroyed player makes TExplosionBig sprites; a destroyed enemy makes the other kind.
      EXPECT_EQ(typeid(*e) == typeid(TExplosionBig), row.player);
    }
    f.SpriteEngine.FreeDead();
  }
}

using Respawn = Hits;

// A respawn depends on both the victim's own deaths and the pair's DeathTotal, both counted before
// the death. With 5 lives each, own deaths 0 to 4 bring a tank back and 5 do not. A total of 10
// still brings one back and 11 refuses, even when the victim has deaths to spare.
TEST_F(Respawn, ADestroyedPlayerComesBackWhileLivesAllow) {
  const struct {
    const char* what;
    int player;
    int32_t lives1, lives2, deaths1, deaths2, deathTotal;
    bool back;
  } table[] = {
      {"player 1's first death", 1, 5, 5, 0, 0, 0, true},
      {"player 1's fifth death", 1, 5, 5, 4, 0, 4, true},
      {"player 1's sixth death", 1, 5, 5, 5, 0, 5, false},
      {"player 2's first death", 2, 5, 5, 0, 0, 0, true},
      {"player 2's sixth death", 2, 5, 5, 3, 5, 8, false},
      {"the pair's eleventh death still brings one", 1, 5, 5, 0, 5, 10, true},
      {"the pair's twelfth death: refused, deaths to spare or not", 1, 5, 5, 0, 5, 11, false},
      {"the pair rule for player 2", 2, 5, 5, 5, 0, 11, false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Field();
    f.PlayerSpawnCol = 3;
    f.PlayerSpawnRow = 4;
    f.Lives1 = row.lives1;
    f.Lives2 = row.lives2;
    f.Deaths1 = row.deaths1;
    f.Deaths2 = row.deaths2;
    f.DeathTotal = row.deathTotal;
    // Distinct saved scores show that the new tank takes its score from its own player's Saved
    // slot.
    f.Saved1.Score = 123456;
    f.Saved2.Score = 54321;
    // The partner tank must stay as it is while the victim's slot is refilled or cleared.
    TMyTank* partner = Player(f, 3 - row.player, 100, 100);
    TMyTank* victim = Player(f, row.player, 490, 290);
    victim->Life = 100;
    TEnemyTank* e = StillEnemy(f, 100, 600);
    bool done = false;
    Shell(f, e, 500, 300)->HandleCollision(victim, done);
    ASSERT_TRUE(victim->DeadMarked());
    EXPECT_EQ(f.DeathTotal, row.deathTotal + 1);
    EXPECT_EQ(row.player == 1 ? f.Deaths1 : f.Deaths2, (row.player == 1 ? row.deaths1 : row.deaths2) + 1);
    EXPECT_EQ(row.player == 1 ? f.Deaths2 : f.Deaths1, row.player == 1 ? row.deaths2 : row.deaths1);
    TMyTank* now = row.player == 1 ? f.Player1Tank : f.Player2Tank;
    const uint8_t alive = row.player == 1 ? f.Player1Alive : f.Player2Alive;
    EXPECT_EQ(row.player == 1 ? f.Player2Tank : f.Player1Tank, partner);
    std::vector<TMyTank*> tanks = All<TMyTank>(f);
    if (!row.back) {
      EXPECT_EQ(now, nullptr);
      EXPECT_EQ(alive, 0);
      // Two tanks: the partner and the dead victim, which has not been freed yet.
      EXPECT_EQ(tanks.size(), 2u);
      continue;
    }
    ASSERT_NE(now, nullptr);
    ASSERT_EQ(tanks.size(), 3u);
    // The new tank is appended, so it comes after the dead victim in the sprite list.
    EXPECT_EQ(tanks.back(), now);
    EXPECT_EQ(alive, 1);
    // Spawn cell (3, 4) puts the new tank at (96, 128).
    EXPECT_EQ(now->PosX, 96);
    EXPECT_EQ(now->PosY, 128);
    EXPECT_EQ(now->ZOrder(), 1);
    EXPECT_EQ(now->Team, 0);
    // A new tank starts blinking and not collidable, with 1500 life.
    EXPECT_EQ(now->State, tsBlinking);
    EXPECT_FALSE(now->Collidable);
    EXPECT_EQ(now->FrameCount, 2);
    EXPECT_EQ(now->Life, 1500);
    const int32_t score = row.player == 1 ? 123456 : 54321;
    EXPECT_EQ(now->Score, score);
    // Rank is the score divided by 50000: 123456 gives 2 and 54321 gives 1.
    EXPECT_EQ(now->RankLevel, score / 50000);
    // Each player's key bindings are set again on the new tank: 4, 0, 11 and 13 for player 1, and
    // 9, 5, 10 and 12 for player 2.
    EXPECT_EQ(now->KeyFire, row.player == 1 ? 4 : 9);
    EXPECT_EQ(now->KeyUp, row.player == 1 ? 0 : 5);
    EXPECT_EQ(now->KeyGiveOn, row.player == 1 ? 11 : 10);
    EXPECT_EQ(now->KeyGiveOff, row.player == 1 ? 13 : 12);
  }
}

TEST_F(Respawn, TheNewTankAndTheExplosionsAreNeitherScannedNorMovedInThatPass) {
  TMainForm& f = Field();
  // The spawn cell lies under the shell, so everything the hit makes overlaps it.
  f.PlayerSpawnCol = 15;
  f.PlayerSpawnRow = 9;
  TMyTank* victim = Player(f, 1, 480, 288);
  victim->Life = 100;
  TEnemyTank* e = StillEnemy(f, 100, 600);
  Shell(f, e, 490, 298);
  f.SpriteEngine.MoveAll(16);
  // Only the shell's hit is reported. The tank and explosions made during the pass are not
  // scanned, though they overlap the shell.
  EXPECT_EQ(f.SpriteEngine.CollisionCount(), 1);
  ASSERT_NE(f.Player1Tank, nullptr);
  EXPECT_NE(f.Player1Tank, victim);
  // Tick 0 and untouched explosion lives (60 for big ones, 15 for the others) show that nothing
  // made during the hit was moved in that pass.
  EXPECT_EQ(f.Player1Tank->Tick, 0);
  for (TExplosionBase* x : All<TExplosionBase>(f)) EXPECT_EQ(x->Life, dynamic_cast<TExplosionBig*>(x) ? 60 : 15);
  f.SpriteEngine.FreeDead();
  EXPECT_EQ(All<TMyTank>(f).size(), 1u);
  // After FreeDead only the new tank remains, and the enemy's shell count drops to zero.
  EXPECT_EQ(e->ShotsAlive, 0);
}

using Mends = Hits;

TEST_F(Mends, AnOlderShellKillsATankThatThenFiresNothingAndIsFreedBeforeItsShells) {
  TMainForm& f = Field();
  // Zero lives for both players, so the victim is not brought back.
  f.Lives1 = 0;  // no respawn
  f.Deaths1 = 0;
  f.DeathTotal = 5;
  f.Lives2 = 0;
  TEnemyTank* e = StillEnemy(f, 100, 600);
  TBullet* older = Shell(f, e, 500, 300);
  TMyTank* victim = Player(f, 1, 490, 290);
  victim->Life = 100;
  victim->ReloadTicks = 0;
  Shell(f, victim, 200, 200, 100, 500, 64);  // one of its shells in flight
  // Fire is held and the reload is ready, so only the dead mark can stop the victim from shooting
  // in this pass.
  f.DXInput.States.Add(victim->KeyFire);
  f.SpriteEngine.MoveAll(16);
  EXPECT_TRUE(victim->DeadMarked());
  EXPECT_TRUE(older->DeadMarked());
  // Its one earlier shell is still the only one: a tank marked dead earlier in the pass fires
  // nothing.
  EXPECT_EQ(ShellsOf(f, victim), 1);  // fired nothing while dead
  EXPECT_EQ(victim->ShotsAlive, 1);
  EXPECT_EQ(f.Player1Tank, nullptr);
  // Freeing the tank before its shell is expected to leave no tank and no bullet, with the enemy's
  // count back to zero.
  f.SpriteEngine.FreeDead();  // the tank goes first, then its shell
  EXPECT_TRUE(All<TMyTank>(f).empty());
  EXPECT_TRUE(All<TBullet>(f).empty());
  EXPECT_EQ(e->ShotsAlive, 0);
}

TEST_F(Mends, ShellsOfAFreedTankForgetItAndGoQuietly) {
  TMainForm& f = Field();
  TEnemyTank* e = StillEnemy(f, 100, 600);
  TBullet* s = Shell(f, e, 500, 300, 100, 500, 0);
  TTerrSprite* wall = Cell(f, 504, 296, 0);
  delete e;
  // Deleting the owner clears Owner() and marks the shell dead before any pass runs.
  EXPECT_EQ(s->Owner(), nullptr);
  EXPECT_TRUE(s->DeadMarked());
  f.SpriteEngine.MoveAll(16);
  // The dead shell hits nothing: the wall keeps 1000 life and no sound plays.
  EXPECT_EQ(wall->Life, 1000);
  EXPECT_EQ(PlaysOf("kan!!"), 0);
  f.SpriteEngine.FreeDead();
  // Only the wall is left once the shell and the enemy are gone.
  EXPECT_EQ(f.SpriteEngine.SpriteCount(), 1);
}

TEST_F(Mends, ScoresLivesAndCountsSaturateInsteadOfOverflowing) {
  TMainForm& f = Field();
  TMyTank* p1 = Player(f, 1, 100, 100);
  p1->Score = INT_MAX - 50;
  TEnemyTank* e = StillEnemy(f, 490, 290, INT_MIN + 10);
  e->State = tsNormal;  // stays a partner; it is destroyed below
  bool done = false;
  f.KilledCount = INT_MAX;
  // INT_MAX power on INT_MIN + 10 life and on INT_MAX - 50 score: both results are clamped to
  // INT_MIN and INT_MAX, and KilledCount stays at INT_MAX.
  Shell(f, p1, 500, 300, INT_MAX)->HandleCollision(e, done);
  EXPECT_EQ(p1->Score, INT_MAX);
  EXPECT_EQ(f.Saved1.Score, INT_MAX);
  EXPECT_EQ(e->Life, INT_MIN);
  EXPECT_EQ(f.KilledCount, INT_MAX);

  TTerrSprite* wall = Cell(f, 300, 300, 0, INT_MIN + 1);
  done = false;
  // Power 1000 on life INT_MIN + 1 stops at INT_MIN, and the cell is still destroyed.
  Shell(f, p1, 310, 310, 1000)->HandleCollision(wall, done);
  EXPECT_EQ(wall->Life, INT_MIN);
  EXPECT_TRUE(wall->DeadMarked());

  // Carried lives and deaths at the top of the range: the pair rule and the respawn hold.
  f.Lives1 = f.Lives2 = INT_MAX;
  f.Deaths1 = INT_MAX - 1;
  f.DeathTotal = INT_MAX;
  f.Saved1.Score = INT_MAX - 5;
  p1->Life = 10;
  TEnemyTank* e2 = StillEnemy(f, 100, 600);
  done = false;
  // Deaths1 goes from INT_MAX - 1 to INT_MAX while DeathTotal stays at INT_MAX. With INT_MAX lives
  // a new tank still spawns, taking the saved INT_MAX - 5 score and its rank.
  Shell(f, e2, 110, 110)->HandleCollision(p1, done);
  EXPECT_TRUE(p1->DeadMarked());
  EXPECT_EQ(f.DeathTotal, INT_MAX);
  EXPECT_EQ(f.Deaths1, INT_MAX);
  ASSERT_NE(f.Player1Tank, nullptr);  // INT_MAX deaths are within INT_MAX lives
  EXPECT_NE(f.Player1Tank, p1);
  EXPECT_EQ(f.Player1Tank->Score, INT_MAX - 5);
  EXPECT_EQ(f.Player1Tank->RankLevel, (INT_MAX - 5) / 50000);
  f.SpriteEngine.FreeDead();
}

TEST_F(Mends, APlayerFlaggedAliveWithoutATankIsNeverRead) {
  TMainForm& f = Field();
  f.PlayerSpawnCol = 3;
  f.PlayerSpawnRow = 4;
  // Player 1 has no tank but is flagged alive. Player 2's death must leave player 1's counters,
  // slot and flag alone.
  f.Player1Alive = 1;  // as a failed level load leaves it
  TMyTank* p2 = Player(f, 2, 490, 290);
  p2->Life = 100;
  TEnemyTank* e = StillEnemy(f, 100, 600);
  TEnemyBoss* boss = Boss(f, 600, 400);
  boss->LastShotTick = -100;
  bool done = false;
  Shell(f, e, 500, 300)->HandleCollision(p2, done);
  EXPECT_EQ(f.Deaths2, 1);
  EXPECT_EQ(f.Deaths1, 0);
  EXPECT_EQ(f.Player1Tank, nullptr);
  EXPECT_EQ(f.Player1Alive, 1);
  ASSERT_NE(f.Player2Tank, nullptr);
  EXPECT_NE(f.Player2Tank, p2);
  f.SpriteEngine.FreeDead();
  // The boss takes player 2's new tank as its target.
  EXPECT_EQ(boss->Target(), f.Player2Tank);
  f.SpriteEngine.MoveAll(16);
  EXPECT_LT(boss->PosX, 600);
}

}  // namespace
