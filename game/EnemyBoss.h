#pragma once
// The boss, last of a level's quota: it drifts toward a player's tank through everything and aims
// every shell at it.
#include "game/Tank.h"

class TEnemyBoss : public TTank {
 public:
  explicit TEnemyBoss(dx::TSprite* AParent);
  void MoveSelf(int MoveCount) override;

  // The tank the boss chases and aims at: player 1's, else player 2's, else none.
  const TTank* Target() const;

 protected:
  bool AimsShells() const override { return true; }
  double AimAngle(const TBullet& shell) const override;
};

// The aimed angle in 1/256 turns for a target dx to the right and dy above the shell.
double BossAimAngle(double dx, double dy);
