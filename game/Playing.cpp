// The playing scene's frame: entering and leaving it, its per-tick engine step, and loading a
// level file. The actors (tanks, shells, gems, planes), the level build, the players' panel, the
// difficulty screen and the level-result test come with the playing scene; their call sites are
// here.
#include "game/Main2.h"
#include "game/Terrain.h"

void TMainForm::EnterPlaying() {
  KilledCount = 0;
  GemCount = 0;
  Tick = 0;
  LoadMap(MapFile);  // may end the tick with a silent abort
  Tick = 0;
  if (SnowOn)
    for (int i = 0; i < 100; ++i) MakeSnowFlake(*this, true);
}

void TMainForm::LeavePlaying() {
  SpriteEngine.ClearChildren();
  Player1Tank = nullptr;
  Player2Tank = nullptr;
  BackgroundSprite = nullptr;
}

void TMainForm::TickPlaying() {
  SpriteEngine.MoveAll(16);
  SpriteEngine.FreeDead();
  DXDraw.FillSurface(0);
  if (PendingScene == 0) SpriteEngine.DrawAll();
  // Wind: flips about once every 200 ticks.
  if (RandomReal() < 0.005) WindDir = WindDir == 0 ? 1 : 0;
  // Help planes, gems, enemy spawns, the boss and partner revival follow here.
}

void TMainForm::TickDifficulty() {
  // The difficulty screen's step.
}

void TMainForm::DXDrawMouseDown(dx::TMouseButton, dx::TShiftState, int, int) {
  // The difficulty screen and the click on a player tank.
}

void TMainForm::CheckLevelResult() {
  // The level-won and game-over test, at the end of every tick.
}

void TMainForm::DrawPlayerPanel() {
  // The players' panel of the playing scene.
}

void TMainForm::ClearLevel() {
  SpriteEngine.ClearChildren();
  ClearLayers();
  Player1Tank = nullptr;
  Player2Tank = nullptr;
  BackgroundSprite = nullptr;
  while (DXImageList.Count() > 3) DXImageList.Delete(DXImageList.Count() - 1);
}

void TMainForm::LoadMap(const std::string& FileName) {
  ClearLevel();
  Host.SetCaption(FileName);
  DXWaveList.StopPlayback(DXWaveList.FindWave("背景音乐"));
  PlayWave("飞机声");
  // A missing file builds nothing and leaves the music off; a rejected one beeps as the reader
  // says and ends the tick with a silent abort.
  if (!ReadLevelFile(FileName, *this, [this] { Host.Beep(); })) return;
  SpawnedCount = 0;
  BuildLevel();
  if (MusicOn) DXWaveList.StartPlayback(DXWaveList.FindWave("背景音乐"));
}

void TMainForm::BuildLevel() {
  // The level build: background, start tanks and one terrain sprite per cell.
}
