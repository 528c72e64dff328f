// The title and level-end scenes: leaving them, the level-number rules, rank titles, and the
// screens themselves (rendered to PNG for a look).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/Terrain.h"
#include "platform/dx/Types.h"
#include "tests/support/ShadowedText.h"
#include "tests/game/FormFixture.h"
#include "tests/game/LevelBytes.h"

namespace {

TEST(RankTitles, ChangeAtEachFiftyThousandAndStopAtTheNinth) {
  const struct {
    int32_t score;
    const char* title;
  } table[] = {
      {0, "入伍新兵☆"},          {49999, "入伍新兵☆"},
      {50000, "坦克战士☆★"},     {99999, "坦克战士☆★"},
      {100000, "坦克排长☆★☆"},  {399999, "坦克皇后☆★☆★☆★☆★"},
      {400000, "坦克皇帝☆★☆★☆★☆★☆"},
      {449999, "坦克皇帝☆★☆★☆★☆★☆"},
      {450000, "坦克战神☆★☆★☆★☆★☆★☆"},
      {2147483647, "坦克战神☆★☆★☆★☆★☆★☆"},
      {-50000, "入伍新兵☆"},
  };
  for (const auto& row : table)
    EXPECT_EQ(RankTitles[size_t(RankOf(row.score))], row.title) << row.score;
  EXPECT_EQ(ScoreLineText(2, 0), "Player2得分=0  级别=入伍新兵☆");
  EXPECT_EQ(ScoreLineText(1, 50000), "Player1得分=50000  级别=坦克战士☆★");
}

using TitleScene = FormFixture;

TEST_F(TitleScene, SpaceClearsTheSpritesPlaysPausesAndStartsTheLevel) {
  TMainForm& f = Start();
  new TTerrSprite(&f.SpriteEngine);
  for (int i = 0; i < 5; ++i) f.RunTick();
  EXPECT_EQ(f.Scene, SceneTitle);
  backend_.clock.sleeps.clear();
  backend_.PressKey(dx::VK_SPACE);
  f.SnowOn = 0;
  f.RunTick();
  EXPECT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(f.Tick, 0);
  EXPECT_EQ(f.SpriteEngine.SpriteCount(), 0);
  EXPECT_EQ(PlaysOf("SceneMov"), 1);
  EXPECT_EQ(backend_.clock.sleeps, std::vector<uint32_t>{200});
  EXPECT_FALSE(f.DXInput.States.Contains(dx::InputButton1));
}

TEST_F(TitleScene, SoundOffSilencesTheSceneSound) {
  TMainForm& f = Start();
  f.FormKeyDown(dx::VK_F12, 0);
  backend_.PressKey(dx::VK_SPACE);
  f.RunTick();
  EXPECT_EQ(f.Scene, ScenePlaying);
  EXPECT_EQ(PlaysOf("SceneMov"), 0);
}

using LevelEnd = FormFixture;

TEST_F(LevelEnd, ChoosesTheNextLevelFileByTheResult) {
  const struct {
    const char* what;
    bool won;
    int32_t level;
    std::vector<int> files;  // level files that exist
    int32_t levelAfter;
    const char* fileAfter;   // relative to the program folder
    bool scoresReset;
  } table[] = {
      {"won, next file exists", true, 1, {1, 2}, 2, "MAP002.map", false},
      {"won, next file missing", true, 2, {1, 2}, 1, "MAP001.map", false},
      {"won, no files at all", true, 5, {}, 1, "MAP001.map", false},
      {"won, next file in other case", true, 1, {-2}, 2, "MAP002.map", false},
      {"lost: same file, next number", false, 3, {3, 4}, 4, "MAP003.map", true},
  };
  // The players' panel copies each new tank's score into the saved one as it draws, which would
  // hide a reset that did not happen: every row runs with the panel on and with it off.
  for (const auto& row : table) {
    for (const uint8_t panel : {1, 0}) {
      SCOPED_TRACE(testing::Message() << row.what << (panel ? ", panel on" : ", panel off"));
      std::filesystem::remove_all(progDir_);
      std::filesystem::create_directories(progDir_);
      for (int n : row.files)
        WriteFile(progDir_ + (n > 0 ? LevelFileName(n) : "map00" + std::to_string(-n) + ".MAP"),
                  LevelBytes().Header().I32(0).I32(0).I32(0).I32(0).b);
      backend_ = dx::HeadlessBackend();
      TMainForm& f = Start();
      f.PanelOn = panel;
      f.SwitchScene(SceneLevelEnd);
      f.LevelWon = row.won ? 1 : 0;
      f.LevelNo = row.level;
      f.MapFile = f.ExeDir + LevelFileName(row.level);
      f.Saved1.Score = 70000;
      f.Saved2.Score = 10;
      // Both players had a tank at the end, so a won level carries their scores into the next.
      f.Player1Alive = 1;
      f.Player2Alive = 1;
      f.Deaths1 = 2;
      f.Deaths2 = 3;
      f.RunTick();
      EXPECT_EQ(f.Scene, SceneLevelEnd);
      backend_.clock.sleeps.clear();
      backend_.PressKey(dx::VK_SPACE);
      f.RunTick();
      EXPECT_EQ(f.Scene, ScenePlaying);
      EXPECT_EQ(f.LevelNo, row.levelAfter);
      EXPECT_EQ(f.MapFile, progDir_ + row.fileAfter);
      EXPECT_EQ(f.Saved1.Score, row.scoresReset ? 0 : 70000);
      EXPECT_EQ(f.Saved2.Score, row.scoresReset ? 0 : 10);
      EXPECT_EQ(f.Deaths1, row.scoresReset ? 0 : 2);
      EXPECT_EQ(f.Deaths2, row.scoresReset ? 0 : 3);
      EXPECT_EQ(backend_.clock.sleeps.front(), 200u);
      form_.reset();
    }
  }
}

// ---- the screens, rendered for a look ----

class Screens : public FormFixture {
 protected:
  void Pictures() {
    // Stand-in scene pictures: a dark blue backdrop, a framed logo, green and red results.
    WriteBmp(cwdDir_ + "背景1.BMP", 1024, 768, 0x102040, 0x3060A0);
    WriteBmp(cwdDir_ + "标题.BMP", 400, 120, 0xC08020, 0xFFFFFF);
    WriteBmp(cwdDir_ + "胜利.BMP", 200, 80, 0x20A040, 0xFFFFFF);
    WriteBmp(cwdDir_ + "失败.BMP", 200, 80, 0xA02020, 0xFFFFFF);
  }
};

// Whether a picture whose long axis is `half` pixels each side of the screen's middle lies turned
// by `turn` (1/256 of a full turn) in exactly one sense: both ends of its axis, 10 pixels in,
// differ from the backdrop in that sense, and not both in the other.
bool ShowsTurnedBy(const dx::TDirectDrawSurface& s, int half, int turn, uint32_t backdrop) {
  const double a = 2 * std::numbers::pi * turn / 256, r = half - 10;
  const int dx = int(std::lround(r * std::cos(a))), dy = int(std::lround(r * std::sin(a)));
  const auto covered = [&](int sense) {
    return s.PixelRGB(512 + dx, 384 + sense * dy) != backdrop && s.PixelRGB(512 - dx, 384 - sense * dy) != backdrop;
  };
  return covered(1) != covered(-1);
}

TEST_F(Screens, TitleShowsBackdropTurningLogoStatusAndTicker) {
  Pictures();
  WriteText(progDir_ + "操作帮助.TXT", "F1: ticker  F3: pause  Space: start\r\n");
  TMainForm& f = Start();
  backend_.mouse = {600, 500};
  for (int i = 0; i < 20; ++i) f.RunTick();  // Tick 20: turned and partly faded
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  const uint32_t backdrop = dx::RGB565ToRGB(dx::ColorTo565(dx::RGBToColor(0x102040)));
  EXPECT_EQ(s.PixelRGB(50, 300), backdrop);
  EXPECT_NE(s.PixelRGB(512, 384), backdrop);  // the logo's middle, blended
  EXPECT_TRUE(ShowsTurnedBy(s, 200, f.Tick, backdrop)) << "the 400-pixel logo turned by " << f.Tick;
  EXPECT_EQ(dxtest::ShadowedTextMismatch(s, 3, 3, StatusLineText(f), 12), "");
  if (const std::string look = testsupport::LookPath("game-title.png"); !look.empty()) {
    EXPECT_TRUE(s.SaveToFile(look));
  }
  // At a quarter turn the logo is not drawn at all.
  while (f.Tick % 256 != 63) f.RunTick();
  f.RunTick();
  EXPECT_EQ(f.Tick % 256, 64);
  EXPECT_EQ(s.PixelRGB(512, 384), backdrop);
}

TEST_F(Screens, LevelEndShowsResultAndBothScoreLines) {
  Pictures();
  TMainForm& f = Start();
  f.SwitchScene(SceneLevelEnd);
  f.LevelWon = 1;
  f.Saved1.Score = 123456;
  f.Tick = 10;
  f.RunTick();
  const dx::TDirectDrawSurface& s = f.DXDraw.Surface();
  if (const std::string look = testsupport::LookPath("game-levelend.png"); !look.empty()) {
    EXPECT_TRUE(s.SaveToFile(look));
  }
  // The result picture (200 pixels wide) turns by 3/256 of a full turn per tick.
  const uint32_t backdrop = dx::RGB565ToRGB(dx::ColorTo565(dx::RGBToColor(0x102040)));
  EXPECT_TRUE(ShowsTurnedBy(s, 100, f.Tick * 3, backdrop)) << "turned by " << f.Tick * 3;
  EXPECT_FALSE(ShowsTurnedBy(s, 100, f.Tick, backdrop));
  // Both lines lie wholly below the logo, one empty line apart, each centred, black with a
  // yellow copy one pixel right and down (so the shadow is up and left), on a darkened band.
  dx::TDirectDrawSurface scratch(8, 8);
  dx::TCanvas c(&scratch);
  c.Font.Name = "宋体";
  c.Font.Size = 16;
  const std::string line1 = "Player1得分=123456  级别=坦克排长☆★☆";
  const std::string line2 = "Player2得分=0  级别=入伍新兵☆";
  const int th = c.TextHeight(line1);
  ASSERT_GT(th, 0);
  const int logoBottom = (768 + f.ImageList.FindPicture("Logo")->Height()) / 2;
  const int x1 = (1024 - c.TextWidth(line1)) / 2, x2 = (1024 - c.TextWidth(line2)) / 2;
  const int y1 = logoBottom + th, y2 = y1 + 2 * th;
  EXPECT_EQ(dxtest::ShadowedTextMismatch(s, x1 + 1, y1 + 1, line1, 16, -1), "");
  EXPECT_EQ(dxtest::ShadowedTextMismatch(s, x2 + 1, y2 + 1, line2, 16, -1), "");
  for (const auto& [x, y] : {std::pair{x1 - 4, y1}, std::pair{x2 - 4, y2 + th}})
    EXPECT_LT(s.PixelRGB(x, y) & 0xFF, (backdrop & 0xFF) / 2) << "no dark band at " << x << ", " << y;
}

}  // namespace
