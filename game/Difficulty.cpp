// The difficulty screen and the mouse.
#include "game/Main2.h"
#include "game/MyTank.h"

void TMainForm::TickDifficulty() {
  // The difficulty screen's step.
}

void TMainForm::DXDrawMouseDown(dx::TMouseButton, dx::TShiftState, int, int) {
  // The difficulty screen and the click on a player tank.
}

