/*
 * Computes the level quota and builds the status and score lines from the game state, naming the
 * rank from a table indexed by score.
 */
#include "game/GameState.h"

#include <algorithm>
#include <limits>

namespace {
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

int32_t TGameState::Quota() const {
  // Example: level 3, difficulty 5 and base 10 give a quota of 25.
  return Clamp32(int64_t(LevelNo) * Difficulty + BaseEnemyCount);
}

const std::array<std::string, 10> RankTitles = {
    "入伍新兵☆",
    "坦克战士☆★",
    "坦克排长☆★☆",
    "坦克连长☆★☆★",
    "坦克团长☆★☆★☆",
    "坦克师长☆★☆★☆★",
    "坦克司令☆★☆★☆★☆",
    "坦克皇后☆★☆★☆★☆★",
    "坦克皇帝☆★☆★☆★☆★☆",
    "坦克战神☆★☆★☆★☆★☆★☆",
};

int RankOf(int32_t score) {
  // A negative score would index before the table: it ranks as 0.
  return std::clamp(score / 50000, 0, 9);
}

std::string StatusLineText(const TGameState& s) {
  // The difference is taken in 64 bits so it cannot overflow, and a kill count above the quota
  // shows as a negative count.
  const int64_t left = int64_t(s.Quota()) - s.KilledCount;
  return "   Alt+F4：退出  敌方坦克数：" + std::to_string(left) + " (关卡：" +
         std::to_string(s.LevelNo) + ")";
}

std::string ScoreLineText(int player, int32_t score) {
  return "Player" + std::to_string(player) + "得分=" + std::to_string(score) +
         "  级别=" + RankTitles[size_t(RankOf(score))];
}
