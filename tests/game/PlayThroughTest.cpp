// The game end to end on the headless backend with the demo content: the title, the first
// level built from the demo library, the quota destroyed by scripted play, the level end and the
// second level; a lost game; the difficulty screen by mouse; every function key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/Bullet.h"
#include "game/EnemyBoss.h"
#include "game/EnemyTank.h"
#include "game/MyTank.h"
#include "game/Terrain.h"
#include "tests/game/FormFixture.h"
#include "tests/support/TempFolder.h"
#include "tilelib/uMyTile.h"
#include "tools/demo/DemoContent.h"

namespace {

// Every real draw is 0.5 and every integer draw the middle of its range: no wind, no gems, no
// chance turns, spawns on the middle cell; the run is the same every time.
class SteadyRandom : public TRandomSource {
 public:
  void Randomize(uint32_t) override {}
  double Random() override { return 0.5; }
  int32_t Random(int32_t range) override { return range <= 0 ? 0 : range / 2; }
};

class PlayThrough : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    ASSERT_TRUE(demo::WriteAll(progDir_));
    uMyTile::Init(progDir_);
    uMyTile::SetBeep([this] { ++libraryBeeps_; });
  }
  void TearDown() override {
    FormFixture::TearDown();
    uMyTile::SetBeep(nullptr);
    uMyTile::Done();
  }
  TMainForm& Begin() {
    TMainFormOptions o;
    o.ProgramFolder = progDir_;
    o.CurrentFolder = cwdDir_;
    o.SeedClock = [] { return 1u; };
    o.Report = [this](const std::string& m) { reports_.push_back(m); };
    o.Random = &random_;
    form_ = std::make_unique<TMainForm>(backend_, o);
    form_->FormCreate();
    return *form_;
  }
  void Tap(int vk, int ticks = 2) {
    backend_.PressKey(vk);
    for (int i = 0; i < ticks; ++i) Step();
    backend_.ReleaseKey(vk);
    Step();
  }
  void Click(dx::TMouseButton b, int x, int y) {
    dx::Event e;
    e.kind = dx::Event::MouseDown;
    e.button = b;
    e.x = x;
    e.y = y;
    backend_.PushEvent(e);
    form_->Application.ProcessMessages();
  }
  void Key(int vk) {
    dx::Event e;
    e.kind = dx::Event::KeyDown;
    e.key = vk;
    backend_.PushEvent(e);
    form_->Application.ProcessMessages();
  }
  int TerrainCount() {
    int n = 0;
    for (int i = 0; i < form_->SpriteEngine.ChildCount(); ++i)
      n += dynamic_cast<TTerrSprite*>(form_->SpriteEngine.ChildAt(i)) != nullptr;
    return n;
  }
  // The nearest enemy that can be hit, or nullptr.
  TTank* Prey() {
    TMainForm& f = *form_;
    TTank* best = nullptr;
    double bestD = 1e300;
    TMyTank* me = f.Player1Tank;
    for (int i = 0; i < f.SpriteEngine.ChildCount(); ++i) {
      auto* t = dynamic_cast<TTank*>(f.SpriteEngine.ChildAt(i));
      if (t == nullptr || t->Team != 10 || !t->Collidable || t->DeadMarked()) continue;
      if (dynamic_cast<TEnemyTank*>(t) == nullptr && dynamic_cast<TEnemyBoss*>(t) == nullptr) continue;
      const double d = me ? std::hypot(t->PosX - me->PosX, t->PosY - me->PosY) : 0;
      if (d < bestD) {
        bestD = d;
        best = t;
      }
    }
    return best;
  }
  // Scripted play: player 1 is put right behind the nearest enemy it can hit, facing the way
  // the enemy faces, with its fire key held, so every shell it fires meets that enemy on its
  // first step while the enemy's own shells fly the other way.
  void Hunt() {
    TMainForm& f = *form_;
    TMyTank* me = f.Player1Tank;
    TTank* prey = Prey();
    if (me != nullptr && prey != nullptr && me->State != tsBlinking) {
      const double fx[] = {-1, 1, 0, 0}, fy[] = {0, 0, -1, 1};
      const uint8_t d = prey->Dir <= dirDown ? prey->Dir : uint8_t(dirUp);
      me->PosX = std::clamp(prey->PosX - 20 * fx[d], 0.0, 992.0);
      me->PosY = std::clamp(prey->PosY - 20 * fy[d], 0.0, 736.0);
      me->Dir = d;
    }
  }

  // Keeps the last frame for looking, when ORDRAKE_PNG_DIR names a folder.
  void Look(const std::string& name) {
    if (const std::string path = testsupport::LookPath(name); !path.empty()) {
      EXPECT_TRUE(form_->DXDraw.Surface().SaveToFile(path));
    }
  }

  SteadyRandom random_;
  int libraryBeeps_ = 0;
};

TEST_F(PlayThrough, TitleLevelOneWonLevelTwo) {
  TMainForm& f = Begin();
  EXPECT_EQ(f.Scene, SceneTitle);
  for (int i = 0; i < 5; ++i) Step();
  Tap(dx::VK_SPACE);
  ASSERT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(f.SpawnedCount, 3);
  const int cells1 = f.Layer1->Count() + f.Layer2->Count() + f.Layer3->Count();
  EXPECT_GT(cells1, 0);
  EXPECT_EQ(f.LoadTotal, cells1 + 3);
  EXPECT_EQ(f.LoadDone, f.LoadTotal);
  EXPECT_EQ(TerrainCount(), cells1);
  EXPECT_EQ(libraryBeeps_, 0);  // every cell's tile is in the demo library
  ASSERT_NE(f.Player1Tank, nullptr);
  ASSERT_NE(f.Player2Tank, nullptr);
  EXPECT_TRUE(f.DXTimer.Enabled());

  backend_.PressKey(dx::VK_SPACE);  // player 1 keeps firing
  int ticks = 0;
  while (f.Scene == ScenePlaying && f.PendingScene == 0 && ticks < 20000) {
    Hunt();
    Step();
    ++ticks;
    if (ticks == 700) Look("playthrough-level1.png");
  }
  backend_.ReleaseKey(dx::VK_SPACE);
  ASSERT_TRUE(f.Scene == SceneLevelEnd || f.PendingScene == SceneLevelEnd) << ticks;
  EXPECT_EQ(f.LevelWon, 1);
  EXPECT_GT(f.Saved1.Score, 0);
  Step();
  ASSERT_EQ(f.Scene, SceneLevelEnd);
  EXPECT_EQ(f.SpriteEngine.ChildCount(), 0);
  for (int i = 0; i < 30; ++i) Step();
  Look("playthrough-won.png");
  const int32_t score = f.Saved1.Score;
  const int32_t life = f.Saved1.Life;

  Tap(dx::VK_SPACE);
  ASSERT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(f.LevelNo, 2);
  EXPECT_NE(f.MapFile.find("MAP002.map"), std::string::npos);
  const int cells2 = f.Layer1->Count() + f.Layer2->Count() + f.Layer3->Count();
  EXPECT_EQ(TerrainCount(), cells2);
  ASSERT_NE(f.Player1Tank, nullptr);
  EXPECT_EQ(f.Player1Tank->Score, score);
  EXPECT_EQ(f.Player1Tank->Life, life + 200);
  for (int i = 0; i < 100; ++i) Step();
  EXPECT_EQ(f.Scene, ScenePlaying);
}

TEST_F(PlayThrough, LostGameReplaysTheLevel) {
  TMainForm& f = Begin();
  Tap(dx::VK_SPACE);
  ASSERT_EQ(f.Scene, ScenePlaying);
  const std::string map = f.MapFile;
  // The pair has used its lives but one death; player 2 is gone.
  f.Lives1 = f.Lives2 = 0;
  f.DeathTotal = 1;
  ASSERT_NE(f.Player2Tank, nullptr);
  f.Player2Tank->MarkDead();
  f.Player2Alive = 0;
  // Player 1 stands in front of an enemy's gun and waits.
  int ticks = 0;
  while (f.PendingScene == 0 && f.Scene == ScenePlaying && ticks < 20000) {
    TMyTank* me = f.Player1Tank;
    TTank* prey = Prey();
    if (me != nullptr && prey != nullptr && me->State != tsBlinking) {
      prey->Dir = dirDown;
      me->PosX = prey->PosX;
      me->PosY = std::min(prey->PosY + 40, 736.0);
    }
    Step();
    ++ticks;
  }
  Step();
  ASSERT_EQ(f.Scene, SceneLevelEnd) << ticks;
  for (int i = 0; i < 30; ++i) Step();
  Look("playthrough-lost.png");
  EXPECT_EQ(f.LevelWon, 0);
  EXPECT_EQ(f.Lives1, f.StartLives);
  EXPECT_EQ(f.DeathTotal, 0);
  Tap(dx::VK_SPACE);
  ASSERT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(f.MapFile, map);
  EXPECT_NE(f.Player1Tank, nullptr);
}

TEST_F(PlayThrough, DifficultyScreenByMouse) {
  TMainForm& f = Begin();
  Tap(dx::VK_SPACE);
  ASSERT_EQ(f.Scene, ScenePlaying);
  const int choices[3][2] = {{448, 344}, {576, 416}, {500, 456}};
  for (int k = 0; k < 3; ++k) {
    Click(dx::mbRight, 10, 700);
    ASSERT_EQ(f.Scene, SceneDifficulty);
    Step();
    EXPECT_EQ(f.Scene, SceneDifficulty);
    // Nothing moves under the screen.
    ASSERT_NE(f.Player1Tank, nullptr);
    const double y = f.Player1Tank->PosY;
    Step();
    EXPECT_EQ(f.Player1Tank->PosY, y);
    Click(dx::mbLeft, choices[k][0], choices[k][1]);
    EXPECT_EQ(f.Difficulty, k + 1);
    EXPECT_EQ(f.Scene, ScenePlaying);
    Step();
  }
  EXPECT_EQ(f.Quota(), f.LevelNo * 3 + f.BaseEnemyCount);
  // From the title too; Space closes it without a choice.
  f.SwitchScene(SceneTitle);
  Click(dx::mbRight, 0, 0);
  ASSERT_EQ(f.Scene, SceneDifficulty);
  Click(dx::mbLeft, 448, 380);  // between the first and the second choice
  EXPECT_EQ(f.Scene, SceneDifficulty);
  Tap(dx::VK_SPACE, 1);
  EXPECT_NE(f.Scene, SceneDifficulty);
  EXPECT_EQ(f.Difficulty, 3);
}

TEST_F(PlayThrough, FunctionKeys) {
  TMainForm& f = Begin();
  Tap(dx::VK_SPACE);
  ASSERT_EQ(f.Scene, ScenePlaying);
  Key(dx::VK_F1);
  EXPECT_EQ(f.TickerOn, 0);
  Key(dx::VK_F1);
  EXPECT_EQ(f.TickerOn, 1);
  Key(dx::VK_F8);
  EXPECT_EQ(f.WindDir, 1);
  Key(dx::VK_F8);
  EXPECT_EQ(f.WindDir, 1);
  Key(dx::VK_F9);
  EXPECT_EQ(f.WindDir, 0);
  Key(dx::VK_F10);
  EXPECT_EQ(f.PanelOn, 0);
  Key(dx::VK_F10);
  EXPECT_EQ(f.PanelOn, 1);
  Key(dx::VK_F12);
  EXPECT_EQ(f.SoundOn, 0);
  const int hums = PlaysOf("Hum");
  backend_.PressKey(dx::VK_UP);
  for (int i = 0; i < 70; ++i) Step();
  backend_.ReleaseKey(dx::VK_UP);
  EXPECT_EQ(PlaysOf("Hum"), hums);  // effects silent
  Key(dx::VK_F12);
  EXPECT_EQ(f.SoundOn, 1);
  // F11 stops the music and starts it again, whatever the effects switch says.
  Key(dx::VK_F12);
  const int starts = PlaysOf("背景音乐");
  Key(dx::VK_F11);
  EXPECT_EQ(f.MusicOn, 0);
  Key(dx::VK_F11);
  EXPECT_EQ(f.MusicOn, 1);
  EXPECT_EQ(PlaysOf("背景音乐"), starts + 1);
  // F3 pauses: no tick runs until F3 again.
  Key(dx::VK_F3);
  const int32_t tick = f.Tick;
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(f.Tick, tick);
  Key(dx::VK_F3);
  Step();
  EXPECT_EQ(f.Tick, tick + 1);
}

}  // namespace
