#pragma once
// An aircraft of either side: flies from the left edge to the right in a formation, fires fans of
// missiles ahead, cannot be hit, and takes its missiles in flight with it when it leaves.
#include "game/Tank.h"

class THelpPlane : public TTank {
 public:
  explicit THelpPlane(dx::TSprite* AParent);
  void MoveSelf(int MoveCount) override;

 protected:
  const char* ShellPicture() const override { return "Mission"; }
  int ShellZ() const override { return 1; }
};
