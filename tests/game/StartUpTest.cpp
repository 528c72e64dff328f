// Start-up: the state table, the seeding, the files read at start and the reports of what is
// missing.
#include <gtest/gtest.h>

#include "platform/text/Text.h"
#include "tests/game/FormFixture.h"

namespace {

using StartUp = FormFixture;

// Every value is compared as a double so one table can hold integers, flags and reals. GemChance
// and TurnChance are compared exactly, so they must be stored as those literals.
TEST_F(StartUp, SetsEveryValueOfTheStateTable) {
  TMainForm& f = Start(true);
  const struct {
    const char* name;
    double actual, expected;
  } table[] = {
      {"Scene", double(f.Scene), 1},          {"SavedScene", double(f.SavedScene), 0},
      {"PendingScene", double(f.PendingScene), 0}, {"Tick", double(f.Tick), 0},
      {"CursorFrame", double(f.CursorFrame), 0}, {"LevelNo", double(f.LevelNo), 1},
      {"Difficulty", double(f.Difficulty), 0}, {"BaseEnemyCount", double(f.BaseEnemyCount), 20},
      {"KilledCount", double(f.KilledCount), 0}, {"SpawnedCount", double(f.SpawnedCount), 0},
      {"SpawnInterval", double(f.SpawnInterval), 90}, {"GemCount", double(f.GemCount), 0},
      {"StartLives", double(f.StartLives), 5}, {"Lives1", double(f.Lives1), 5},
      {"Lives2", double(f.Lives2), 5},        {"Deaths1", double(f.Deaths1), 0},
      {"Deaths2", double(f.Deaths2), 0},      {"DeathTotal", double(f.DeathTotal), 0},
      {"Player1Alive", double(f.Player1Alive), 0}, {"Player2Alive", double(f.Player2Alive), 0},
      {"LevelWon", double(f.LevelWon), 0},    {"MaxLife", double(f.MaxLife), 2000},
      {"SlideTolerance", double(f.SlideTolerance), 10}, {"GemLife", double(f.GemLife), 900},
      {"GemChance", f.GemChance, 0.005},      {"PowerUpTime", double(f.PowerUpTime), 300},
      {"TurnChance", f.TurnChance, 0.06},     {"SnowOn", double(f.SnowOn), 1},
      {"WindDir", double(f.WindDir), 0},      {"SoundOn", double(f.SoundOn), 1},
      {"MusicOn", double(f.MusicOn), 1},      {"PanelOn", double(f.PanelOn), 1},
      {"TickerOn", double(f.TickerOn), 1},    {"TickerLine", double(f.TickerLine), 0},
      {"TickerX", double(f.TickerX), 512},    {"LoadTotal", double(f.LoadTotal), 0},
      {"LoadDone", double(f.LoadDone), 0},    {"Saved1.Score", double(f.Saved1.Score), 0},
      {"Saved2.Score", double(f.Saved2.Score), 0}, {"PlayerSpawnCol", double(f.PlayerSpawnCol), 0},
      {"Quota", double(f.Quota()), 20},
  };
  for (const auto& row : table) EXPECT_EQ(row.actual, row.expected) << row.name;
  // The map file is looked for in the program folder, and the window caption shows its full path.
  EXPECT_EQ(f.ExeDir, progDir_);
  EXPECT_EQ(f.MapFile, progDir_ + "MAP001.map");
  EXPECT_EQ(backend_.Caption(), f.MapFile);
  EXPECT_EQ(f.Player1Tank, nullptr);
  EXPECT_EQ(f.BackgroundSprite, nullptr);
  ASSERT_NE(f.Layer1, nullptr);
  ASSERT_NE(f.Layer3, nullptr);
  EXPECT_EQ(f.Layer1->Count() + f.Layer2->Count() + f.Layer3->Count(), 0);
  // Seeded once, from the clock reading, and no draw made during start-up.
  EXPECT_EQ(script_.seeds, 1);
  EXPECT_EQ(script_.lastSeed, 4242u);
  EXPECT_TRUE(script_.draws.empty());
  EXPECT_TRUE(f.DXTimer.Enabled());
  EXPECT_EQ(f.ImageList.PictureAt(0)->Name, "Star");
  EXPECT_EQ(f.DXImageList.Count(), 3);
}

TEST_F(StartUp, ReportsMissingFilesAndStillReachesTheTitle) {
  // The failed audio open must not stop start-up. Each missing scene picture, the missing music
  // wave and the sound device must each be named in some report.
  backend_.audio.failOpen = true;
  TMainForm& f = Start();
  EXPECT_EQ(f.Scene, SceneTitle);
  // A name only has to appear somewhere in a report, so the wording around it may change.
  auto reported = [&](const std::string& what) {
    for (const auto& r : reports_)
      if (r.find(what) != std::string::npos) return true;
    return false;
  };
  for (const char* what : {"背景1.BMP", "标题.BMP", "胜利.BMP", "失败.BMP", "边框1.BMP",
                           "背景音乐.wav", "sound device"})
    EXPECT_TRUE(reported(what)) << what;
  // The music item exists, looped, though it has no wave; the music is silent.
  const int music = f.DXWaveList.IndexOfName("背景音乐");
  ASSERT_GE(music, 0);
  EXPECT_TRUE(f.DXWaveList.WaveAt(music)->Looped());
  EXPECT_TRUE(backend_.audio.log.empty());
  // The ticks still run and draw.
  EXPECT_TRUE(Step());
  EXPECT_EQ(backend_.presents, 1);
}

TEST_F(StartUp, ScenePicturesComeFromTheCurrentFolderElseTheProgramFolder) {
  // Different sizes in the two folders (64 against 80) show which file was loaded. The lower-case
  // extension is still found.
  WriteBmp(cwdDir_ + "背景1.BMP", 64, 48, 0x102030, 0x102030);
  WriteBmp(progDir_ + "背景1.BMP", 80, 60, 0x405060, 0x405060);  // shadowed by the current one
  WriteBmp(progDir_ + "标题.bmp", 40, 20, 0xFF0000, 0xFF0000);   // letter case ignored
  TMainForm& f = Start();
  dx::TPictureCollectionItem* star = f.ImageList.FindPicture("Star");
  ASSERT_NE(star, nullptr);
  // PictureWidth reports the loaded file, while Width and Height stay at the backdrop's 1024 ×
  // 768.
  EXPECT_EQ(star->PictureWidth(), 64);
  // The backdrop keeps its 1024 x 768 pattern whatever the file's size.
  EXPECT_EQ(star->Width(), 1024);
  EXPECT_EQ(star->Height(), 768);
  dx::TPictureCollectionItem* logo = f.ImageList.FindPicture("Logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->PictureWidth(), 40);
  EXPECT_TRUE(logo->HasSurface());
  // A picture whose file is absent still has an item, which FindPicture returns, only without a
  // picture.
  EXPECT_FALSE(f.ImageList.FindPicture("胜利")->HasPicture());
}

TEST_F(StartUp, LoadsTheHelpTextLineByLineFromGbk) {
  // The text mixes CRLF and LF endings and holds one blank line. Both endings split lines, the
  // blank line stays as an empty string, and the final break adds no extra line.
  WriteText(progDir_ + "操作帮助.TXT", text::Utf8ToGbk("第一行：方向键\r\nsecond\n\r\n第四行\r\n"));
  TMainForm& f = Start();
  const std::vector<std::string> want = {"第一行：方向键", "second", "", "第四行"};
  EXPECT_EQ(f.memo, want);
}

TEST_F(StartUp, StartsTheMusicLoopedWhenItsFileIsThere) {
  // The built-in "SceneMov" wave stands in for a music file.
  Make();
  const int i = form_->DXWaveList.IndexOfName("SceneMov");
  ASSERT_GE(i, 0);
  WriteFile(progDir_ + "背景音乐.wav", form_->DXWaveList.WaveAt(i)->Wave());
  form_->FormCreate();
  ASSERT_FALSE(backend_.audio.log.empty());
  // The music is played under its name without extension, and looped.
  EXPECT_EQ(backend_.audio.log.back().name, "背景音乐");
  EXPECT_TRUE(backend_.audio.log.back().looped);
}

}  // namespace
