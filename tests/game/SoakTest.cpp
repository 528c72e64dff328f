// A long busy level: both players under scripted keys, a dozen enemies and more spawning, the
// boss, formations and gems over hand-placed terrain, ticked 10,000 times with the seeded
// generator, checking after every tick what must always hold: shot counts match the shells
// that exist, the draw list is in Z order, nothing dead outlives FreeDead and the form's
// references name live sprites only. Also a frame of a busy moment, written to PNG on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dx/Input.h"
#include "tests/game/Actors.h"
#include "tests/support/TempFolder.h"

namespace {

class Soak : public ActorFixture {
 protected:
  // A 32 x 32 picture in the level list: a brick wall, a crate, a hedge or water.
  static dx::TPictureCollectionItem* Tile(TMainForm& f, const std::string& name, uint32_t a, uint32_t b) {
    std::vector<uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) px[size_t(y * 32 + x)] = ((x / 8 + y / 8) % 2 == 0 || y % 8 == 0) ? a : b;
    dx::TPictureCollectionItem& item = f.DXImageList.AddFromPixels(name, 32, 32, 32, 32, false, 0, px);
    item.Restore();
    return &item;
  }
  static TTerrSprite* Terrain(TMainForm& f, dx::TPictureCollectionItem* pic, int col, int row, uint8_t attr,
                              int z, int32_t life) {
    auto* t = new TTerrSprite(&f.SpriteEngine);
    t->SpriteImage = pic;
    t->BoxWidth = t->BoxHeight = 32;
    t->PosX = col * 32;
    t->PosY = row * 32;
    t->Attr = attr;
    t->Life = life;
    t->SetZOrder(z);
    return t;
  }
  // Some terrain of every kind: walls tanks and shells stop at, water shells fly over, hedges
  // tanks drive through, and open grass.
  static void LayTerrain(TMainForm& f) {
    dx::TPictureCollectionItem* wall = Tile(f, "Wall", 0xB04020, 0x803010);
    dx::TPictureCollectionItem* water = Tile(f, "Water", 0x2050C0, 0x3070E0);
    dx::TPictureCollectionItem* hedge = Tile(f, "Hedge", 0x207020, 0x30A030);
    dx::TPictureCollectionItem* steel = Tile(f, "Steel", 0xA0A0A0, 0x707070);
    for (int c = 4; c < 28; ++c) {
      if (c % 6 != 0) Terrain(f, wall, c, 7, 0, 0, 300);
      if (c % 5 != 0) Terrain(f, water, c, 12, 2, 0, 1000);
      if (c % 4 != 1) Terrain(f, hedge, c, 16, 1, 5, 1000);
    }
    for (int r = 8; r < 12; ++r) {
      Terrain(f, steel, 10, r, 0, 3, 1000000);
      Terrain(f, steel, 21, r, 0, 3, 1000000);
    }
  }
  static void Background(TMainForm& f) {
    auto* b = new dx::TBackgroundSprite(&f.SpriteEngine);
    b->SpriteImage = f.DXImageList.FindPicture("Back0");
    b->ResizeMap(1, 1);
    b->Tiled = true;
    b->SetZOrder(-1);
    f.BackgroundSprite = b;
  }
  static TEnemyTank* Spawned(TMainForm& f, double x, double y, int kind, uint8_t dir) {
    auto* e = new TEnemyTank(&f.SpriteEngine);
    e->Team = 10;
    e->Kind = kind;
    e->Dir = dir;
    e->PosX = x;
    e->PosY = y;
    e->FrameCount = e->SpriteImage->PatternTotal();
    e->FrameLoop = true;
    e->FrameSpeed = 0.015;
    return e;
  }

  // What one tick's check saw, for the report at the end.
  struct Seen {
    int sprites = 0, enemies = 0, planes = 0, bosses = 0;
  };

  // Every invariant, after a whole tick; returns false (with a failure) at the first broken one.
  // One walk over the children, then one over the draw list.
  static bool Check(TMainForm& f, int tick, Seen& seen) {
    dx::TSpriteEngine& e = f.SpriteEngine;
    const int n = e.ChildCount();
    std::vector<const dx::TSprite*> live;
    std::vector<const TTank*> tanks;
    std::vector<const TTank*> owners;
    live.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      const dx::TSprite* s = e.ChildAt(i);
      live.push_back(s);
      if (s->DeadMarked()) {
        ADD_FAILURE() << "tick " << tick << ": a dead sprite survived FreeDead";
        return false;
      }
      if (auto* b = dynamic_cast<const TBullet*>(s)) {
        if (b->Owner() == nullptr) {
          ADD_FAILURE() << "tick " << tick << ": a live shell without an owner";
          return false;
        }
        owners.push_back(b->Owner());
      } else if (auto* t = dynamic_cast<const TTank*>(s)) {
        tanks.push_back(t);
        if (dynamic_cast<const TEnemyTank*>(t)) ++seen.enemies;
        if (dynamic_cast<const THelpPlane*>(t)) ++seen.planes;
        if (dynamic_cast<const TEnemyBoss*>(t)) ++seen.bosses;
      }
    }
    seen.sprites = n;
    if (e.SpriteCount() != n) {
      ADD_FAILURE() << "tick " << tick << ": SpriteCount " << e.SpriteCount() << ", children " << n;
      return false;
    }
    std::sort(live.begin(), live.end());
    const auto isLive = [&live](const dx::TSprite* s) { return std::binary_search(live.begin(), live.end(), s); };
    std::sort(owners.begin(), owners.end());
    for (const TTank* o : owners)
      if (!isLive(o)) {
        ADD_FAILURE() << "tick " << tick << ": a shell names a freed owner";
        return false;
      }
    for (const TTank* t : tanks) {
      const auto range = std::equal_range(owners.begin(), owners.end(), t);
      const int shells = int(range.second - range.first);
      if (t->ShotsAlive != shells) {
        ADD_FAILURE() << "tick " << tick << ": ShotsAlive " << t->ShotsAlive << " with " << shells << " shells";
        return false;
      }
    }
    const std::vector<dx::TSprite*>& draw = e.DrawList();
    if (draw.size() != size_t(n)) {
      ADD_FAILURE() << "tick " << tick << ": draw list of " << draw.size() << " for " << n;
      return false;
    }
    for (size_t i = 0; i < draw.size(); ++i) {
      if (!isLive(draw[i]) || (i > 0 && draw[i - 1]->ZOrder() > draw[i]->ZOrder())) {
        ADD_FAILURE() << "tick " << tick << ": draw list out of order at " << i;
        return false;
      }
    }
    const dx::TSprite* refs[] = {f.Player1Tank, f.Player2Tank, f.BackgroundSprite};
    for (const dx::TSprite* r : refs)
      if (r != nullptr && !isLive(r)) {
        ADD_FAILURE() << "tick " << tick << ": the form names a freed sprite";
        return false;
      }
    if ((f.Player1Tank != nullptr) != (f.Player1Alive != 0) || (f.Player2Tank != nullptr) != (f.Player2Alive != 0)) {
      ADD_FAILURE() << "tick " << tick << ": an alive flag disagrees with its tank";
      return false;
    }
    return true;
  }

  // Holds one set of a player's keys (states by number), releasing the others.
  void Hold(const std::vector<int>& states, const std::vector<int>& all) {
    const auto keys = dx::DefaultKeyAssigns();
    for (int s : all) backend_.ReleaseKey(keys[size_t(s)][0]);
    for (int s : states) backend_.PressKey(keys[size_t(s)][0]);
  }
};

TEST_F(Soak, TenThousandTicksOfABusyLevelKeepEveryInvariant) {
  TMainForm& f = Start();  // the generator seeded by the fixed clock
  backend_.PressKey(dx::VK_SPACE);
  f.RunTick();
  backend_.ReleaseKey(dx::VK_SPACE);
  ASSERT_EQ(f.Scene, ScenePlaying);  // no level file: an empty level with snow
  f.BaseEnemyCount = 1000;           // a quota that is never met
  f.SpawnedCount = f.Quota() - 1 - 20;  // twenty more enemies, then the boss
  f.EnemySpawns[0] = {2, 1};
  f.EnemySpawns[1] = {16, 1};
  f.EnemySpawns[2] = {29, 1};
  f.PlayerSpawnCol = 15;
  f.PlayerSpawnRow = 21;
  f.Lives1 = f.Lives2 = 40;
  f.GemChance = 0.02;
  f.Tick = 17500;  // the enemies' formation at 17999, the players' at 26999
  Background(f);
  LayTerrain(f);
  f.ReEnterPlayer(1);
  f.ReEnterPlayer(2)->PosX = 20 * 32;
  for (int i = 0; i < 12; ++i) Spawned(f, 40 + 80 * i, 60 + 40 * (i % 4), i % 4, uint8_t(i % 4));
  new TEnemyBoss(&f.SpriteEngine);

  const std::vector<int> p1 = {0, 1, 2, 3, 4, 11, 13}, p2 = {5, 6, 7, 8, 9, 10, 12};
  uint32_t keysSeed = 12345;
  auto next = [&keysSeed](uint32_t n) {
    keysSeed = keysSeed * 1103515245u + 12345u;
    return (keysSeed >> 16) % n;
  };
  int maxSprites = 0, maxEnemies = 0, planesSeen = 0, bossTicks = 0, respawns = 0;
  const TMyTank* lastP1 = f.Player1Tank;
  const TMyTank* lastP2 = f.Player2Tank;
  for (int tick = 0; tick < 10000; ++tick) {
    if (tick % 40 == 0) {
      for (const auto* set : {&p1, &p2}) {
        std::vector<int> held;
        const uint32_t dir = next(5);
        if (dir < 4) held.push_back((*set)[dir]);
        if (next(4) != 0) held.push_back((*set)[4]);
        if (tick % 1400 >= 1000) held.push_back((*set)[5]);  // offer a life for a while
        if (tick % 1400 == 1360) held.push_back((*set)[6]);  // and withdraw it
        Hold(held, *set);
      }
    }
    if (tick == 3000) f.CallHelpPlanes(0, 8);
    if (tick == 6000) f.CallHelpPlanes(10, 10);
    f.RunTick();
    ASSERT_EQ(f.Scene, ScenePlaying) << "tick " << tick;
    Seen seen;
    if (!Check(f, tick, seen)) break;
    maxSprites = std::max(maxSprites, seen.sprites);
    maxEnemies = std::max(maxEnemies, seen.enemies);
    planesSeen = std::max(planesSeen, seen.planes);
    if (seen.bosses > 0) ++bossTicks;
    if (f.Player1Tank != lastP1 && f.Player1Tank != nullptr) ++respawns;
    if (f.Player2Tank != lastP2 && f.Player2Tank != nullptr) ++respawns;
    lastP1 = f.Player1Tank;
    lastP2 = f.Player2Tank;
  }
  // The level was as busy as meant: every kind of actor took part.
  EXPECT_GE(maxEnemies, 12);
  EXPECT_GT(planesSeen, 0);
  EXPECT_GT(bossTicks, 0);
  EXPECT_GT(f.KilledCount, 0);
  EXPECT_GT(f.DeathTotal, 0);
  EXPECT_GT(f.GemCount, 20);
  std::printf("soak: %d sprites at most, %d enemies at most, %d planes at once, %d kills, %d deaths, "
              "%d respawns or revivals, %d gems made, a boss present %d ticks\n",
              maxSprites, maxEnemies, planesSeen, f.KilledCount, f.DeathTotal, respawns, f.GemCount,
              bossTicks);
}

TEST_F(Soak, ABusyMomentLooksRight) {
  TMainForm& f = Start(true);
  f.Scene = ScenePlaying;
  Queue(400, 0.5);
  Background(f);
  LayTerrain(f);
  TMyTank* p1 = Player(f, 1, 15 * 32, 21 * 32);
  p1->SpriteImage = f.ImageList.FindPicture("MyTankUP");
  p1->FrameCount = 2;
  TMyTank* p2 = Player(f, 2, 20 * 32, 21 * 32);
  p2->SpriteImage = f.ImageList.FindPicture("MyTankUP");
  p2->FrameCount = 2;
  // The four kinds, each facing another way, and one damaged.
  for (int k = 0; k < 4; ++k) {
    TEnemyTank* e = Enemy(f, 160 + 192 * k, 300, k, uint8_t(k));
    e->LastShotTick = -100;
  }
  Enemy(f, 64, 520, 3, dirUp)->FirstFrame = 1;
  TEnemyBoss* boss = Boss(f, 480, 420);
  boss->SpriteImage = f.ImageList.FindPicture("EnemyBoss");
  boss->LastShotTick = -100;
  f.CallHelpPlanes(0, 7);
  for (THelpPlane* p : All<THelpPlane>(f)) {
    p->PosX += 560;
    p->LastShotTick = -10;
  }
  auto place = [&](dx::TImageSprite* s, double x, double y, int z) {
    s->PosX = x;
    s->PosY = y;
    s->SetZOrder(z);
  };
  place(new TExplosion(&f.SpriteEngine), 300, 200, 9);
  place(new TExplosionRed(&f.SpriteEngine), 700, 560, 10);
  place(new TExplosionBig(&f.SpriteEngine), 880, 620, 10);
  auto* g1 = new TGemSprite(&f.SpriteEngine);
  g1->Kind = 14;
  g1->SpriteImage = f.ImageList.FindPicture(GemPicture(14));
  g1->PosX = 32 * 2 + 16;
  g1->PosY = 32 * 20 + 16;
  auto* g2 = new TGemSprite(&f.SpriteEngine);
  g2->Kind = 17;
  g2->SpriteImage = f.ImageList.FindPicture(GemPicture(17));
  g2->PosX = 32 * 29 + 16;
  g2->PosY = 32 * 18 + 16;
  for (int i = 0; i < 3; ++i) f.RunTick();  // shells and missiles leave their guns
  ASSERT_EQ(f.Scene, ScenePlaying);
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  if (const std::string look = testsupport::LookPath("ordrake-busy-moment.png"); !look.empty()) {
    EXPECT_TRUE(s.SaveToFile(look));
  }
  EXPECT_FALSE(All<TBullet>(f).empty());
}

}  // namespace
