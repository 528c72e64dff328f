// The title scene and the level-end scene.
#include <algorithm>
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
  // The score lines, one empty line apart, go wholly below the logo (whose banner they would
  // otherwise cross), each on a dark band, yellow on a black shadow; on a screen too low for
  // that they end at its bottom edge.
  dx::TCanvas& c = DXDraw.SurfaceCanvas();
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 16;
  const std::string lines[2] = {ScoreLineText(1, Saved1.Score), ScoreLineText(2, Saved2.Score)};
  const int th = c.TextHeight(lines[0]);
  const dx::TPictureCollectionItem* logo = ImageList.FindPicture("Logo");
  const int logoBottom = logo != nullptr ? (H() + logo->Height()) / 2 : H() / 2;
  const int top = std::min(logoBottom + th, H() - 4 * th);
  for (int i = 0; i < 2; ++i) {
    const int x = (W() - c.TextWidth(lines[i])) / 2, y = top + 2 * i * th;
    DarkenBehind(c, x, y, lines[i]);
    c.Font.Color = dx::clBlack;
    c.TextOut(x, y, lines[i]);
    c.Font.Color = dx::clYellow;
    c.TextOut(x + 1, y + 1, lines[i]);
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
