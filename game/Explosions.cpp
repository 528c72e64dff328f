/*
 * Builds the three explosion kinds on one base class. The constructor finds the picture by name on
 * the owning form and sizes the box to it, and each move step counts Life down to death.
 */
#include "game/Explosions.h"

#include "game/Main2.h"

TExplosionBase::TExplosionBase(dx::TSprite* AParent, const char* picture, int32_t life)
    : dx::TImageSprite(AParent) {
  TMainForm* form = FormOf(this);
  if (form != nullptr) SpriteImage = form->ImageList.FindPicture(picture);
  if (SpriteImage != nullptr) {
    BoxWidth = SpriteImage->Width();
    BoxHeight = SpriteImage->Height();
  }
  Life = life;
  FrameCount = SpriteImage != nullptr ? SpriteImage->PatternTotal() : 0;
  FrameLoop = true;
  FrameSpeed = 0.015;
  // Without a form, or without a picture, the animation starts at frame 0; otherwise the form
  // picks a random start frame.
  FramePos = form != nullptr ? form->RandomInt(FrameCount) : 0;
}

void TExplosionBase::MoveSelf(int MoveCount) {
  dx::TImageSprite::MoveSelf(MoveCount);
  Life -= 1;
  // With Life 15, the sprite is marked dead on its 16th move step.
  if (Life < 0) MarkDead();
}

TExplosion::TExplosion(dx::TSprite* AParent) : TExplosionBase(AParent, "Explosion", 15) {}
TExplosionBig::TExplosionBig(dx::TSprite* AParent) : TExplosionBase(AParent, "BigExplosion", 60) {}
TExplosionRed::TExplosionRed(dx::TSprite* AParent) : TExplosionBase(AParent, "ExplosionRed", 45) {}
