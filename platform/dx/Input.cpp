/*
 * Supplies the default key table and turns key levels read from the backend into state changes
 * that happen only on a press or a release.
 */
#include "platform/dx/Input.h"

namespace dx {

// Slot value 0 is ignored by Poll, which needs key > 0.
std::array<TKeyAssign, kInputStateCount> DefaultKeyAssigns() {
  std::array<TKeyAssign, kInputStateCount> a{};
  a[InputUp] = {VK_UP, VK_NUMPAD8, 0};
  a[InputDown] = {VK_DOWN, VK_NUMPAD2, 0};
  a[InputLeft] = {VK_LEFT, VK_NUMPAD4, 0};
  a[InputRight] = {VK_RIGHT, VK_NUMPAD6, 0};
  a[InputButton1] = {VK_SPACE, 0, 0};
  a[InputButton2] = {'W', 0, 0};
  a[InputButton3] = {'Z', 0, 0};
  a[InputButton4] = {'A', 0, 0};
  a[InputButton5] = {'S', 0, 0};
  a[InputButton6] = {VK_SHIFT, 0, 0};
  a[InputButton7] = {VK_TAB, 0, 0};
  a[InputButton8] = {VK_RETURN, 0, 0};
  a[InputButton9] = {VK_ESCAPE, 0, 0};
  a[InputButton10] = {'P', 0, 0};
  return a;
}

TDXInput::TDXInput(Backend& backend) : KeyAssigns(DefaultKeyAssigns()), backend_(backend) {}

void TDXInput::Poll() {
  std::bitset<kInputStateCount> now;
  // With ActiveOnly set and the application inactive, every key reads as up, so held states leave
  // the set.
  if (!ActiveOnly || backend_.IsActive()) {
    for (int s = 0; s < kInputStateCount; ++s) {
      for (int key : KeyAssigns[s]) {
        if (key > 0 && key < kKeyCodeCount && backend_.IsKeyDown(key)) {
          now[s] = true;
          break;
        }
      }
    }
  }
  // Only changes since the last poll touch States, so the game's own additions and removals last
  // until the next press or release.
  for (int s = 0; s < kInputStateCount; ++s) {
    if (now[s] && !previous_[s]) States.Add(s);
    else if (!now[s] && previous_[s]) States.Remove(s);
  }
  previous_ = now;
}

void TDXInput::OpenKeyboard() {}

}  // namespace dx
