/*
 * Builds terrain sprites and snow flakes. Each flake drifts with the form's wind and falls by its
 * Depth. A flake that leaves the screen is marked dead and replaced at the top, so the number of
 * flakes stays the same.
 */
#include "game/Terrain.h"

#include "game/Main2.h"

TTerrSprite::TTerrSprite(dx::TSprite* AParent) : dx::TImageSprite(AParent) {
  PosX = 100;
  PosY = 100;
}

TScrollBackground2* MakeSnowFlake(TMainForm& form, bool anyHeight) {
  auto* flake = new TScrollBackground2(&form.SpriteEngine);
  const char* name;
  if (form.RandomReal() < 0.3)
    name = "Snow0";
  else if (form.RandomReal() <= 0.7)
    name = "Snow2";
  else
    name = "Snow1";
  flake->SpriteImage = form.ImageList.FindPicture(name);
  flake->ResizeMap(1, 1);
  flake->PosX = form.RandomInt(form.W());
  flake->PosY = anyHeight ? form.RandomInt(form.H()) : 0;
  flake->SetZOrder(8);
  flake->Depth = 2 + form.RandomInt(6);
  return flake;
}

void TScrollBackground2::MoveSelf(int MoveCount) {
  dx::TBackgroundSprite::MoveSelf(MoveCount);
  TMainForm* form = FormOf(this);
  if (form == nullptr || Depth == 0) return;
  // With Depth 3 a flake moves 1 pixel sideways and about 2.67 down per tick.
  if (form->WindDir == 0)
    PosX -= Depth / 3;
  else
    PosX += Depth / 3;
  PosY += 8 / Depth;
  // A flake is kept only while inside the bottom and both side edges.
  if (PosY <= form->H() && 0 <= PosX && PosX <= form->W()) return;
  MarkDead();
  MakeSnowFlake(*form, false);
}
