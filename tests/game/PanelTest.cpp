// The players' panel: extra lives, icons, score texts and life bars, and a headless round of
// play with both players steering, sliding round a corner and firing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "game/Bullet.h"
#include "game/MyTank.h"
#include "game/Terrain.h"
#include "tests/game/FormFixture.h"
#include "tests/support/TempFolder.h"

namespace {

class Panel : public FormFixture {
 protected:
  TMainForm& Field() {
    TMainForm& f = Start();
    f.Scene = ScenePlaying;
    f.GemChance = 0;
    f.SpawnedCount = 1000000;  // no enemies spawn
    return f;
  }
  TMyTank* Player(TMainForm& f, int n) {
    auto* t = new TMyTank(&f.SpriteEngine);
    t->State = tsNormal;
    t->Collidable = true;
    if (n == 1) {
      f.Player1Tank = t;
      f.Player1Alive = 1;
    } else {
      t->UsePlayer2Keys();
      f.Player2Tank = t;
      f.Player2Alive = 1;
    }
    return t;
  }
  void Redraw(TMainForm& f) {
    f.DXDraw.FillSurface(0);
    f.DrawPlayerPanel();
  }
  uint16_t At(TMainForm& f, int x, int y) { return f.DXDraw.Surface().Pixel565(x, y); }
  int NonBlackIn(TMainForm& f, int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += At(f, x, y) != 0;
    return n;
  }
  // The rightmost white pixel of a player's score line, or -1.
  int ScoreRight(TMainForm& f, int x0) {
    int right = -1;
    for (int y = 44; y < 66; ++y)
      for (int x = x0; x < x0 + 300; ++x)
        if (f.DXDraw.Surface().PixelRGB(x, y) == 0xFFFFFF) right = std::max(right, x);
    return right;
  }
};

TEST_F(Panel, ExtraLivesComeWithEveryNewMultipleOfFiftyThousand) {
  TMainForm& f = Field();
  struct Case {
    int32_t lives, deaths, rank, score;
    int32_t wantLives, wantDeaths, wantRank;
  };
  const Case cases[] = {
      {5, 2, 0, 50000, 5, 1, 1},     // a death taken back
      {5, 0, 0, 50000, 6, 0, 1},     // a life added
      {5, 0, 0, 160000, 6, 0, 3},    // three multiples at once: one life
      {10, 0, 0, 50000, 10, 0, 1},   // at most ten lives
      {10, 1, 0, 50000, 10, 0, 1},   // the death still goes
      {5, 0, 1, 99999, 5, 0, 1},     // no new multiple
      {2147483647, 0, 0, 50000, 10, 0, 1},
  };
  TMyTank* t = Player(f, 1);
  for (const Case& c : cases) {
    f.Lives1 = c.lives;
    f.Deaths1 = c.deaths;
    t->RankLevel = c.rank;
    t->Score = c.score;
    f.PanelOn = 0;  // granted whether or not the panel shows
    f.DrawPlayerPanel();
    EXPECT_EQ(f.Lives1, c.wantLives) << c.score;
    EXPECT_EQ(f.Deaths1, c.wantDeaths) << c.score;
    EXPECT_EQ(t->RankLevel, c.wantRank) << c.score;
  }
  // Player 2 likewise; a player without a tank gets nothing, also when flagged alive.
  TMyTank* u = Player(f, 2);
  u->Score = 50000;
  f.Lives2 = 5;
  f.DrawPlayerPanel();
  EXPECT_EQ(f.Lives2, 6);
  f.Player2Tank = nullptr;
  f.Lives2 = 5;
  f.DrawPlayerPanel();
  EXPECT_EQ(f.Lives2, 5);
}

TEST_F(Panel, LifeBarsFillToTheLifeWithoutClamping) {
  TMainForm& f = Field();
  TMyTank* t = Player(f, 1);
  TMyTank* u = Player(f, 2);
  const uint16_t grey = dx::ColorTo565(dx::clSilver);
  const uint16_t red = dx::ColorTo565(dx::clRed);
  const uint16_t yellow = dx::ColorTo565(dx::clYellow);
  struct Case {
    int32_t life;
    int lastFill;  // last filled column counted from x0; 0: none
  };
  for (const Case& c : {Case{2000, 49}, {1500, 36}, {50, 0}, {39, 0}, {15000, 374}}) {
    SCOPED_TRACE(c.life);
    t->Life = c.life;
    u->Life = c.life;
    Redraw(f);
    for (int p = 0; p < 2; ++p) {
      const int x0 = p == 0 ? 3 : 512;
      const uint16_t fill = p == 0 ? red : yellow;
      // The frame: rows 20 and 25, columns x0 to x0 + 51.
      EXPECT_EQ(At(f, x0, 20), grey);
      EXPECT_EQ(At(f, x0 + 51, 25), grey);
      EXPECT_NE(At(f, x0 + 52, 20), grey);
      EXPECT_NE(At(f, x0, 26), grey);
      if (c.lastFill > 0) {
        EXPECT_EQ(At(f, x0 + 1, 21), fill);
        EXPECT_EQ(At(f, x0 + c.lastFill, 24), fill);
        EXPECT_NE(At(f, x0 + c.lastFill + 1, 24), fill);
        EXPECT_NE(At(f, x0 + 1, 25), fill);
      } else {
        EXPECT_EQ(At(f, x0 + 1, 21), grey);
      }
    }
  }
}

TEST_F(Panel, IconsScoresAndGameOver) {
  TMainForm& f = Field();
  TMyTank* t = Player(f, 1);
  t->Score = 1234;
  f.Lives1 = 5;
  f.Deaths1 = 2;
  f.Player2Alive = 0;
  f.Saved2.Score = 777;
  f.Lives2 = 5;
  f.Deaths2 = 6;
  Redraw(f);
  EXPECT_EQ(f.Saved1.Score, 1234);  // refreshed from the living tank
  for (int i = 0; i < 4; ++i) EXPECT_EQ(NonBlackIn(f, 3 + 16 * i, 28, 16, 16) > 0, i < 3) << i;
  // Player 2: no icons, no bar, its last score with "  GAME OVER".
  EXPECT_EQ(NonBlackIn(f, 512, 28, 64, 16), 0);
  EXPECT_EQ(NonBlackIn(f, 512, 20, 52, 6), 0);
  const int over = ScoreRight(f, 511);
  const int p1 = ScoreRight(f, 2);
  EXPECT_GT(p1, 3);
  EXPECT_GT(over - 512, p1 - 3 + 60);  // "777  GAME OVER" runs far past "1234"

  // The offer of a life shows in the icons' picture.
  dx::TDirectDrawSurface offered(16, 16), plain(16, 16);
  f.ImageList.FindPicture("SmallTank1")->DrawPattern(offered, 0, 0, 0);
  f.ImageList.FindPicture("SmallTank2")->DrawPattern(plain, 0, 0, 0);
  auto same = [&](const dx::TDirectDrawSurface& s) {
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (s.Pixel565(x, y) != At(f, 3 + x, 28 + y)) return false;
    return true;
  };
  EXPECT_TRUE(same(plain));
  t->GiveLife = 1;
  Redraw(f);
  EXPECT_TRUE(same(offered));

  // A player flagged alive without a tank: its score, no "GAME OVER", no bar, nothing read.
  f.Player1Tank = nullptr;
  f.Saved1.Score = 1234;
  Redraw(f);
  EXPECT_EQ(NonBlackIn(f, 3, 20, 52, 6), 0);
  EXPECT_EQ(ScoreRight(f, 2), p1);

  // Panel off: nothing drawn, saved scores not refreshed.
  f.Player1Tank = t;
  t->Score = 5000;
  f.PanelOn = 0;
  Redraw(f);
  EXPECT_EQ(NonBlackIn(f, 0, 0, 1024, 70), 0);
  EXPECT_EQ(f.Saved1.Score, 1234);
}

// Both players on an open level with one wall, driven through the real key path: they move,
// slide round the wall's corner, fire volleys that fly off the screen, and the panel shows it.
TEST_F(Panel, TwoPlayersDriveSlideAndFire) {
  TMainForm& f = Field();
  f.PlayerSpawnCol = 10;
  f.PlayerSpawnRow = 20;
  TMyTank* one = f.ReEnterPlayer(1);
  TMyTank* two = f.ReEnterPlayer(2);
  one->PosX = 328;  // grazes the wall's left end by 8 pixels
  two->PosX = 600;
  auto* wall = new TTerrSprite(&f.SpriteEngine);
  wall->PosX = 352;
  wall->PosY = 512;
  wall->BoxWidth = wall->BoxHeight = 32;
  wall->Attr = 0;
  // Blink-in: keys do nothing meanwhile.
  backend_.PressKey(dx::VK_UP);
  for (int i = 0; i < 61; ++i) Step();
  EXPECT_EQ(one->PosY, 640);
  EXPECT_EQ(one->State, tsBlinking);
  // The key was pressed before: the input state stays set while it is held.
  for (int i = 0; i < 40; ++i) Step();
  EXPECT_EQ(one->PosX, 320);  // slid left past the wall's corner
  EXPECT_LT(one->PosY, 512);  // and drove on past it
  backend_.ReleaseKey(dx::VK_UP);
  // Player 2 drives right (S) and fires (Shift); player 1 fires (Space).
  backend_.PressKey('S');
  backend_.PressKey(dx::VK_SHIFT);
  backend_.PressKey(dx::VK_SPACE);
  Step();
  EXPECT_GT(two->PosX, 600);
  EXPECT_EQ(one->ShotsAlive, 1);
  EXPECT_EQ(two->ShotsAlive, 1);
  backend_.ReleaseKey('S');
  int maxShots = 0;
  for (int i = 0; i < 300; ++i) {
    Step();
    maxShots = std::max(maxShots, one->ShotsAlive);
    int live = 0;
    for (int k = 0; k < f.SpriteEngine.ChildCount(); ++k)
      if (auto* b = dynamic_cast<TBullet*>(f.SpriteEngine.ChildAt(k)); b && b->Owner() == one) ++live;
    ASSERT_EQ(live, one->ShotsAlive);
  }
  EXPECT_GE(maxShots, 2);
  backend_.ReleaseKey(dx::VK_SPACE);
  backend_.ReleaseKey(dx::VK_SHIFT);
  for (int i = 0; i < 200; ++i) Step();
  EXPECT_EQ(one->ShotsAlive, 0);  // every shell flew off the screen
  EXPECT_EQ(two->ShotsAlive, 0);
  // The panel on the presented frame: both life bars.
  Redraw(f);
  EXPECT_EQ(At(f, 4, 22), dx::ColorTo565(dx::clRed));
  EXPECT_EQ(At(f, 513, 22), dx::ColorTo565(dx::clYellow));
  if (const std::string look = testsupport::LookPath("panel.png"); !look.empty()) {
    f.DXDraw.FillSurface(0);
    f.SpriteEngine.DrawAll();
    f.Player2Alive = 0;
    f.Player2Tank = nullptr;
    f.DrawPlayerPanel();
    f.DXDraw.Surface().SaveToFile(look);
  }
}

}  // namespace
