// The difficulty screen (opening by right click, the choices and their edges, Space), the click
// on a player tank, a pending level end that closing the screen keeps, and the function keys
// besides F8 to F11.
#include <gtest/gtest.h>


#include "game/EnemyTank.h"
#include "game/MyTank.h"
#include "platform/dx/Types.h"
#include "platform/dx/WaveList.h"
#include "tests/game/FormFixture.h"
#include "tests/game/LevelBytes.h"
#include "tilelib/uMyTile.h"
#include "tools/demo/DemoContent.h"

namespace {

using DifficultyScreen = FormFixture;

void Click(TMainForm& f, dx::TMouseButton b, int x, int y) { f.DXDrawMouseDown(b, 0, x, y); }

TEST_F(DifficultyScreen, RightClickOpensOverEachSceneWithTheThreeChoices) {
  for (uint8_t scene : {SceneTitle, ScenePlaying, SceneLevelEnd}) {
    SCOPED_TRACE(int(scene));
    TMainForm& f = Start();
    f.Scene = scene;
    Click(f, dx::mbLeft, 10, 10);  // another button opens nothing
    EXPECT_EQ(f.Scene, scene);
    Click(f, dx::mbRight, 10, 10);
    EXPECT_EQ(f.Scene, SceneDifficulty);
    EXPECT_EQ(f.SavedScene, scene);
    const struct {
      const char* name;
      int l, t, r, b;
    } want[] = {{"CFGLow", 448, 344, 576, 376}, {"CFGMed", 448, 384, 576, 416}, {"CFGHigh", 448, 424, 576, 456}};
    for (size_t i = 0; i < 3; ++i) {
      const TConfigItem& c = f.ConfigItems[i];
      EXPECT_EQ(c.Name, want[i].name);
      EXPECT_EQ(std::vector<int>({c.Left, c.Top, c.Right, c.Bottom}),
                std::vector<int>({want[i].l, want[i].t, want[i].r, want[i].b}));
    }
    // A right click on the open screen does not open it again; on a choice it picks it.
    Click(f, dx::mbRight, 10, 10);
    EXPECT_EQ(f.Scene, SceneDifficulty);
    EXPECT_EQ(f.SavedScene, scene);
    Click(f, dx::mbRight, 500, 400);
    EXPECT_EQ(f.Difficulty, 2);
    EXPECT_EQ(f.Scene, scene);
    form_.reset();
  }
}

TEST_F(DifficultyScreen, EveryEdgePixelOfAChoiceCountsAndTheGapsPickNothing) {
  const struct {
    int x, y;
    int32_t difficulty;  // 0: nothing picked
  } rows[] = {
      {448, 344, 1}, {576, 344, 1}, {448, 376, 1}, {576, 376, 1}, {512, 360, 1},
      {447, 360, 0}, {577, 360, 0}, {512, 343, 0}, {512, 377, 0}, {512, 383, 0},
      {512, 384, 2}, {448, 416, 2}, {512, 417, 0}, {512, 423, 0}, {512, 424, 3},
      {576, 456, 3}, {512, 457, 0},
  };
  TMainForm& f = Start();
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.x << "," << row.y);
    f.Scene = SceneTitle;
    f.Difficulty = 0;
    Click(f, dx::mbRight, 0, 0);
    Click(f, dx::mbLeft, row.x, row.y);
    EXPECT_EQ(f.Difficulty, row.difficulty);
    EXPECT_EQ(f.Scene, row.difficulty != 0 ? SceneTitle : SceneDifficulty);
  }
}

TEST_F(DifficultyScreen, APlayerTankUnderTheClickShowsThePanelBeforeAnyChoice) {
  TMainForm& f = Start();
  f.Scene = ScenePlaying;
  f.PlayerSpawnCol = 14;  // the tank stands on the first choice: (448, 352)
  f.PlayerSpawnRow = 11;
  TMyTank* tank = f.ReEnterPlayer(1);
  ASSERT_NE(tank, nullptr);
  auto* enemy = new TEnemyTank(&f.SpriteEngine);
  enemy->PosX = 100;
  enemy->PosY = 100;
  enemy->BoxWidth = enemy->BoxHeight = 32;

  f.PanelOn = 0;
  Click(f, dx::mbLeft, 110, 110);  // an enemy tank: nothing
  EXPECT_EQ(f.PanelOn, 0);
  Click(f, dx::mbLeft, 460, 360);
  EXPECT_EQ(f.PanelOn, 1);
  EXPECT_EQ(f.Scene, ScenePlaying);

  // On the open screen the hidden tank is still found, and wins over the choice under it.
  f.PanelOn = 0;
  Click(f, dx::mbRight, 460, 360);
  ASSERT_EQ(f.Scene, SceneDifficulty);
  Click(f, dx::mbLeft, 460, 360);
  EXPECT_EQ(f.PanelOn, 1);
  EXPECT_EQ(f.Scene, SceneDifficulty);
  EXPECT_EQ(f.Difficulty, 0);
  Click(f, dx::mbLeft, 560, 370);  // the same choice beside the tank
  EXPECT_EQ(f.Difficulty, 1);
  EXPECT_EQ(f.Scene, ScenePlaying);
}

TEST_F(DifficultyScreen, SpaceClosesItAndStaysPressedForTheSceneBelow) {
  TMainForm& f = Start();
  ASSERT_EQ(f.Scene, SceneTitle);
  Click(f, dx::mbRight, 0, 0);
  f.RunTick();
  EXPECT_EQ(f.Scene, SceneDifficulty);
  backend_.PressKey(dx::VK_SPACE);
  f.RunTick();
  EXPECT_EQ(f.Scene, SceneTitle);
  EXPECT_EQ(f.PendingScene, 0);
  EXPECT_EQ(f.Difficulty, 0);
  EXPECT_TRUE(f.DXInput.States.Contains(dx::InputButton1));
  f.SnowOn = 0;
  f.RunTick();  // the title sees the same Space and starts the level
  EXPECT_EQ(f.Scene, ScenePlaying);
}

TEST_F(DifficultyScreen, ClosingKeepsAPendingLevelEnd) {
  const struct {
    const char* what;
    bool bySpace;
  } rows[] = {{"closed by Space", true}, {"closed by a choice", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    backend_ = dx::HeadlessBackend();
    TMainForm& f = Start();
    f.SnowOn = 0;
    f.SwitchScene(ScenePlaying);  // no level file: an empty level
    Click(f, dx::mbRight, 0, 0);
    f.KilledCount = f.Quota();
    f.RunTick();  // the screen shows; the tick's level check finds the level won
    EXPECT_EQ(f.PendingScene, SceneLevelEnd);
    EXPECT_EQ(f.LevelWon, 1);
    if (row.bySpace) {
      backend_.PressKey(dx::VK_SPACE);
      f.RunTick();
    } else {
      Click(f, dx::mbLeft, 500, 360);
      EXPECT_EQ(f.Scene, ScenePlaying);
      EXPECT_EQ(f.PendingScene, SceneLevelEnd);
      f.RunTick();
    }
    EXPECT_EQ(f.Scene, SceneLevelEnd);
    form_.reset();
  }
}

TEST_F(DifficultyScreen, ALowerChoiceMidLevelWinsAtTheEndOfTheNextTick) {
  TMainForm& f = Start();
  f.SnowOn = 0;
  f.Difficulty = 3;
  f.SwitchScene(ScenePlaying);
  f.KilledCount = 21;  // quota 23 at high, 21 at low
  f.RunTick();
  EXPECT_EQ(f.PendingScene, 0);
  Click(f, dx::mbRight, 0, 0);
  Click(f, dx::mbLeft, 500, 360);
  EXPECT_EQ(f.Difficulty, 1);
  EXPECT_EQ(f.Quota(), 21);
  f.RunTick();
  EXPECT_EQ(f.PendingScene, SceneLevelEnd);
}

// The screen opened on a level's last tick, through the message loop on the scripted clock:
// during the half-second pause of a won level, or between a game-over tick and the next one.
// The level-end scene that follows still leaves the level: no sprite and no tank outlives it,
// and a click where the tank stood finds nothing.
TEST_F(DifficultyScreen, OpenedOnALevelsLastTickTheLevelIsStillLeft) {
  const struct {
    const char* what;
    bool won;
  } rows[] = {{"won: opened during the pause", true}, {"lost: opened as the game ends", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    backend_ = dx::HeadlessBackend();
    TMainForm& f = Start();
    f.SnowOn = 0;
    f.SwitchScene(ScenePlaying);  // no level file: an empty level, then actors of our own
    f.PlayerSpawnCol = 3;
    f.PlayerSpawnRow = 4;
    TMyTank* tank = f.ReEnterPlayer(1);
    ASSERT_NE(tank, nullptr);
    for (int i = 0; i < 5; ++i) {
      auto* e = new TEnemyTank(&f.SpriteEngine);
      e->PosX = 600 + 40 * i;
      e->PosY = 500;
    }
    const int tx = 3 * 32 + 16, ty = 4 * 32 + 16;
    dx::Event rightClick;
    rightClick.kind = dx::Event::MouseDown;
    rightClick.button = dx::mbRight;
    rightClick.x = tx;
    rightClick.y = ty;
    if (row.won) {
      f.KilledCount = f.Quota();
      backend_.clock.OnSleep = [&](uint32_t ms) {
        if (ms == 500) backend_.PushEvent(rightClick);
      };
    } else {
      f.LeavePlaying();  // both players without a tank and past their lives
      f.Player1Alive = f.Player2Alive = 0;
      f.DeathTotal = f.Lives1 + f.Lives2 + 2;
      auto* e = new TEnemyTank(&f.SpriteEngine);
      e->PosX = 600;
      e->PosY = 500;
    }
    // The level's last tick.
    backend_.clock.Advance(33);
    f.Application.HandleMessage();
    ASSERT_EQ(f.PendingScene, SceneLevelEnd);
    EXPECT_EQ(f.LevelWon, row.won ? 1 : 0);
    EXPECT_EQ(backend_.clock.sleeps.empty(), !row.won);
    if (!row.won) backend_.PushEvent(rightClick);  // between the two ticks
    // The click opens the screen over the playing scene; the next tick runs the screen and then
    // the pending switch into the level-end scene.
    f.Application.HandleMessage();
    if (f.Scene != SceneLevelEnd) {
      backend_.clock.Advance(33);
      f.Application.HandleMessage();
    }
    EXPECT_EQ(f.Scene, SceneLevelEnd);
    EXPECT_EQ(f.PendingScene, 0);
    EXPECT_EQ(f.SpriteEngine.SpriteCount(), 0);
    EXPECT_EQ(f.Player1Tank, nullptr);
    EXPECT_EQ(f.Player2Tank, nullptr);
    EXPECT_EQ(f.BackgroundSprite, nullptr);
    f.PanelOn = 0;
    Click(f, dx::mbLeft, tx, ty);
    EXPECT_EQ(f.PanelOn, 0);
    backend_.clock.OnSleep = nullptr;
    form_.reset();
  }
}

// A program folder holding the demo content, its library the current one.
class DemoContentScreen : public FormFixture {
 protected:
  void SetUp() override {
    FormFixture::SetUp();
    ASSERT_TRUE(demo::WriteAll(progDir_));
    ASSERT_TRUE(demo::WritePictures(cwdDir_));
    TileLibFile = progDir_ + "图库.TIL";  // the writer leaves the library globals cleared
    uMyTile::SetBeep([this] { ++tileBeeps_; });
  }
  void TearDown() override {
    uMyTile::SetBeep(nullptr);
    TileLibFile.clear();
    FormFixture::TearDown();
  }
  int tileBeeps_ = 0;
};

// The screen over a level of the demo content, drawn: backdrop, frame and the three choices.
TEST_F(DemoContentScreen, DifficultyScreenOverALevel) {
  TMainForm& f = Start();
  backend_.mouse = {700, 600};
  f.SwitchScene(ScenePlaying);
  f.RunTick();
  Click(f, dx::mbRight, 700, 600);
  f.RunTick();
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  for (const TConfigItem& c : f.ConfigItems) {
    SCOPED_TRACE(c.Name);
    dx::TPictureCollectionItem* p = f.ImageList.FindPicture(c.Name);
    ASSERT_NE(p, nullptr);
    int checked = 0;
    for (int y = 0; y < p->Height(); y += 3)
      for (int x = 0; x < p->Width(); x += 3)
        if (const uint32_t rgb = p->PicturePixel(x, y); rgb != 0 && checked < 20) {
          EXPECT_EQ(s.PixelRGB(c.Left + x, c.Top + y), dx::RGB565ToRGB(dx::ColorTo565(dx::RGBToColor(rgb))));
          ++checked;
        }
    EXPECT_EQ(checked, 20);
  }
  EXPECT_EQ(tileBeeps_, 0);
  if (const std::string path = testsupport::LookPath("difficulty-over-level.png"); !path.empty())
    s.SaveToFile(path);
}

// ---- function keys (F8 to F11 have their own tests) ----

using OtherFunctionKeys = FormFixture;

struct Flags {
  uint8_t ticker, panel, music, sound, wind;
  bool timer;
  bool operator==(const Flags&) const = default;
};
Flags FlagsOf(const TMainForm& f) {
  return {f.TickerOn, f.PanelOn, f.MusicOn, f.SoundOn, f.WindDir, f.DXTimer.Enabled()};
}
std::ostream& operator<<(std::ostream& o, const Flags& s) {
  return o << "ticker " << int(s.ticker) << " panel " << int(s.panel) << " music " << int(s.music)
           << " sound " << int(s.sound) << " wind " << int(s.wind) << " timer " << s.timer;
}

TEST_F(OtherFunctionKeys, EachTogglesItsOneSwitchAndOtherKeysNothing) {
  const Flags start{1, 1, 1, 1, 0, true};
  const struct {
    const char* what;
    int key;
    Flags once;  // pressed twice, each is back where it started
  } rows[] = {
      {"F1 ticker", dx::VK_F1, {0, 1, 1, 1, 0, true}},
      {"F3 pause", dx::VK_F3, {1, 1, 1, 1, 0, false}},
      {"F12 sound", dx::VK_F12, {1, 1, 1, 0, 0, true}},
      {"F2", dx::VK_F2, start},
      {"F4", dx::VK_F4, start},
      {"F5", dx::VK_F5, start},
      {"Space", dx::VK_SPACE, start},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TMainForm& f = Start();
    f.FormKeyDown(row.key, 0);
    EXPECT_EQ(FlagsOf(f), row.once);
    f.FormKeyDown(row.key, 0);
    EXPECT_EQ(FlagsOf(f), start);
    EXPECT_EQ(f.Scene, SceneTitle);
    form_.reset();
  }
}

TEST_F(OtherFunctionKeys, F3PausesTheTicksWhileTheOtherKeysStillWork) {
  TMainForm& f = Start();
  EXPECT_TRUE(Step());
  f.FormKeyDown(dx::VK_F3, 0);
  EXPECT_FALSE(Step());
  EXPECT_FALSE(Step(5000));
  f.FormKeyDown(dx::VK_F10, 0);
  f.FormKeyDown(dx::VK_F1, 0);
  EXPECT_EQ(f.PanelOn, 0);
  EXPECT_EQ(f.TickerOn, 0);
  f.FormKeyDown(dx::VK_F3, 0);
  EXPECT_TRUE(Step());
}

TEST_F(OtherFunctionKeys, MusicStoppedByF11StaysOffWhenALevelLoads) {
  WriteFile(progDir_ + "背景音乐.wav", dx::EncodeWave(std::vector<int16_t>(400, 100), 22050, 2));
  TMainForm& f = Start();
  auto musicPlaying = [&] {
    for (const auto& e : backend_.audio.log)
      if (e.kind == dx::RecordingAudio::Entry::Play && e.name == "背景音乐" && backend_.audio.playing.count(e.voice))
        return true;
    return false;
  };
  ASSERT_TRUE(musicPlaying());
  f.SnowOn = 0;
  WriteFile(progDir_ + "MAP001.map", LevelBytes().Header().Text("").I32(0).I32(0).I32(0).b);
  f.SwitchScene(ScenePlaying);  // the load stops the music and starts it again
  EXPECT_TRUE(musicPlaying());
  f.FormKeyDown(dx::VK_F11, 0);
  EXPECT_FALSE(musicPlaying());
  f.SwitchScene(SceneTitle);
  f.SwitchScene(ScenePlaying);
  EXPECT_FALSE(musicPlaying());
  f.FormKeyDown(dx::VK_F11, 0);
  EXPECT_TRUE(musicPlaying());
}

}  // namespace
