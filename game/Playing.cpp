// The playing scene: entering and leaving it, its tick (the engine step, wind, formations, gems,
// enemy and boss spawns, the partner revival) and the level-result test that ends every tick.
#include "game/EnemyBoss.h"
#include "game/EnemyTank.h"
#include "game/Gem.h"
#include "game/Main2.h"
#include "game/MyTank.h"
#include "game/Terrain.h"

void TGameSpriteEngine::SpriteFreed(dx::TSprite* sprite) {
  if (Form == nullptr) return;
  if (sprite == Form->Player1Tank) Form->Player1Tank = nullptr;
  if (sprite == Form->Player2Tank) Form->Player2Tank = nullptr;
  if (sprite == Form->BackgroundSprite) Form->BackgroundSprite = nullptr;
}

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
  if (RandomReal() < 0.005) WindDir = OppositeDir(WindDir);
  // Formations: seven enemy planes every 18,000 ticks, nine of the players' every 27,000.
  const int32_t t = Tick;
  if (t % 18000 == 17999) {
    CallHelpPlanes(10, 7);
    PlayWave("飞机声");
  }
  if (t % 27000 == 26999) {
    CallHelpPlanes(0, 9);
    PlayWave("飞机声");
  }
  if (RandomReal() < GemChance && GemCount < 100) {
    new TGemSprite(&SpriteEngine);
    GemCount += 1;
  }
  const int32_t q = Quota();
  const bool spawnTick = SpawnInterval > 0 && t % SpawnInterval == SpawnInterval - 1;
  if (int64_t(SpawnedCount) < int64_t(q) - 1 && spawnTick) {
    auto* e = new TEnemyTank(&SpriteEngine);
    e->Team = 10;
    PlaceSpawned(*e);
    e->Kind = RandomInt(4);
  }
  if (int64_t(SpawnedCount) == int64_t(q) - 1 && spawnTick) {
    auto* boss = new TEnemyBoss(&SpriteEngine);
    boss->Team = 10;
    PlaceSpawned(*boss);
  }
  ReviveFallenPartner();
}

// An enemy or the boss on a random enemy spawn cell, half a picture right of and below its
// corner, blinking in.
void TMainForm::PlaceSpawned(TTank& tank) {
  const TSpawnCell& c = EnemySpawns[size_t(RandomInt(3))];
  const int pw = tank.SpriteImage != nullptr ? tank.SpriteImage->Width() : 0;
  const int ph = tank.SpriteImage != nullptr ? tank.SpriteImage->Height() : 0;
  tank.PosX = double(c.Col) * 32 + pw / 2;
  tank.PosY = double(c.Row) * 32 + ph / 2;
  tank.SetZOrder(1);
  tank.FrameCount = tank.SpriteImage != nullptr ? tank.SpriteImage->PatternTotal() : 0;
  tank.FrameLoop = true;
  tank.FrameSpeed = 0.01;
  SpawnedCount = AddClamped(SpawnedCount, 1);
}

// A player without a tank comes back when the partner offers a life and the pair has lives in
// hand; the giver pays with one of its own.
void TMainForm::ReviveFallenPartner() {
  if (int64_t(Lives1) + Lives2 + 1 < DeathTotal) return;
  if (Player1Tank == nullptr && Player2Tank != nullptr && Player2Tank->GiveLife) {
    ReEnterPlayer(1);
    Deaths2 = AddClamped(Deaths2, 1);
    Player1Tank->GiveLife = 0;
    Player2Tank->GiveLife = 0;
  }
  if (Player2Tank == nullptr && Player1Tank != nullptr && Player1Tank->GiveLife) {
    ReEnterPlayer(2);
    Deaths1 = AddClamped(Deaths1, 1);
    Player1Tank->GiveLife = 0;
    Player2Tank->GiveLife = 0;
  }
}

namespace {

void SaveTank(TSavedTank& s, const TMyTank& t) {
  s.Score = t.Score;
  s.Speed = t.Speed;
  s.Life = t.Life;
  s.AllPass = t.AllPass;
  s.MaxShots = t.MaxShots;
  s.BulletSpeed = t.BulletSpeed;
  s.BulletPower = t.BulletPower;
  s.BulletSize = t.BulletSize;
  s.Spread = t.Spread;
  s.ReloadTicks = t.ReloadTicks;
}

}  // namespace

void TMainForm::CheckLevelResult() {
  if (KilledCount >= Quota()) {
    KilledCount = 0;
    LevelWon = 1;
    PendingScene = SceneLevelEnd;
    PlayWave("SceneMov");
    // A player flagged alive whose tank does not exist saves nothing.
    if (Player1Alive && Player1Tank != nullptr) SaveTank(Saved1, *Player1Tank);
    if (Player2Alive && Player2Tank != nullptr) SaveTank(Saved2, *Player2Tank);
    Pause(500);
  }
  if (int64_t(Lives1) + Lives2 + 1 < DeathTotal && !Player1Alive && !Player2Alive) {
    KilledCount = 0;
    DeathTotal = 0;
    Deaths1 = 0;
    Deaths2 = 0;
    LevelWon = 0;
    Lives1 = StartLives;
    Lives2 = StartLives;
    PendingScene = SceneLevelEnd;
    PlayWave("SceneMov");
  }
}
