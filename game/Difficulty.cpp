// The difficulty screen and the mouse.
#include "game/Main2.h"
#include "game/MyTank.h"

namespace {

// The three choices, centred on the display, 128 x 32 each, 40 pixels apart.
void FillConfigItems(TMainForm& f) {
  static const char* const kNames[3] = {"CFGLow", "CFGMed", "CFGHigh"};
  for (int i = 0; i < 3; ++i) {
    TConfigItem& item = f.ConfigItems[size_t(i)];
    item.Name = kNames[i];
    item.Left = f.W() / 2 - 64;
    item.Top = f.H() / 2 - 40 + 40 * i;
    item.Right = item.Left + 128;
    item.Bottom = item.Top + 32;
  }
}

// Back to the covered scene. A pending level end stays pending: a won or lost level must still
// end, or its quota could never be met again.
void CloseDifficultyScreen(TMainForm& f) {
  f.Scene = f.SavedScene;
  if (f.PendingScene != SceneLevelEnd) f.PendingScene = 0;
}

}  // namespace

void TMainForm::TickDifficulty() {
  dx::TDirectDrawSurface& surface = DXDraw.Surface();
  DXDraw.FillSurface(0);
  if (dx::TPictureCollectionItem* star = ImageList.FindPicture("Star"))
    star->DrawPattern(surface, 0, 0, 0);
  if (dx::TPictureCollectionItem* frame = ImageList.FindPicture("边框")) {
    const int w = frame->Width(), h = frame->Height();
    frame->DrawScaled(surface, dx::Rect((W() - w) / 2, (H() - h) / 2, (W() + w) / 2, (H() + h) / 2),
                      0);
  }
  for (const TConfigItem& item : ConfigItems)
    if (dx::TPictureCollectionItem* picture = ImageList.FindPicture(item.Name))
      picture->DrawPattern(surface, item.Left, item.Top, 0);
  if (DXInput.States.Contains(dx::InputButton1)) CloseDifficultyScreen(*this);
}

void TMainForm::DXDrawMouseDown(dx::TMouseButton Button, dx::TShiftState, int X, int Y) {
  // The lookup comes first: a player tank under the point wins over a choice, even while the
  // screen hides the sprites.
  dx::TSprite* hit = SpriteEngine.SpriteAt(X, Y);
  if (Button == dx::mbRight && Scene != SceneDifficulty) {
    SavedScene = Scene;
    Scene = SceneDifficulty;
    FillConfigItems(*this);
    return;
  }
  if (dynamic_cast<TMyTank*>(hit) != nullptr) {
    PanelOn = 1;
    return;
  }
  if (Scene != SceneDifficulty) return;
  for (size_t i = 0; i < ConfigItems.size(); ++i) {
    const TConfigItem& item = ConfigItems[i];
    if (dx::PointInsideRect(dx::TPoint{X, Y}, dx::Rect(item.Left, item.Top, item.Right, item.Bottom))) {
      Difficulty = int32_t(i) + 1;
      CloseDifficultyScreen(*this);
      return;
    }
  }
}
