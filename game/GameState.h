#pragma once
// The game's switches, constants, counters, lives, scores and carried tank values. The main form
// holds one of these (no globals), so every test starts from a clean state. Values here are the
// "nothing set yet" zeros; TMainForm::FormCreate gives them their start values.
#include <array>
#include <cstdint>
#include <string>

#include "game/LevelFile.h"

namespace dx {
class TBackgroundSprite;
}
class TMyTank;

// Scene numbers.
enum : uint8_t { SceneNone = 0, SceneTitle = 1, ScenePlaying = 2, SceneLevelEnd = 3, SceneDifficulty = 4 };

// Score and the tank values one player carries into the next level.
struct TSavedTank {
  int32_t Score = 0;
  double Speed = 0;
  int32_t Life = 0;
  uint8_t AllPass = 0;
  int32_t MaxShots = 0;
  double BulletSpeed = 0;
  int32_t BulletPower = 0;
  int32_t BulletSize = 0;
  int32_t Spread = 0;
  int32_t ReloadTicks = 0;
};

struct TConfigItem {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::string Name;
};

struct TGameState : TLevelGlobals {
  std::string ExeDir;  // program folder, ending in '/'
  int32_t LevelNo = 0;
  int32_t Difficulty = 0;
  int32_t BaseEnemyCount = 0;
  int32_t KilledCount = 0;
  int32_t SpawnedCount = 0;
  int32_t SpawnInterval = 0;
  int32_t GemCount = 0;
  int32_t StartLives = 0;
  int32_t Lives1 = 0, Lives2 = 0;
  int32_t Deaths1 = 0, Deaths2 = 0;
  int32_t DeathTotal = 0;
  // The players' tanks and the level background: plain references to sprites the engine owns,
  // cleared by the engine's free hook whenever the sprite goes.
  TMyTank* Player1Tank = nullptr;
  TMyTank* Player2Tank = nullptr;
  uint8_t Player1Alive = 0, Player2Alive = 0;
  TSavedTank Saved1, Saved2;
  uint8_t LevelWon = 0;
  int32_t MaxLife = 0;
  uint8_t SlideTolerance = 0;
  int32_t GemLife = 0;
  double GemChance = 0;
  int32_t PowerUpTime = 0;
  double TurnChance = 0;
  uint8_t SnowOn = 0;
  uint8_t WindDir = 0;
  uint8_t SoundOn = 0;
  uint8_t MusicOn = 0;
  uint8_t PanelOn = 0;
  uint8_t TickerOn = 0;
  int32_t TickerLine = 0;
  int32_t TickerX = 0;
  std::array<TConfigItem, 3> ConfigItems{};
  int32_t LoadTotal = 0, LoadDone = 0;
  dx::TBackgroundSprite* BackgroundSprite = nullptr;

  // The quota of the current level: LevelNo x Difficulty + BaseEnemyCount, computed in 64 bits
  // and clamped to the 32-bit range, so large level numbers cannot overflow.
  int32_t Quota() const;
};

// Rank titles by score div 50000, at most 9.
extern const std::array<std::string, 10> RankTitles;
int RankOf(int32_t score);

// "   Alt+F4：退出  敌方坦克数：" + quota - killed + " (关卡：" + level + ")".
std::string StatusLineText(const TGameState& s);

// The level-end scene's score line of a player (1 or 2).
std::string ScoreLineText(int player, int32_t score);
