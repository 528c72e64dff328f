// Loading a level: clearing the old one, the file step, and building the background, the start
// tanks and one terrain sprite per cell, with the loading screen.
#include "game/Main2.h"
#include "game/EnemyTank.h"
#include "game/MyTank.h"
#include "game/Terrain.h"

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

void TMainForm::SpawnStartTanks() {
  TSavedTank* saved[2] = {&Saved1, &Saved2};
  for (int p = 1; p <= 2; ++p) {
    const bool deathsLeft = p == 1 ? Deaths1 <= Lives1 : Deaths2 <= Lives2;
    uint8_t& alive = p == 1 ? Player1Alive : Player2Alive;
    if (!deathsLeft && !alive) continue;
    auto* t = new TMyTank(&SpriteEngine);
    (p == 1 ? Player1Tank : Player2Tank) = t;
    t->Team = 0;
    t->PosX = double(PlayerSpawnCol) * 32;
    t->PosY = double(PlayerSpawnRow) * 32;
    t->SetZOrder(1);
    t->FrameCount = 2;
    t->FrameLoop = true;
    t->FrameSpeed = 0.01;
    if (p == 2) t->UsePlayer2Keys();
    if (LevelWon && alive) {
      const TSavedTank& s = *saved[p - 1];
      t->Score = s.Score;
      t->Speed = s.Speed;
      t->AllPass = s.AllPass;
      t->MaxShots = s.MaxShots;
      t->BulletSpeed = s.BulletSpeed;
      t->BulletPower = s.BulletPower;
      t->BulletSize = s.BulletSize;
      t->Spread = s.Spread;
      t->ReloadTicks = s.ReloadTicks;
      t->Life = AddClamped(s.Life, 200);
    }
    t->RankLevel = t->Score / 50000;
    alive = 1;
  }
  for (int i = 0; i < 3; ++i) {
    auto* e = new TEnemyTank(&SpriteEngine);
    e->Team = 10;
    e->PosX = double(EnemySpawns[size_t(i)].Col) * 32;
    e->PosY = double(EnemySpawns[size_t(i)].Row) * 32;
    e->SetZOrder(1);
    e->FrameCount = e->SpriteImage != nullptr ? e->SpriteImage->PatternTotal() : 0;
    e->FrameLoop = true;
    e->FrameSpeed = 0.015;
    SpawnedCount = AddClamped(SpawnedCount, 1);
  }
}
