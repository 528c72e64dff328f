// The title scene and the level-end scene.
#include <cmath>
#include <cstdlib>

#include "game/Main2.h"

void TMainForm::TickTitle() {
  dx::TDirectDrawSurface& surface = DXDraw.Surface();
  if (dx::TPictureCollectionItem* star = ImageList.FindPicture("Star"))
    star->DrawPattern(surface, 0, 0, 0);
  if (dx::TPictureCollectionItem* logo = ImageList.FindPicture("Logo")) {
    // Turns once in 256 ticks and fades out and in twice per turn.
    const int alpha = int(std::trunc(std::fabs(dx::TableCos(Tick) * 255)));
    logo->DrawRotatedBlend(surface, W() / 2, H() / 2, logo->Width(), logo->Height(), 0, 0.5, 0.5,
                           Tick, alpha);
  }
  if (DXInput.States.Contains(dx::InputButton1)) {
    SpriteEngine.ClearChildren();
    PlayWave("SceneMov");
    Pause(200);
    SwitchScene(ScenePlaying);
    Tick = 0;
  }
}

void TMainForm::TickLevelEnd() {
  dx::TDirectDrawSurface& surface = DXDraw.Surface();
  DXDraw.FillSurface(0);
  if (dx::TPictureCollectionItem* star = ImageList.FindPicture("Star"))
    star->DrawPattern(surface, 0, 0, 0);
  if (dx::TPictureCollectionItem* logo = ImageList.FindPicture("Logo"))
    logo->DrawPattern(surface, (W() - logo->Width()) / 2, (H() - logo->Height()) / 2, 0);
  if (dx::TPictureCollectionItem* result = ImageList.FindPicture(LevelWon ? "胜利" : "失败")) {
    // Tick x 3 in 32 bits would overflow after a very long level: the angle only matters
    // modulo 256.
    const int angle = int((int64_t(Tick) * 3) % 256);
    result->DrawRotated(surface, W() / 2, H() / 2, result->Width(), result->Height(), 0, 0.5,
                        0.5, angle);
  }
  dx::TCanvas& c = DXDraw.SurfaceCanvas();
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 16;
  c.Font.Color = dx::clBlack;
  {
    const std::string line = ScoreLineText(1, Saved1.Score);
    const int tw = c.TextWidth(line), th = c.TextHeight(line);
    c.TextOut((W() - tw) / 2, H() / 2 - th, line);
    c.Font.Color = dx::clYellow;
    c.TextOut((W() - tw) / 2 + 1, H() / 2 - th + 1, line);
  }
  c.Font.Color = dx::clBlack;
  {
    const std::string line = ScoreLineText(2, Saved2.Score);
    const int tw = c.TextWidth(line), th = c.TextHeight(line);
    c.TextOut((W() - tw) / 2, H() / 2 + th, line);
    c.Font.Color = dx::clYellow;
    c.TextOut((W() - tw) / 2 + 1, H() / 2 + th + 1, line);
  }
  DXDraw.ReleaseCanvas();

  if (DXInput.States.Contains(dx::InputButton1)) {
    PlayWave("SceneMov");
    Pause(200);
    if (LevelNo < INT32_MAX) LevelNo += 1;
    if (LevelWon) {
      MapFile = ExeDir + LevelFileName(LevelNo);
      if (FindFileIgnoringCase(MapFile).empty()) {
        LevelNo = 1;
        MapFile = ExeDir + LevelFileName(LevelNo);
      }
    } else {
      Saved1.Score = 0;
      Saved2.Score = 0;
      Deaths1 = 0;
      Deaths2 = 0;
    }
    SwitchScene(ScenePlaying);
  }
}
