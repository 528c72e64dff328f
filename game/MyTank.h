#pragma once
// The tank a player steers: its keys, the offer of a life to the partner, the extra-life mark,
// steering by key priority, staying on the screen, and stopping at terrain with the corner slide.
#include <cstdint>

#include "game/Tank.h"

class TMyTank : public TTank {
 public:
  // The player defaults by difficulty, player 1's keys, and the hidden power-up when its key
  // combination is down on the keyboard at this moment.
  explicit TMyTank(dx::TSprite* AParent);
  ~TMyTank() override;

  void MoveSelf(int MoveCount) override;
  // Stops the tank at terrain tanks cannot pass, snaps it to the grid and slides it past corners
  // it only grazes.
  void HandleCollision(dx::TSprite* Other, bool& CollisionDone) override;

  // Gives the tank player 2's keys.
  void UsePlayer2Keys();

  uint8_t KeyFire = 4;
  uint8_t KeyUp = 0;
  uint8_t KeyDown = 1;
  uint8_t KeyLeft = 2;
  uint8_t KeyRight = 3;
  uint8_t KeyGiveOff = 13;
  uint8_t KeyGiveOn = 11;
  uint8_t GiveLife = 0;
  int32_t RankLevel = 0;

 private:
  bool Held(uint8_t state) const;
};

// True when every key of the hidden power-up's combination is down on the keyboard.
class TMainForm;
bool HiddenPowerUpHeld(TMainForm& form);
