// The players' panel at the top of the playing scene (life icons, score, life bar) and the extra
// life earned with every new multiple of 50,000 points.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/Main2.h"
#include "game/MyTank.h"

namespace {

struct PanelPlayer {
  uint8_t alive;
  TMyTank* tank;  // nullptr when the player has none, also while flagged alive
  int32_t& lives;
  int32_t& deaths;
  TSavedTank& saved;
  int x0;
  dx::TColor barColor;
};

void GrantExtraLife(PanelPlayer& p) {
  if (!p.alive || p.tank == nullptr) return;
  const int32_t r = p.tank->Score / 50000;
  if (r == p.tank->RankLevel) return;
  p.tank->RankLevel = r;
  if (p.deaths > 0)
    p.deaths -= 1;
  else
    p.lives = AddClamped(p.lives, 1);
  p.lives = std::min(p.lives, 10);
}

}  // namespace

void TMainForm::DrawPlayerPanel() {
  PanelPlayer players[2] = {
      {Player1Alive, Player1Alive ? Player1Tank : nullptr, Lives1, Deaths1, Saved1, 3, dx::clRed},
      {Player2Alive, Player2Alive ? Player2Tank : nullptr, Lives2, Deaths2, Saved2, W() / 2,
       dx::clYellow}};
  for (PanelPlayer& p : players) GrantExtraLife(p);
  if (!PanelOn) return;

  for (PanelPlayer& p : players) {
    const bool offering = p.tank != nullptr && p.tank->GiveLife;
    dx::TPictureCollectionItem* icon = ImageList.FindPicture(offering ? "SmallTank1" : "SmallTank2");
    const int64_t n = int64_t(p.lives) - p.deaths;
    // Icons beyond the screen's right edge would not show anyway.
    const int64_t shown = std::min<int64_t>(n, W() / 16 + 1);
    if (icon != nullptr)
      for (int64_t i = 0; i < shown; ++i)
        icon->DrawPattern(DXDraw.Surface(), p.x0 + 16 * int(i), 28, 0);
  }
  for (PanelPlayer& p : players)
    if (p.tank != nullptr) p.saved.Score = p.tank->Score;

  dx::TCanvas& c = DXDraw.SurfaceCanvas();
  c.Brush.Style = dx::bsClear;
  c.Font.Name = "宋体";
  c.Font.Size = 12;
  for (PanelPlayer& p : players) {
    std::string text = std::to_string(p.saved.Score);
    if (!p.alive) text += "  GAME OVER";
    c.Font.Color = dx::clBlack;
    c.TextOut(p.x0 - 1, 45, text);
    c.Font.Color = dx::clWhite;
    c.TextOut(p.x0, 46, text);
  }
  for (PanelPlayer& p : players) {
    if (p.tank == nullptr) continue;
    c.Brush.Color = dx::clSilver;
    c.FillRect(dx::Rect(p.x0, 20, p.x0 + 52, 26));
    if (MaxLife <= 0) continue;
    const double l = double(int64_t(p.tank->Life) * 50) / MaxLife;
    const int len = int(std::clamp(std::trunc(l), -1e6, 1e6));
    c.Brush.Color = p.barColor;
    c.FillRect(dx::Rect(p.x0 + 1, 21, p.x0 + len, 25));
  }
  DXDraw.ReleaseCanvas();
}
